#include "quillmar/Diagnostic.h"

#include "quillmar/Codepage.h"

#include <algorithm>

namespace quillmar {

namespace {

// Names and messages whole, but with their control characters escaped: a
// source or an include name can hold ESC, BEL, CR or NUL.
std::string shown(std::string_view text) { return messageTextUtf8(text, std::string_view::npos - 1); }

// A longer source line is shown as an excerpt of this many characters, the
// column this far into it: one line of megabytes must not fill the terminal.
constexpr std::size_t ExcerptWidth = 100;
constexpr std::size_t ExcerptLead = 50;

// The stretch of a line shown for a column (`before` characters precede
// it): the whole line when it is short, else ExcerptWidth characters from
// ExcerptLead before the column on. Byte offsets into the line.
struct Window {
    std::size_t from = 0, caret = 0, to = 0;
};
Window windowOf(std::string_view line, std::size_t before) {
    const bool whole = line.size() <= ExcerptWidth;
    const std::size_t from = whole || before < ExcerptLead ? 0 : before - ExcerptLead;
    const std::size_t to = whole ? std::string_view::npos : from + ExcerptWidth;
    Window window{line.size(), line.size(), line.size()};
    for (std::size_t k = 0, at = 0;; ++k) {
        if (k == from) window.from = at;
        if (k == before) window.caret = at;
        if (k == to || at == line.size()) {
            window.to = at;
            return window;
        }
        at += utf8CharacterLength(line, at);
    }
}

std::size_t charactersBefore(int column) { return column > 0 ? static_cast<std::size_t>(column - 1) : 0; }

// The source line, or its excerpt around the column with "..." where it is
// cut (also where the place kept only a stretch of it), and the caret line
// under the column (counted in characters from 1; at most one past the
// line's end). Control characters are escaped as in messages and the caret
// line pads them to their width; TABs stay on both lines so that the caret
// stands under the column.
std::string excerpt(const DiagnosticPlace& place) {
    const std::string_view line = place.sourceLine;
    const std::size_t before =
        charactersBefore(place.column) - std::min<std::size_t>(charactersBefore(place.column), place.sourceLineFrom);
    const Window window = windowOf(line, before);
    const bool cutBefore = window.from > 0 || place.sourceLineFrom > 0;
    std::string text = cutBefore ? "..." : "";
    std::string caret = cutBefore ? "   " : "";
    for (std::size_t at = window.from; at < window.to;) {
        const std::size_t length = utf8CharacterLength(line, at);
        const std::string_view character = line.substr(at, length);
        const std::string escaped = character == "\t" ? std::string(character) : shown(character);
        text += escaped;
        if (at < window.caret)
            caret.append(character == "\t" ? "\t" : std::string(escaped != character ? escaped.size() : 1, ' '));
        at += length;
    }
    if (window.to < line.size() || place.sourceLineCut) text += "...";
    return text + "\n" + caret + "^\n";
}

} // namespace

DiagnosticPlace DiagnosticPlace::headerField(std::string field) {
    DiagnosticPlace place;
    place.kind = Kind::HeaderField;
    place.name = std::move(field);
    return place;
}

DiagnosticPlace DiagnosticPlace::tableEntry(std::string table, std::int64_t entry, std::int64_t offset) {
    DiagnosticPlace place;
    place.kind = Kind::TableEntry;
    place.name = std::move(table);
    place.index = entry;
    place.offset = offset;
    return place;
}

DiagnosticPlace DiagnosticPlace::scriptWord(std::int64_t script, std::string name, std::int64_t word) {
    DiagnosticPlace place;
    place.kind = Kind::ScriptWord;
    place.index = script;
    place.name = std::move(name);
    place.word = word;
    return place;
}

DiagnosticPlace DiagnosticPlace::source(std::string file, int line, int column, std::string sourceLine) {
    DiagnosticPlace place;
    place.kind = Kind::Source;
    place.name = std::move(file);
    place.line = line;
    place.column = column;
    // A long line keeps only the stretch it is shown by: a compile's errors
    // on one line of megabytes must not each hold a copy of it.
    if (sourceLine.size() > ExcerptWidth) {
        const Window window = windowOf(sourceLine, charactersBefore(column));
        place.sourceLineFrom = charactersBefore(column) < ExcerptLead ? 0 : charactersBefore(column) - ExcerptLead;
        place.sourceLineCut = window.to < sourceLine.size();
        sourceLine = sourceLine.substr(window.from, window.to - window.from);
    }
    place.sourceLine = std::move(sourceLine);
    return place;
}

std::string Diagnostic::describe() const {
    const char* severityWord = severity == Severity::Error ? "error" : "warning";
    std::string text;
    switch (place.kind) {
    case DiagnosticPlace::Kind::None: break;
    case DiagnosticPlace::Kind::HeaderField: text = "header: " + place.name + ": "; break;
    case DiagnosticPlace::Kind::TableEntry:
        text = place.name + ", entry " + std::to_string(place.index);
        if (place.offset >= 0) text += " (offset " + std::to_string(place.offset) + ")";
        text += ": ";
        break;
    case DiagnosticPlace::Kind::ScriptWord:
        text = "script " + std::to_string(place.index) + " (" + place.name + ")";
        if (place.word >= 0) text += ", word " + std::to_string(place.word);
        text += ": ";
        break;
    case DiagnosticPlace::Kind::Source:
        // A fault of a whole file (one that cannot be read) has no line.
        text = shown(place.name);
        if (place.line > 0) text.append(":").append(std::to_string(place.line));
        if (place.line > 0 && place.column > 0) text.append(":").append(std::to_string(place.column));
        text.append(": ").append(severityWord).append(": ");
        return text + shown(message);
    }
    return text + message;
}

std::string Diagnostic::render() const {
    if (place.kind != DiagnosticPlace::Kind::Source) return describe() + "\n";
    std::string text;
    for (const auto& [file, line] : place.includedFrom)
        text += "in file included from " + shown(file) + ":" + std::to_string(line) + ":\n";
    text += describe() + "\n";
    if (!place.sourceLine.empty() || place.column > 0) text += excerpt(place);
    for (const std::string& note : notes) text.append("note: ").append(note).append("\n");
    return text;
}

std::size_t DiagnosticList::errorCount() const {
    return static_cast<std::size_t>(
        std::count_if(items.begin(), items.end(), [](const Diagnostic& d) { return d.severity == Severity::Error; }));
}

std::size_t DiagnosticList::warningCount() const { return items.size() - errorCount(); }

} // namespace quillmar
