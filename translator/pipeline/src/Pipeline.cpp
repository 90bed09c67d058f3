#include "quillmar/Pipeline.h"

#include "quillmar/ClsCob.h"
#include "quillmar/CobError.h"
#include "quillmar/CobHeader.h"
#include "quillmar/CobView.h"
#include "quillmar/Disassembler.h"
#include "quillmar/Format.h"

#include <algorithm>

namespace quillmar {
namespace {

// Empty text makes no call at all; a text one byte longer than TextPieceBytes makes two, the
// second of one byte.
void outInPieces(std::string_view text, const TextOut& out) {
    for (std::size_t at = 0; at < text.size(); at += TextPieceBytes) out(text.substr(at, TextPieceBytes));
}

TranslateOutcome listing(const TranslateRequest& request, const TextOut& out, DiagnosticSink& diagnostics) {
    TranslateOutcome outcome;
    ClsCob cob;
    // What the listing reads as zeros (tables, names or code beyond the
    // end) is worth a warning; its errors are the outcome's failure.
    cob.setWarnings(&diagnostics);
    cob.setParallelism(request.threads);
    cob.setTextLimit(request.textLimit);
    cob.setTextSink(out);
    try {
        // The sink, limit and thread count have to be set before this call, since the load itself
        // makes the listing.
        cob.LoadCobImage(request.input);
    } catch (const CobError& error) {
        outcome.failure = error.what();
    }
    // What the listing had not handed over yet, also after an error.
    outInPieces(cob.TxtStr, out);
    // A refused version need not throw, so it is looked for after the load. An exception's message
    // is kept; otherwise the first diagnostic the reader holds explains the refusal, and
    // refusedVersion() does so when there is none.
    if (outcome.failure.empty() && !CobHeader::isAcceptedVersion(cob.header().Version))
        outcome.failure =
            cob.diagnostics().empty() ? refusedVersion(request.input).message : cob.diagnostics().front().message;
    return outcome;
}

TranslateOutcome rebuild(const TranslateRequest& request, const TextOut& out, DiagnosticSink& diagnostics) {
    TranslateOutcome outcome;
    try {
        if (request.mode == Mode::Disassemble) {
            outInPieces(disassembleCob(request.input, &diagnostics, request.textLimit), out);
            return outcome;
        }
        DecompileOptions options;
        options.verify = request.verify;
        // A request for 0 threads runs on one.
        options.threads = std::max(1u, request.threads);
        options.wholeText = false;
        options.textLimit = request.textLimit;
        options.settings = request.settings;
        outcome.decompiled = decompileCob(request.input, options, &diagnostics);
        // Each part is freed once it is out, so that no second copy of a
        // long text is held.
        for (std::string& part : outcome.decompiled.parts) {
            outInPieces(part, out);
            // Swapping with a temporary releases the memory now; clear() could keep the capacity.
            std::string().swap(part);
        }
        outcome.decompiled.parts.clear();
    } catch (const CobError& error) {
        outcome.failure = error.what();
    }
    return outcome;
}

TranslateOutcome compile(const TranslateRequest& request, const TextOut& out, DiagnosticSink& diagnostics) {
    TranslateOutcome outcome;
    CompileOptions options = request.compile;
    options.settings = request.settings;
    options.threads = std::max(1u, request.threads);
    DiagnosticList found;
    CompileResult result = compileBos(request.input, request.fileName, options, found);
    std::size_t errors = 0;
    for (Diagnostic& diagnostic : found.items) {
        // The severity is read before the next line moves the diagnostic away; an error adds 1,
        // anything else 0.
        errors += diagnostic.severity == Severity::Error;
        diagnostics.report(std::move(diagnostic));
    }
    // Set before the check of `ok`, so a failed compile also tells which settings applied.
    outcome.settings = result.settings;
    if (!result.ok) {
        // Gives "1 error", "3 errors", or "not compiled" when no error was found; in that last
        // case failureReported stays false, so the caller knows this line is all there is to show.
        outcome.failure = errors ? std::to_string(errors) + (errors == 1 ? " error" : " errors") : "not compiled";
        outcome.failureReported = errors > 0;
        return outcome;
    }
    out(result.image);
    return outcome;
}

// The source laid out anew; a source the lexer refuses gives its errors
// and no text.
TranslateOutcome format(const TranslateRequest& request, const TextOut& out, DiagnosticSink& diagnostics) {
    TranslateOutcome outcome;
    FormatResult result = formatBos(request.input);
    for (Diagnostic& diagnostic : result.errors) {
        // formatBos() gets only the text, so the file name is filled in here.
        diagnostic.place.name = request.fileName;
        diagnostics.report(std::move(diagnostic));
    }
    if (!result.ok) {
        outcome.failure = "not formatted";
        outcome.failureReported = !result.errors.empty();
        return outcome;
    }
    outInPieces(result.text, out);
    return outcome;
}

} // namespace

TranslateOutcome translate(const TranslateRequest& request, const TextOut& out, DiagnosticSink& diagnostics) {
    switch (request.mode) {
    case Mode::Listing: return listing(request, out, diagnostics);
    case Mode::Compile: return compile(request, out, diagnostics);
    case Mode::Format: return format(request, out, diagnostics);
    case Mode::Disassemble:
    case Mode::Decompile: return rebuild(request, out, diagnostics);
    }
    return {};
}

} // namespace quillmar
