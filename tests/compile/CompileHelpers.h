#pragma once

#include "quillmar/Compiler.h"
#include "quillmar/Instructions.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quillmar::test {

using Words = std::vector<std::int32_t>;

struct Compiled {
    CompileResult result;
    DiagnosticList diagnostics;
    // Every diagnostic as "LINE:COL: error: message" (the file name left out).
    std::vector<std::string> messages() const;
};

// Compiles `source` as "main.bos"; includes come from `files` when given.
Compiled compile(const std::string& source, const std::map<std::string, std::string>& files = {},
                 CompileOptions options = {});

// The words of the statements of `body` inside a script
// `Go(a) { var b; BODY }` of a unit with pieces base, turret and statics
// s, t: what comes between the two CREATE_LOCAL_VARs and the closing
// PUSH_CONSTANT 0, RETURN (which a body ending in a return has not: say so
// with `tail`). Jump targets count from the script's start, which is word 0
// of the code block. Empty when the source has errors.
Words bodyWords(const std::string& body, const CompileOptions& options = {}, bool tail = true);

} // namespace quillmar::test
