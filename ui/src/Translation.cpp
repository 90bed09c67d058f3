#include "Translation.h"

#include "quillmar/ClsCob.h"
#include "quillmar/CobError.h"
#include "quillmar/CobView.h"
#include "quillmar/Decompiler.h"
#include "quillmar/Disassembler.h"

#include <QDir>

#include <algorithm>
#include <exception>
#include <new>
#include <thread>

namespace quillmar {

namespace {

unsigned threadCount() { return std::max(1u, std::thread::hardware_concurrency()); }

// What the listing reads as zeros (tables, names or code beyond the end) is
// worth a warning; the listing reports its own errors.
void formatWarnings(std::string_view image, std::vector<Diagnostic>& warnings) {
    DiagnosticList found;
    try {
        CobView::read(image, &found);
    } catch (const CobError&) {}
    for (Diagnostic& item : found.items)
        if (item.severity == Severity::Warning) warnings.push_back(std::move(item));
}

} // namespace

TranslationOutcome translateCob(const TranslationRequest& request) {
    TranslationOutcome outcome;
    const std::string name = QDir::fromNativeSeparators(request.path).toStdString(); // UTF-8, as the reader takes names
    ClsCob cob;
    try {
        const std::string image = readCobFile(name);
        DiagnosticList warnings;
        switch (request.mode) {
        case ViewMode::Listing:
            formatWarnings(image, outcome.warnings);
            cob.setTextLimit(request.textLimit);
            cob.setParallelism(threadCount());
            cob.LoadCobImage(image);
            outcome.text = std::move(cob.TxtStr);
            if (!cob.diagnostics().empty())
                outcome.failure = QString::fromStdString(cob.diagnostics().front().describe());
            break;
        case ViewMode::FullSource: {
            DecompileOptions options;
            options.threads = threadCount();
            options.textLimit = request.textLimit;
            options.settings = request.settings;
            const DecompileResult result = decompileCob(image, options, &warnings);
            outcome.text = result.text;
            outcome.summary =
                QStringLiteral(": %1 of %2 script(s) rebuilt exactly").arg(result.exact).arg(result.scripts);
            break;
        }
        case ViewMode::Disassembly: outcome.text = disassembleCob(image, &warnings, request.textLimit); break;
        }
        for (Diagnostic& warning : warnings.items) outcome.warnings.push_back(std::move(warning));
        outcome.ok = true;
    } catch (const std::bad_alloc&) {
        outcome.text.clear();
        outcome.failure = QStringLiteral("out of memory");
    } catch (const std::exception& error) {
        outcome.text = std::move(cob.TxtStr);
        outcome.failure = QString::fromUtf8(error.what());
    }
    return outcome;
}

} // namespace quillmar
