#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillmar {

// What `quillmar --help` or `quillmar --version` prints before it exits,
// without opening a window; nothing for every other command line, which the
// window handles as ever. `arguments` excludes the program's own name.
std::optional<std::string> programInformation(const std::vector<std::string>& arguments);

} // namespace quillmar
