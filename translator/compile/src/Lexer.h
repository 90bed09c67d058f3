#pragma once

#include "quillmar/Diagnostic.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace quillmar::bos {

enum class Tok : std::uint8_t {
    End,
    EndOfLine, // only when a directive's line is read
    Identifier,
    Number, // digits with an optional fraction, as written
    String, // the text between the quotes
    Other,  // a byte that starts no token
    LParen,
    RParen,
    LBrace,
    RBrace,
    LBracket,
    RBracket,
    Comma,
    Semicolon,
    Assign,
    Hash,
    OrOr,
    AndAnd,
    Or,
    Xor,
    XorXor, // ^^, the logical one
    And,
    Eq,
    Ne,
    Lt,
    Le,
    Gt,
    Ge,
    Plus,
    Minus,
    Star,
    Slash,
    Percent,
    Not,
    Tilde,
    // Reserved words, hyphenated ones as single words, in the order of
    // language::ReservedWords.
    FirstKeyword,
    Var = FirstKeyword,
    If,
    Else,
    While,
    Move,
    Turn,
    Spin,
    StopSpin,
    Show,
    Hide,
    Cache,
    DontCache,
    Shade,
    DontShade,
    EmitSfx,
    WaitForTurn,
    WaitForMove,
    Sleep,
    StartScript,
    CallScript,
    Signal,
    SetSignalMask,
    Explode,
    PlaySound,
    Set,
    AttachUnit,
    DropUnit,
    Return,
    Break,
    WaitForScale,
    Piece,
    StaticVar,
    Get,
    Rand,
    To,
    Speed,
    Now,
    Around,
    Along,
    Accelerate,
    Decelerate,
    From,
    Type,
    XAxis,
    YAxis,
    ZAxis,
    True,
    False,
    AndWord,
    OrWord,
    NotWord,
    XorWord,
    LastKeyword = XorWord,
};

inline bool isWord(Tok kind) { return kind == Tok::Identifier || kind >= Tok::FirstKeyword; }

// Where a token stands: an inclusion of a file (see Preprocessor), line and
// byte column, both from 1. A token that a macro put there stands where the
// macro was used, and `macro` says which token of which definition it is (an
// index the preprocessor gives; 0 for a token of the file itself).
struct SourcePoint {
    std::uint32_t file = 0;
    std::int32_t line = 0, column = 0;
    std::uint32_t macro = 0;
};

struct Token {
    const char* text = nullptr;
    std::uint32_t length = 0;
    SourcePoint at;
    std::uint32_t seq = 0; // order in the token stream, for sorting diagnostics
    Tok kind = Tok::End;
    bool startsLine = false, spaceBefore = false;
    bool noExpand = false;   // a macro's name inside its own expansion
    std::int16_t param = -1; // in a macro body: the parameter it stands for
    std::string_view view() const { return {text, length}; }
};

class Reporter {
public:
    virtual ~Reporter() = default;
    virtual void report(Severity severity, SourcePoint at, std::string message) = 0;
    // An active `#pragma quillmar` line: `text` is what follows the word
    // quillmar (KEY=VALUE), `at` where the directive stands.
    virtual void pragma(std::string_view text, SourcePoint at) {
        (void)text;
        (void)at;
    }
};

// A hand-written lexer over the bytes of one file. Lines end in LF, CR LF or
// a lone CR. A backslash at the end of a line joins it to the next (at the
// end of the file it joins nothing); comments and blanks separate tokens.
class Lexer {
public:
    Lexer(std::string_view text, std::uint32_t file, Reporter& reporter)
        : p_(text.data()), end_(text.data() + text.size()), lineStart_(p_), file_(file), reporter_(&reporter) {}

    // In line mode the end of the line gives EndOfLine (and is left unread).
    void next(Token& t, bool lineMode = false);
    Token next(bool lineMode) {
        Token t;
        next(t, lineMode);
        return t;
    }

private:
    // Apart from next(), so that every other return there is the one token
    // it builds in place in the caller's.
    Token endToken(Tok kind) const;
    // Out of next()'s way, which then keeps few registers for its common
    // tokens.
    const char* blockComment(const char* p);
    const char* string(Token& t, const char* p);

    const char* p_;
    const char* end_;
    const char* lineStart_;
    std::int32_t line_ = 1;
    std::uint32_t file_;
    bool atLineStart_ = true;
    Reporter* reporter_;
};

// How tightly a binary operator of #if binds, as in C: from 1 (||) to 9
// (* / %); 0 for tokens that are no binary operator there. The language's
// own levels depend on a setting and are the compiler's.
int binaryPrecedence(Tok kind);

// A name in single quotes, for messages.
std::string inQuotes(std::string_view name);

} // namespace quillmar::bos
