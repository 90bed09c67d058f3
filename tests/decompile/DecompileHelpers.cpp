#include "DecompileHelpers.h"

namespace quillmar::test {

Words local(std::int32_t n) { return {op::PushLocal, n}; }
Words stat(std::int32_t n) { return {op::PushStatic, n}; }
Words ops(std::initializer_list<std::int32_t> list) { return Words(list); }
Words implicitReturn() { return {op::PushConstant, 0, op::Return}; }

Decompiled decompile(const std::string& image, bool verify) {
    Decompiled out;
    DecompileOptions options;
    options.verify = verify;
    out.result = decompileCob(image, options, &out.warnings);
    return out;
}

std::string body(const std::string& text, const std::string& name) {
    std::string lf;
    for (char c : text)
        if (c != '\r') lf += c;
    const std::string head = "\n" + name + "(";
    const std::size_t at = lf.find(head);
    if (at == std::string::npos) return "<no script " + name + ">";
    const std::size_t open = lf.find("\n{\n", at);
    // Searching from `open`, not past it, lets the brace lines share a line end, so an empty body
    // gives an empty string.
    const std::size_t close = lf.find("\n}\n", open);
    if (open == std::string::npos || close == std::string::npos) return "<no body>";
    return lf.substr(open + 3, close + 1 - (open + 3));
}

std::string warningWith(const DiagnosticList& warnings, const std::string& part) {
    for (const Diagnostic& d : warnings.items)
        if (d.describe().find(part) != std::string::npos) return d.describe();
    return {};
}

} // namespace quillmar::test
