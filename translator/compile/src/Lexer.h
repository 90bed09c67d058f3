#pragma once

#include "quillmar/Diagnostic.h"

#include <array>
#include <cstddef>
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

namespace lexing {

// The classes of a byte. Gap: a byte that may begin something between two
// tokens other than a blank (a line end, a continuation, a comment); Simple:
// a byte that is a token of one byte by itself, or of two with the byte
// PairSecond gives after it.
enum CharClass : std::uint8_t {
    Blank = 1,
    WordStart = 2,
    WordPart = 4,
    Digit = 8,
    Gap = 16,
    LineEnd = 32,
    Simple = 64,
};

inline constexpr std::array<std::uint8_t, 256> Classes = [] {
    std::array<std::uint8_t, 256> t{};
    for (int c = 'a'; c <= 'z'; ++c) t[static_cast<std::size_t>(c)] = WordStart | WordPart;
    for (int c = 'A'; c <= 'Z'; ++c) t[static_cast<std::size_t>(c)] = WordStart | WordPart;
    t['_'] = WordStart | WordPart;
    for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = WordPart | Digit;
    t[' '] = t['\t'] = t['\f'] = t['\v'] = Blank;
    t['\n'] = t['\r'] = LineEnd | Gap;
    t['\\'] = t['/'] = Gap;
    for (const char c : std::string_view("(){}[],;#^+-*%~=!<>|&")) t[static_cast<unsigned char>(c)] = Simple;
    return t;
}();

inline bool is(char c, std::uint8_t cls) { return (Classes[static_cast<unsigned char>(c)] & cls) != 0; }

// The token a Simple byte is alone, and the byte that makes it a token of
// two (0 for none) with the token that is.
struct SimpleToken {
    Tok alone = Tok::Other, paired = Tok::Other;
    char second = 0;
};

inline constexpr std::array<SimpleToken, 256> SimpleTokens = [] {
    std::array<SimpleToken, 256> t{};
    const auto one = [&](char c, Tok kind) { t[static_cast<unsigned char>(c)].alone = kind; };
    const auto two = [&](char c, Tok alone, char second, Tok paired) {
        t[static_cast<unsigned char>(c)] = {alone, paired, second};
    };
    one('(', Tok::LParen);
    one(')', Tok::RParen);
    one('{', Tok::LBrace);
    one('}', Tok::RBrace);
    one('[', Tok::LBracket);
    one(']', Tok::RBracket);
    one(',', Tok::Comma);
    one(';', Tok::Semicolon);
    one('#', Tok::Hash);
    one('+', Tok::Plus);
    one('-', Tok::Minus);
    one('*', Tok::Star);
    one('%', Tok::Percent);
    one('~', Tok::Tilde);
    two('^', Tok::Xor, '^', Tok::XorXor);
    two('=', Tok::Assign, '=', Tok::Eq);
    two('!', Tok::Not, '=', Tok::Ne);
    two('<', Tok::Lt, '=', Tok::Le);
    two('>', Tok::Gt, '=', Tok::Ge);
    two('|', Tok::Or, '|', Tok::OrOr);
    two('&', Tok::And, '&', Tok::AndAnd);
    return t;
}();

// By a word's first byte with its 0x20 bit set, modulo 32 (a letter's
// place in the alphabet from 1; '_' is 31): a bit for each length of a
// reserved word that starts with it, so that most names are no keyword at
// once.
extern const std::array<std::uint16_t, 32> KeywordLengths;

// (No keyword is shorter than two bytes, so that a word of one is none.)
inline bool mayBeKeyword(char first, std::size_t length) {
    return length < 16 && ((KeywordLengths[static_cast<unsigned char>(first | 0x20) & 31] >> length) & 1) != 0;
}

// The reserved word the n bytes at `word` (a word the lexer read, without
// a hyphen in it) are, or Identifier.
Tok keywordKind(const char* word, std::size_t n);

// The word at p, whose letters, digits and '_' end at q before a '-': a
// hyphenated reserved word (static-var, wait-for-turn, x-axis) and its end,
// or what the word before the '-' is and q. (Returned, not written through
// a reference, so that the lexer's place stays in a register.)
struct WordRead {
    Tok kind;
    const char* end;
};
WordRead hyphenatedWord(const char* p, const char* q, const char* end);

} // namespace lexing

// A hand-written lexer over the bytes of one file. Lines end in LF, CR LF or
// a lone CR. A backslash at the end of a line joins it to the next (at the
// end of the file it joins nothing); comments and blanks separate tokens.
class Lexer {
public:
    Lexer(std::string_view text, std::uint32_t file, Reporter& reporter)
        : p_(text.data()), end_(text.data() + text.size()), lineStart_(p_), file_(file), reporter_(&reporter) {}

    // In line mode the end of the line gives EndOfLine (and is left unread).
    // Here, so that the most common tokens (a word, a number, a sign or two,
    // after blanks and line ends) are read where they are asked for;
    // anything else is read by nextFrom() from where that stopped.
    void next(Token& t, bool lineMode = false) {
        const char* p = p_;
        const char* lineStart = lineStart_;
        std::int32_t line = line_;
        bool atLineStart = atLineStart_, space = spaceAhead_;
        spaceAhead_ = false;
        const bool read = common(p, lineStart, line, atLineStart, end_, file_, t, lineMode, space);
        lineStart_ = lineStart;
        line_ = line;
        atLineStart_ = atLineStart;
        if (read)
            p_ = p;
        else
            nextFrom(t, lineMode, p, space);
    }
    // Up to `room` tokens into `out`, as next() reads them one by one: as
    // many as the common path reads in a row, or else the one token that
    // nextFrom() reads. That is the only place a diagnostic comes from, so
    // that one is still reported as its token is asked for. How many, at
    // least one. What every token of the file holds alike is not written:
    // `out` holds it already (see fill()).
    std::size_t read(Token* out, std::size_t room);
    // Tokens for read() to write into: what every token of the file holds
    // alike (its file, no macro, no parameter, expanded).
    void fill(Token* out, std::size_t room) const {
        for (std::size_t k = 0; k < room; ++k) {
            out[k].at.file = file_;
            out[k].at.macro = 0;
            out[k].noExpand = false;
            out[k].param = -1;
        }
    }
    Token next(bool lineMode) {
        Token t;
        next(t, lineMode);
        return t;
    }

private:
    // The common tokens: the token at p, after blanks (`space`) and line
    // ends, into t, and true, the place (p, the line and where it starts,
    // whether no token stands before on it) moved past it; or false, the
    // place moved past the blanks and line ends before a token that
    // nextFrom() reads.
    // `Filled`: t's file, macro, noExpand and param already hold what they
    // hold in every token of this file (as in read()'s, see there).
    template <bool Filled = false>
    [[gnu::always_inline]] static bool common(const char*& place, const char*& lineStart, std::int32_t& line,
                                              bool& atLineStart, const char* const end, std::uint32_t file, Token& t,
                                              bool lineMode, bool& space) {
        using namespace lexing;
        const char* p = place;
        std::uint8_t cls = 0;
        for (;;) {
            if (p == end) [[unlikely]] {
                place = p;
                return false;
            }
            cls = Classes[static_cast<unsigned char>(*p)];
            if (cls & Blank) {
                ++p;
                space = true;
                continue;
            }
            if (!(cls & LineEnd) || lineMode) break;
            // LF, CR LF or a lone CR.
            if (*p == '\r' && p + 1 < end && p[1] == '\n') ++p;
            ++p;
            ++line;
            lineStart = p;
            atLineStart = true;
            space = true;
        }
        place = p;
        const char c = *p;
        const char* q = p + 1;
        Tok kind;
        if (cls & WordStart) {
            while (q < end && is(*q, WordPart)) ++q;
            if (q < end && *q == '-') [[unlikely]] {
                const WordRead word = hyphenatedWord(p, q, end);
                kind = word.kind;
                q = word.end;
            } else {
                const auto length = static_cast<std::size_t>(q - p);
                kind = mayBeKeyword(c, length) ? keywordKind(p, length) : Tok::Identifier;
            }
        } else if (cls & Digit) {
            // Hexadecimal is left to nextFrom().
            if (c == '0' && q < end && (*q == 'x' || *q == 'X')) return false;
            while (q < end && is(*q, Digit)) ++q;
            if (q < end && *q == '.') ++q;
            while (q < end && is(*q, Digit)) ++q;
            kind = Tok::Number;
        } else if (cls & Simple) {
            const SimpleToken& s = SimpleTokens[static_cast<unsigned char>(c)];
            kind = s.alone;
            if (s.second != 0 && q < end && *q == s.second) {
                kind = s.paired;
                ++q;
            }
        } else {
            return false;
        }
        t.text = p;
        if constexpr (Filled) {
            t.at.line = line;
            t.at.column = static_cast<std::int32_t>(p - lineStart) + 1;
        } else {
            t.at = {file, line, static_cast<std::int32_t>(p - lineStart) + 1};
            t.noExpand = false;
            t.param = -1;
        }
        t.startsLine = atLineStart;
        t.spaceBefore = space;
        t.kind = kind;
        t.length = static_cast<std::uint32_t>(q - p);
        atLineStart = false;
        place = q;
        return true;
    }
    // The token from p on, what stands before it from p_ on already read:
    // blanks (`space`) and line ends, which have been counted.
    void nextFrom(Token& t, bool lineMode, const char* p, bool space);
    // Apart from nextFrom(), so that every other return there is the one
    // token it builds in place in the caller's.
    Token endToken(Tok kind) const;
    // Out of nextFrom()'s way, which then keeps few registers for its
    // common tokens.
    const char* blockComment(const char* p);
    const char* string(Token& t, const char* p);

    const char* p_;
    const char* end_;
    const char* lineStart_;
    std::int32_t line_ = 1;
    std::uint32_t file_;
    bool atLineStart_ = true;
    // Blanks or line ends before p_, where read() stopped after them.
    bool spaceAhead_ = false;
    Reporter* reporter_;
};

// How tightly a binary operator of #if binds, as in C: from 1 (||) to 9
// (* / %); 0 for tokens that are no binary operator there. The language's
// own levels depend on a setting and are the compiler's.
int binaryPrecedence(Tok kind);

// A name in single quotes, for messages.
std::string inQuotes(std::string_view name);

} // namespace quillmar::bos
