/*
 * Turns the library's entry for a script name into one line of Markdown, which the server shows in
 * hovers and in signature help.
 */
#include "Knowledge.h"

#include "quillmar/EntryPoints.h"

namespace quillmar::lsp {

std::string entryPointText(std::string_view scriptName) {
    const EntryPoint* e = findEntryPoint(scriptName);
    if (!e) return {};
    std::string text = "Entry point `";
    text.append(e->spelling).append(e->family ? "…(" : "(");
    for (std::size_t k = 0; k < e->parameterCount; ++k) text.append(k ? ", " : "").append(e->parameters[k]);
    text.append(")`: ").append(e->what);
    return text;
}

} // namespace quillmar::lsp
