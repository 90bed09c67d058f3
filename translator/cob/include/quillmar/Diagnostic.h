#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quillmar {

enum class Severity { Warning, Error };

// Where a diagnostic points: a place in a COB file or in a source text.
struct DiagnosticPlace {
    enum class Kind { None, HeaderField, TableEntry, ScriptWord, Source };
    Kind kind = Kind::None;
    std::string name;         // header field, table name, script name (UTF-8) or source file
    std::int64_t index = -1;  // table entry or script number
    std::int64_t word = -1;   // word index in the script (ScriptWord), -1 for the script as a whole
    std::int64_t offset = -1; // file offset of a table entry
    int line = 0, column = 0; // Source: from 1; column counts bytes
    std::string sourceLine;   // Source: the line itself, for the caret
    // Source: a long line keeps only the stretch it is shown by; these many
    // characters of it come before `sourceLine`, and it may go on after.
    std::size_t sourceLineFrom = 0;
    bool sourceLineCut = false;
    std::vector<std::pair<std::string, int>> includedFrom; // Source: innermost first

    static DiagnosticPlace headerField(std::string field);
    static DiagnosticPlace tableEntry(std::string table, std::int64_t entry, std::int64_t offset);
    static DiagnosticPlace scriptWord(std::int64_t script, std::string name, std::int64_t word = -1);
    static DiagnosticPlace source(std::string file, int line, int column, std::string sourceLine = {});
};

struct Diagnostic {
    Severity severity = Severity::Error;
    DiagnosticPlace place;
    std::string message; // UTF-8
    // Lines that say more about a source place, each shown after it as
    // "note: TEXT" (where a macro put the token in place, for one).
    std::vector<std::string> notes{};

    // One line without a newline: "script 1 (Second), word 3: message",
    // "header: PieceCount: message", or "FILE:LINE:COL: error: message". Only
    // the source form names the severity; callers say it for the others.
    std::string describe() const;
    // For a source place, the editor form: the "in file included from" lines,
    // the description, the source line, a caret under the column and the
    // notes; for others describe() and a newline.
    std::string render() const;
};

// Receives warnings (and errors) as the library finds them, without stopping.
class DiagnosticSink {
public:
    virtual ~DiagnosticSink() = default;
    virtual void report(Diagnostic diagnostic) = 0;
};

// A sink that keeps everything in order.
class DiagnosticList : public DiagnosticSink {
public:
    std::vector<Diagnostic> items;
    void report(Diagnostic diagnostic) override { items.push_back(std::move(diagnostic)); }
    std::size_t errorCount() const;
    std::size_t warningCount() const;
};

} // namespace quillmar
