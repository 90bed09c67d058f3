#pragma once

#include "quillmar/Diagnostic.h"

#include <string>
#include <string_view>
#include <vector>

namespace quillmar {

// BOS source laid out in the house style, the style the decompiler writes:
// tabs, one statement per line, braces and `else` on lines of their own,
// spaces around binary operators, a blank line between scripts. Only the
// blanks and line breaks between tokens change: every token keeps its
// spelling, comments stay where they stand, and a preprocessor line stays a
// line of its own, unchanged. A conditional region (`#if`, `#ifdef`,
// `#ifndef` up to its `#endif`) is kept as it is written, since which branch
// is active depends on definitions the source alone does not show; only an
// include guard around a whole file is laid out. Line ends stay the file's
// own: every one is written as its first line's ends (CR LF, LF or CR).
struct FormatResult {
    bool ok = false;                // false: `text` is the source unchanged
    std::string text;               // the formatted source
    std::vector<Diagnostic> errors; // why not, when not ok: the source's place
};

FormatResult formatBos(std::string_view source);

// Replace the lines [firstLine, endLine) (from 0) of a source with `text`
// (whole lines, each with its line end).
struct FormatEdit {
    bool ok = false;
    int firstLine = 0, endLine = 0;
    std::string text;
    std::vector<Diagnostic> errors;
    bool changes() const { return firstLine != endLine || !text.empty(); }
};

// For an editor: lays out only the tokens and comments that start on the
// lines [firstLine, endLine) (from 0), in the context of the whole source,
// and gives the smallest run of whole lines that changed.
FormatEdit formatBosLines(std::string_view source, int firstLine, int endLine);

} // namespace quillmar
