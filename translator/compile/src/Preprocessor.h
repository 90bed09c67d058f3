#pragma once

#include "CaseMap.h"
#include "Lexer.h"

#include "quillmar/Compiler.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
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

// Turns the source into the tokens the parser reads: directives carried out,
// skipped groups left out, macros expanded (a macro's name inside its own
// expansion is reported and left as it stands), included files read in place.
class Preprocessor {
public:
    Preprocessor(const CompileOptions& options, Reporter& reporter);

    // The main source and the -D definitions of the options.
    void start(std::string_view source, const std::string& fileName);
    // The next token, written over `t` (the parser's own, so that it is not
    // copied on the way).
    void next(Token& t);
    const SourceFile& file(std::uint32_t index) const { return sources_[index]; }
    // The main source's index (after the -D definitions').
    std::uint32_t mainFile() const { return static_cast<std::uint32_t>(options_->defines.size()); }
    // The order number the next token will get.
    std::uint32_t seq() const { return seq_; }

private:
    struct Macro {
        std::string name;
        bool functionLike = false;
        std::size_t paramCount = 0;
        std::vector<Token> body;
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
    bool expand(Token& name);
    std::vector<Token> expandList(const std::vector<Token>& tokens);
    Frame& pushFrame();
    Macro* findMacro(std::string_view name);

    void directive(const Token& hash);
    void define(const std::vector<Token>& line, SourcePoint at);
    void include(const std::vector<Token>& line, SourcePoint at);
    bool condition(const std::vector<Token>& line, SourcePoint at);
    std::string_view addFile(std::string text);
    bool skipping() const;
    void error(SourcePoint at, std::string message) { reporter_->report(Severity::Error, at, std::move(message)); }

    const CompileOptions* options_;
    Reporter* reporter_;
    std::deque<SourceFile> sources_;
    std::deque<std::string> buffers_; // texts of included files and -D definitions
    std::vector<FileState> files_;
    std::vector<std::unique_ptr<Macro>> macroStore_; // kept while frames may point at them
    CaseMap<Macro*> macros_;
    // First and last letters and lengths of macro names, so that most words
    // are passed over without a lookup.
    std::uint64_t macroFirsts_ = 0, macroLasts_ = 0, macroLengths_ = 0;
    // No directive and no macro: every token is the lexer's as it stands.
    bool plain_ = false;
    std::vector<Frame> frames_;
    std::size_t depth_ = 0;
    Token pending_;
    bool hasPending_ = false;
    std::uint32_t seq_ = 0;
    std::vector<Token> line_;
    std::uint64_t expanded_ = 0, expansionLimit_ = std::uint64_t{1} << 22; // tokens out of macros
    bool expansionReported_ = false;
};

} // namespace quillmar::bos
