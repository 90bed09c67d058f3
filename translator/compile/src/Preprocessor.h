#pragma once

#include "CaseMap.h"
#include "Lexer.h"

#include "quillmar/Compiler.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillmar::bos {

// One inclusion of a file (the main source is the first): what diagnostics
// need to name it, show its line and say where it was included from.
struct SourceFile {
    static constexpr std::uint32_t None = UINT32_MAX;
    std::string name; // as diagnostics show it, and for finding cycles
    std::string_view text;
    std::uint32_t parent = None;
    std::int32_t includeLine = 0;

    // The line without its end, for the caret under a diagnostic.
    std::string_view lineText(std::int32_t line) const;

private:
    mutable std::vector<std::uint32_t> lineStarts_;
};

// Where a token that a macro put in place comes from, for the note under a
// diagnostic at it.
struct MacroOrigin {
    std::string_view token; // the token as the definition has it
    std::string_view macro; // the macro's name
    SourcePoint defined;    // where the #define stands
};

// Turns the source into the tokens the parser reads: directives carried out,
// skipped groups left out, macros expanded (a macro's name inside its own
// expansion is reported and left as it stands), included files read in place.
//
// Whatever the input, the work is bounded: macros may put a fixed number of
// tokens in place in all (a source's size does not raise it), and includes a
// fixed number of files and bytes. Past a bound, and at an #error, the
// compile stops: next() throws Stopped with the error.
class Preprocessor {
public:
    struct Stopped {
        SourcePoint at;
        std::string message;
        // The order number the error takes. Diagnostics from it on came from
        // tokens of what the stop cut short (a partial expansion) and mean
        // nothing.
        std::uint32_t seq;
    };

    // The bounds, far beyond what real units need (their largest source is
    // some 50 KB, with a few common headers).
    static constexpr std::uint64_t MacroTokenLimit = std::uint64_t{1} << 21;
    static constexpr std::size_t MaxInclusions = 1000;
    static constexpr std::uint64_t MaxIncludedBytes = std::uint64_t{4} << 20;

    Preprocessor(const CompileOptions& options, Reporter& reporter);

    // The main source and the -D definitions of the options.
    void start(std::string_view source, const std::string& fileName);
    // The next token, which stands as it is until the one after it is asked
    // for. Here, so that a source with no directive and no macro (the
    // decompiler's check compiles many) takes the lexer's tokens, read ahead
    // in a row, with no call between.
    const Token* next() { return aheadNext_ != aheadEnd_ ? aheadNext_++ : nextOfAll(); }
    // The next token where one was read ahead, else null (then next()).
    const Token* nextReadAhead() { return aheadNext_ != aheadEnd_ ? aheadNext_++ : nullptr; }
    // The same, written over `t`.
    void next(Token& t) { t = *next(); }
    const SourceFile& file(std::uint32_t index) const { return sources_[index]; }
    // The main source's index (after the -D definitions').
    std::uint32_t mainFile() const { return static_cast<std::uint32_t>(options_->defines.size()); }
    // The order number the next token will get.
    std::uint32_t seq() const { return seq_ - static_cast<std::uint32_t>(aheadEnd_ - aheadNext_); }
    // For a SourcePoint's nonzero `macro`.
    MacroOrigin origin(std::uint32_t macro) const;

    // For reading the rest of the main file in stretches on other threads.
    // Whether the next token is the main file's own, with nothing open
    // before it: no macro's text under way, no group, no include.
    bool atTopOfMainFile() const {
        return files_.size() == 1 && files_.back().conditions.empty() && depth_ == 0 && !hasPending_;
    }
    // Whether a macro's text holds a brace, which would hide where a
    // script ends from a look at the file's bytes.
    bool macrosHoldBraces() const;
    // The macros `from` has defined, to expand as it would.
    void adoptMacros(const Preprocessor& from);
    // Reads `text`, a stretch of `from`'s main file with no directive in it,
    // from the start; what macros put in place counts from 0.
    void readStretch(std::string_view text);
    // Tokens macros have put in place so far, against MacroTokenLimit.
    std::uint64_t spent() const { return spent_; }

private:
    struct Macro {
        std::string name;
        SourcePoint defined;
        bool functionLike = false;
        std::size_t paramCount = 0;
        std::vector<Token> body; // each token's at.macro names it among bodyTokens_
        bool active = false;
    };
    struct Frame {
        std::vector<Token> tokens;
        std::size_t pos = 0;
        Macro* macro = nullptr;
        bool barrier = false; // ends an argument's or #if line's expansion
    };
    struct Conditional {
        SourcePoint at;
        bool active = false, parentActive = false, taken = false, sawElse = false;
    };
    struct FileState {
        Lexer lexer;
        std::uint32_t file;
        std::vector<Conditional> conditions;
    };

    void expandedNext(Token& t);
    void raw(Token& t);
    void fileToken(Token& t);
    void afterFileToken(Token& t);
    bool leaveFile();
    bool expand(Token& name);
    bool expandFunction(Token& name, Macro& macro);
    std::vector<Token> expandList(const std::vector<Token>& tokens);
    Frame& pushFrame();
    Macro* findMacro(std::string_view name);
    void spend(std::size_t tokens);
    void noteCall(const Token& name);

    void directive(const Token& hash);
    void define(const std::vector<Token>& line, SourcePoint at);
    void include(const std::vector<Token>& line, SourcePoint at);
    bool condition(const std::vector<Token>& line, SourcePoint at);
    // An included file's text, read once; nullopt when there is none at
    // `path`. Stops at a path that holds no regular file or too much.
    std::optional<std::string_view> readInclude(const std::string& name, const std::string& path, SourcePoint at);
    std::string_view addFile(std::string text);
    // What addFile found wrong with the encoding of the file last added.
    void reportEncodingProblems();
    struct EncodingProblem {
        std::int32_t line, column;
        std::string message;
    };
    std::vector<EncodingProblem> encodingProblems_;
    bool skipping() const;
    void error(SourcePoint at, std::string message) { reporter_->report(Severity::Error, at, std::move(message)); }
    [[noreturn]] void stop(SourcePoint at, std::string message) { throw Stopped{at, std::move(message), seq()}; }
    void extraText(const std::vector<Token>& line, std::size_t from, const std::string& word);

    const CompileOptions* options_;
    Reporter* reporter_;
    std::deque<SourceFile> sources_;
    std::deque<std::string> buffers_; // texts of included files and -D definitions
    std::vector<FileState> files_;
    std::vector<std::unique_ptr<Macro>> macroStore_; // kept while frames may point at them
    CaseMap<Macro*, false> macros_;                  // macro names keep their case, as in C
    // Per token of every definition: its macro and its place in the body.
    std::vector<std::pair<const Macro*, std::uint32_t>> bodyTokens_{{nullptr, 0}};
    // First and last letters and lengths of macro names, so that most words
    // are passed over without a lookup.
    std::uint64_t macroFirsts_ = 0, macroLasts_ = 0, macroLengths_ = 0;
    // With no directive and no macro, the lexer of the one file, whose
    // every token is taken as it stands (no include moves it); else null.
    Lexer* plain_ = nullptr;
    // Its tokens read ahead in a row, handed out from aheadNext_ on (none
    // where plain_ is null).
    std::vector<Token> ahead_ = std::vector<Token>(512);
    Token *aheadNext_ = nullptr, *aheadEnd_ = nullptr;
    Token token_; // the one handed out, where plain_ is null
    // The next token where none is read ahead: the first of those read now,
    // or the preprocessor's.
    Token* nextOfAll();
    std::vector<Frame> frames_;
    std::size_t depth_ = 0;
    Token pending_;
    bool hasPending_ = false;
    // The order number of the token after the last one read: those read
    // ahead have theirs already.
    std::uint32_t seq_ = 0;
    std::vector<Token> line_;
    // Tokens macros have put in place so far (every copy: bodies, arguments
    // and their expansions), against MacroTokenLimit.
    std::uint64_t spent_ = 0;
    // The outermost macro use in the file whose expansion is under way, so
    // that a bound is reported where the source asked for it.
    Token call_;
    std::uint32_t callSeq_ = 0; // the order number of its first token
    std::size_t calls_ = 0, callDepth_ = 0;
    std::size_t inclusions_ = 0;
    std::uint64_t includedBytes_ = 0;
    std::unordered_map<std::string, std::string_view> readFiles_; // each file is read once
};

} // namespace quillmar::bos
