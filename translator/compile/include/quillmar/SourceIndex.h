#pragma once

// What a BOS source declares and where, for editors: the outline of a unit
// (pieces, statics, scripts with their parameters and locals, macros), the
// uses of each name in the main file, its #include lines and its constants.
// The index is built by the compiler's own lexer and preprocessor, so that
// it sees what the compiler sees (conditional groups, macro expansion,
// included files), and it never fails: a half-typed source gives what can be
// read of it.

#include "quillmar/Compiler.h"
#include "quillmar/Settings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar {

// A stretch of text in one file: line and column from 1, the column and the
// length counted in characters (Windows-1252 bytes).
struct SourcePlace {
    std::string file; // as the compiler names it: the main file's name as given, else the path it was read from
    int line = 0, column = 0, length = 0;

    bool contains(int atLine, int atColumn) const {
        return atLine == line && atColumn >= column && atColumn <= column + length;
    }
    friend bool operator==(const SourcePlace&, const SourcePlace&) = default;
};

struct IndexedName {
    std::string name; // as written
    SourcePlace place;
};

struct IndexedScript {
    IndexedName name;
    std::vector<IndexedName> parameters;
    std::vector<IndexedName> locals; // each `var`'s names, in order
    // From the name to the closing brace (or the last token read, when the
    // script is not closed).
    int endLine = 0, endColumn = 0;
};

struct IndexedMacro {
    IndexedName name;
    bool functionLike = false;
    std::vector<std::string> parameters;
    std::string body; // the replacement text, blanks and line joins collapsed to one space
};

struct IndexedInclude {
    std::string name;     // between the quotes
    SourcePlace place;    // the quoted name, quotes included
    std::string resolved; // the path the file was read from; empty when it was not found
};

// What a name stands for: `index` counts in the list of its kind; for
// parameters and locals, `script` is the script's index.
struct SymbolRef {
    enum class Kind : std::uint8_t { Piece, Static, Script, Parameter, Local, Macro };
    Kind kind = Kind::Piece;
    int index = 0;
    int script = -1;
    friend bool operator==(const SymbolRef&, const SymbolRef&) = default;
};

// A name written in the main file: a use, or the declaration itself.
struct Occurrence {
    SourcePlace place;
    SymbolRef target;
    bool declaration = false;
};

// A number or bracket constant written in the main file, in a script body.
struct IndexedConstant {
    enum class Unit : std::uint8_t { None, Linear, Angular };
    SourcePlace place; // the whole constant: `<90>`, `[-1.5]`, `42`
    std::string text;  // as written
    bool bracketed = false;
    Unit unit = Unit::None;            // the kind of value the statement puts it in (a move's target is Linear)
    std::optional<std::int32_t> value; // the word it compiles to; nullopt outside 32 bits
};

struct SourceIndex {
    std::vector<IndexedName> pieces, statics;
    std::vector<IndexedScript> scripts;
    std::vector<IndexedMacro> macros;       // in the order they are defined, headers' included
    std::vector<IndexedInclude> includes;   // the main file's #include lines
    std::vector<Occurrence> occurrences;    // main file only, in text order
    std::vector<IndexedConstant> constants; // main file only, in text order
    Settings settings;                      // the source's pragmas over the options' settings

    // Builds the index of `source`, named `fileName`, with the include
    // folders, definitions, settings and file reader of `options`.
    static SourceIndex build(std::string_view source, const std::string& fileName, const CompileOptions& options);

    // The name or constant at a place of the main file (the column may be
    // just past its end, where an editor's cursor stands after a word).
    const Occurrence* occurrenceAt(int line, int column) const;
    const IndexedConstant* constantAt(int line, int column) const;
    const IndexedInclude* includeAt(int line, int column) const;
    // The script whose text holds the place; -1 outside every script.
    int scriptAt(int line, int column) const;

    // The declaration a reference stands for.
    const IndexedName* declaration(const SymbolRef& ref) const;
    // Every occurrence of the symbol in the main file, its declaration
    // included when it stands there.
    std::vector<const Occurrence*> occurrencesOf(const SymbolRef& ref) const;
    // The last definition of a macro name (case-sensitive); nullptr when
    // none.
    const IndexedMacro* macroNamed(std::string_view name) const;
};

// The bytes of a file as includes are read when no reader is given;
// nullopt when it cannot be read, or is no regular file, or holds more than
// includes may.
std::optional<std::string> readSourceFile(const std::string& path);

// How many characters the token that starts at `column` (from 1) of `line`
// takes, as the compiler's lexer reads it: 1 for a byte that starts no token,
// 0 past the end of the line.
int tokenLength(std::string_view line, int column);

// The word a bracket constant stands for under `settings`: `digits` as
// written inside the brackets (no sign), times linear for `[ ]` or
// circle / 360 for `< >`, truncated or rounded as the settings say, the sign
// applied last. nullopt outside 32 bits.
std::optional<std::int32_t> bracketWord(std::string_view digits, bool negative, bool linear, const Settings& settings);

// The shortest bracket form (`<90>`, `[-1.5]`) that gives back `word`
// under `settings`: the fewest decimals (at most 6), then the value closest
// to word / unit, then the smaller magnitude.
std::string bracketForm(std::int32_t word, bool linear, const Settings& settings);

} // namespace quillmar
