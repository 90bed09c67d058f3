/*
 * Turns one COB file into text for the view in a single blocking call meant for a worker thread:
 * the request carries the input, the outcome carries back the result. The text arrives in pieces
 * that a callback appends to the outcome, while warnings gather in a list that is moved there
 * afterwards. Exceptions derived from std::exception, from the reading on, become the failure
 * message instead of reaching the caller.
 */
#include "Translation.h"

#include "quillmar/ClsCob.h"
#include "quillmar/CobHeader.h"
#include "quillmar/CobView.h"
#include "quillmar/Decompiler.h"
#include "quillmar/ImageReader.h"
#include "quillmar/Pipeline.h"

#include <QDir>

#include <algorithm>
#include <exception>
#include <new>
#include <thread>

namespace quillmar {

namespace {

Mode pipelineMode(ViewMode mode) {
    switch (mode) {
    case ViewMode::FullSource: return Mode::Decompile;
    case ViewMode::Disassembly: return Mode::Disassemble;
    case ViewMode::Listing: break;
    }
    return Mode::Listing;
}

// A version the listing refuses gives no text and no error: the view shows
// the empty text, and the message says why.
bool versionRefused(std::string_view image) {
    // An image of fewer than four bytes has no whole version word to read; it counts as not
    // refused and keeps translate's own result.
    return image.size() >= 4 && !CobHeader::isAcceptedVersion(ImageReader::load(image.data()));
}

} // namespace

TranslationOutcome translateCob(const TranslationRequest& request) {
    TranslationOutcome outcome;
    const std::string name = QDir::fromNativeSeparators(request.path).toStdString(); // UTF-8, as the reader takes names
    try {
        const std::string image = readCobFile(name);
        TranslateRequest run;
        run.mode = pipelineMode(request.mode);
        run.input = image;
        run.fileName = name;
        // hardware_concurrency may answer 0 when the count is unknown.
        run.threads = std::max(1u, std::thread::hardware_concurrency());
        run.textLimit = request.textLimit;
        if (run.mode == Mode::Decompile) {
            DecompileOptions given;
            if (const std::optional<Diagnostic> bad = request.preferences.applyTo(given, request.path)) {
                outcome.failure = QString::fromStdString(bad->describe());
                return outcome;
            }
            run.settings = given.settings;
        }
        DiagnosticList diagnostics;
        const TranslateOutcome result = translate(
            run, [&outcome](std::string_view piece) { outcome.text.append(piece); }, diagnostics);
        outcome.warnings = std::move(diagnostics.items);
        if (run.mode == Mode::Decompile && result.failure.empty())
            outcome.summary = QStringLiteral(": %1 of %2 script(s) rebuilt exactly")
                                  .arg(result.decompiled.exact)
                                  .arg(result.decompiled.scripts);
        if (run.mode == Mode::Listing && versionRefused(image)) {
            // ok together with a failure text: the caller shows the message and still opens the
            // file, with an empty view.
            outcome.ok = true;
            outcome.failure = QString::fromStdString(refusedVersion(image).describe());
        } else {
            outcome.ok = result.failure.empty();
            outcome.failure = QString::fromStdString(result.failure);
        }
    } catch (const std::bad_alloc&) {
        // A text cut short by lack of memory is dropped, while the branch below leaves what was
        // made for the caller to show.
        outcome.text.clear();
        outcome.failure = QStringLiteral("out of memory");
    } catch (const std::exception& error) {
        outcome.failure = QString::fromUtf8(error.what());
    }
    return outcome;
}

} // namespace quillmar
