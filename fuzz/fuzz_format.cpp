// Any text formats or is refused for the lexer's errors, never a crash: the
// layout's own check never finds a token changed, formatting the result again gives
// it back, and a source that compiles compiles to the very same image after
// formatting.
#include "quillmar/Compiler.h"
#include "quillmar/Format.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string compiled(const std::string& source) {
    quillmar::CompileOptions options;
    options.readFile = [](const std::string& path) -> std::optional<std::string> {
        if (path == "sig.h") return std::string("#define SIG_AIM 2\npiece extra;\n");
        return std::nullopt;
    };
    quillmar::DiagnosticList diagnostics;
    const quillmar::CompileResult result = quillmar::compileBos(source, "fuzz.bos", options, diagnostics);
    return result.ok ? result.image : std::string();
}

[[noreturn]] void fail(const char* what, const std::string& text) {
    std::fprintf(stderr, "%s\n---\n%s\n---\n", what, text.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string source(reinterpret_cast<const char*>(data), size);
    const quillmar::FormatResult formatted = quillmar::formatBos(source);
    if (!formatted.ok) {
        if (formatted.text != source) fail("a refused source was changed", formatted.text);
        if (formatted.errors.empty()) fail("refused without a reason", source);
        for (const quillmar::Diagnostic& error : formatted.errors)
            if (error.message.find("the layout would change") != std::string::npos) fail(error.message.c_str(), source);
        return 0;
    }
    if (quillmar::formatBos(formatted.text).text != formatted.text) fail("formatting twice differs", formatted.text);
    const std::string image = compiled(source);
    if (!image.empty() && compiled(formatted.text) != image)
        fail("the formatted source compiles otherwise", formatted.text);
    return 0;
}
