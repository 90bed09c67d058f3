#pragma once

// Fixtures for the decompiler's tests: small units laid out by the library
// writer, and the rebuilt text of one script's body.

#include "CobBuilder.h"
#include "quillmar/Decompiler.h"

#include <string>
#include <vector>

namespace quillmar::test {

// Words of the common expression pieces.
Words local(std::int32_t n);
Words stat(std::int32_t n);
Words ops(std::initializer_list<std::int32_t> words);

// The implicit end of every script in the standard layout.
Words implicitReturn();

struct Decompiled {
    DecompileResult result;
    DiagnosticList warnings;
};

// Decompiles without the self-check unless `verify`.
Decompiled decompile(const std::string& image, bool verify = false);

// The lines between the braces of the script called `name`, with LF line
// ends and tabs as they stand.
std::string body(const std::string& text, const std::string& name);

// The first warning's message that mentions `part`, or "" when none does.
std::string warningWith(const DiagnosticList& warnings, const std::string& part);

} // namespace quillmar::test
