#pragma once

#include "Preferences.h"

#include "quillmar/Diagnostic.h"

#include <QString>

#include <cstddef>
#include <string>
#include <vector>

namespace quillmar {

// What the view shows of a COB file.
enum class ViewMode { Listing, FullSource, Disassembly };

// One translation of a COB file, as a worker thread runs it: it touches no
// window, so the window stays responsive while a large file is read.
struct TranslationRequest {
    QString path;
    ViewMode mode = ViewMode::Listing;
    std::size_t textLimit = 0; // bytes of Windows-1252 text, at most
    Preferences preferences;   // the decompiler's settings, over the file's project's
};

struct TranslationOutcome {
    bool ok = false;
    std::string text;                 // Windows-1252; on a failure what was made before it (the listing's)
    std::vector<Diagnostic> warnings; // the format layer's and the mode's own
    QString failure;                  // why it failed, or why the listing is empty
    QString summary;                  // what the status adds, as ": ..."
};

TranslationOutcome translateCob(const TranslationRequest& request);

} // namespace quillmar
