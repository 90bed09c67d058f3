#pragma once

// What the editor is told about the scripts the engine starts by name.

#include <string>
#include <string_view>

namespace quillmar::lsp {

// What the engine does with a script of this name (letter case ignored):
// when it starts it, with which parameters, and what it reads back; empty
// for a script the engine does not know.
std::string entryPointText(std::string_view scriptName);

} // namespace quillmar::lsp
