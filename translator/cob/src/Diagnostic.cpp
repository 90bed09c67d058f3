#include "quillmar/Diagnostic.h"

#include <algorithm>

namespace quillmar {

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
        text = place.name;
        if (place.line > 0) text.append(":").append(std::to_string(place.line));
        if (place.line > 0 && place.column > 0) text.append(":").append(std::to_string(place.column));
        text.append(": ").append(severityWord).append(": ");
        return text + message;
    }
    return text + message;
}

std::string Diagnostic::render() const {
    if (place.kind != DiagnosticPlace::Kind::Source) return describe() + "\n";
    std::string text;
    for (const auto& [file, line] : place.includedFrom)
        text += "in file included from " + file + ":" + std::to_string(line) + ":\n";
    text += describe() + "\n";
    if (!place.sourceLine.empty() || place.column > 0) {
        text += place.sourceLine + "\n";
        // The caret keeps the line's TABs so that it stands under the column.
        const std::size_t before = place.column > 0 ? static_cast<std::size_t>(place.column - 1) : 0;
        for (std::size_t i = 0; i < before; ++i)
            text += i < place.sourceLine.size() && place.sourceLine[i] == '\t' ? '\t' : ' ';
        text += "^\n";
    }
    return text;
}

std::size_t DiagnosticList::errorCount() const {
    return static_cast<std::size_t>(
        std::count_if(items.begin(), items.end(), [](const Diagnostic& d) { return d.severity == Severity::Error; }));
}

std::size_t DiagnosticList::warningCount() const { return items.size() - errorCount(); }

} // namespace quillmar
