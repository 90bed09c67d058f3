#pragma once

// The self-check: the rebuilt text compiled again and compared, script by
// script, with the file's words. Stretches of scripts are compiled apart, on
// the threads that rebuilt them, each with the declarations and an empty
// script for every one it calls elsewhere.

#include "DecompileNames.h"
#include "quillmar/CobView.h"
#include "quillmar/Decompiler.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar {

struct StretchCheck {
    std::optional<Diagnostic> error;    // the compiler's first error, when the stretch did not compile
    std::size_t errorScript = SIZE_MAX; // the script whose text holds it; SIZE_MAX for the declarations
};

// The difference a script of a stretch that did not compile is given.
inline constexpr std::int64_t NotCompiled = -2;

// What every stretch of one file is checked against.
struct StretchContext {
    const CobView& view;
    const UnitNames& names;
    std::string_view declarations; // the piece and static declarations (the pragmas are `settings`)
    const Settings& settings;
    // By script: the words its source compiles to where they are not the
    // file's (targets counted from its start); empty for the file's own.
    const std::vector<std::vector<std::int32_t>>& expected;
    const std::vector<std::uint8_t>& rebuilt; // by script: whether its text is source, not its words
    // Appends an empty script with the head of one called from elsewhere.
    std::function<void(std::size_t callee, std::string& out)> stub;
};

// Compiles scripts [first, end), whose text is `scripts`, script i's from
// starts[i - first] to starts[i - first + 1], after the declarations.
// `calls` are the scripts they call (in any order, repeats and their own
// included), which are stubbed where they lie elsewhere. differs[i - first]
// becomes -1 where script i compiled back to its words, else the first word
// that differs (NotCompiled when none compiled). `source` is room the
// caller may reuse.
StretchCheck checkStretch(const StretchContext& context, std::string_view scripts, const std::size_t* starts,
                          std::size_t first, std::size_t end, std::span<const std::uint32_t> calls,
                          std::int64_t* differs, std::string& source);

// Fills result's counts and verified, and reports each stretch that did not
// compile and each script that did not compile back to its words; those not
// `rebuilt` were reported already.
void reportChecks(const CobView& view, const std::vector<std::int64_t>& differs,
                  const std::vector<std::uint8_t>& rebuilt, const std::vector<std::uint8_t>& equivalent,
                  const std::vector<std::vector<StretchCheck>>& checks, DecompileResult& result,
                  DiagnosticSink* warnings);

} // namespace quillmar
