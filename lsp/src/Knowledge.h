#pragma once

// What the editor is told about the language beyond a source's own names:
// its keywords and the scripts the engine starts by name.

#include <span>
#include <string>
#include <string_view>

namespace quillmar::lsp {

// Every word the language reserves, as completion offers them.
std::span<const std::string_view> keywords();

// What the engine does with a script of this name (letter case ignored):
// when it starts it, with which parameters, and what it reads back; empty
// for a script the engine does not know.
std::string entryPointText(std::string_view scriptName);

} // namespace quillmar::lsp
