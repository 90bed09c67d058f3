#pragma once

// One entry point for every mode, so that each front end gets the same
// text, the same warnings and the same limits.

#include "quillmar/Compiler.h"
#include "quillmar/Decompiler.h"
#include "quillmar/Diagnostic.h"
#include "quillmar/Settings.h"
#include "quillmar/TextLimit.h"

#include <functional>
#include <string>
#include <string_view>

namespace quillmar {

enum class Mode { Listing, Disassemble, Decompile, Compile, Format };

struct TranslateRequest {
    Mode mode = Mode::Listing;
    // The COB image, or the BOS source for Compile and Format; it need only live as
    // long as the call.
    std::string_view input;
    // Names a source in diagnostics and gives the folder its includes are
    // searched from ("-": the current one).
    std::string fileName = "-";
    // Threads for one file: the text is the same on any number.
    unsigned threads = 1;
    std::size_t textLimit = DefaultTextLimit;
    // Decompile: compile the rebuilt text again and compare it.
    bool verify = true;
    // The user's settings (Compile and Decompile); a source's own
    // `#pragma quillmar` lines win over them, and a decompiled file's
    // detected settings give way to them.
    SettingValues settings;
    // Compile: include folders, definitions, encoding, reader. Its own
    // `settings` are replaced by the ones above.
    CompileOptions compile;
};

struct TranslateOutcome {
    // Empty when the translation is whole; else what went wrong, as one line
    // (the text up to the fault has been given out).
    std::string failure;
    // The failure's own diagnostics went to the sink already (a compile's
    // errors), and `failure` only sums them up.
    bool failureReported = false;
    // Decompile: the counts and the settings the text was written under,
    // without the text itself.
    DecompileResult decompiled;
    // Compile: the settings the source was compiled under.
    Settings settings;
};

// Hands the text (or, for Compile, the COB file) over in pieces of at most
// TextPieceBytes as it is made.
using TextOut = std::function<void(std::string_view piece)>;

// Translates `request.input` by its mode. What is worth telling goes to
// `diagnostics` as it is found: the file's warnings, a compile's errors and
// warnings. Throws std::bad_alloc when memory runs out, never CobError.
TranslateOutcome translate(const TranslateRequest& request, const TextOut& out, DiagnosticSink& diagnostics);

} // namespace quillmar
