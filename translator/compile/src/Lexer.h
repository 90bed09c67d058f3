#pragma once

#include "quillmar/Diagnostic.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
struct alignas(4) SimpleToken {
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

// A word of at most 16 bytes as two numbers: its bytes with their 0x20 bit
// set (a letter in lower case), and 0 past its end.
struct WordKey {
    std::uint64_t low = 0, high = 0;
};

// The reserved words by a hash of their keys (see keywordOf()): each in a
// slot of its own, the empty ones holding a key no word has.
struct KeywordSlot {
    WordKey key{~std::uint64_t{0}, ~std::uint64_t{0}};
    Tok kind = Tok::Identifier;
};
inline constexpr std::size_t KeywordSlotBits = 7;
inline constexpr std::uint64_t KeywordHash = 0xa18e1cec769f4449;
extern const std::array<KeywordSlot, std::size_t{1} << KeywordSlotBits> KeywordSlots;
// By a word's length up to 64: which bytes of the two numbers are the
// word's (none from 16 on).
extern const std::array<WordKey, 65> KeywordMasks;

constexpr std::size_t keywordSlot(WordKey key) {
    return static_cast<std::size_t>(((key.low ^ key.high) * KeywordHash) >> (64 - KeywordSlotBits));
}

// The 16 bytes at p as a key, which may hold more than a word.
inline WordKey bytesAt(const char* p) {
    WordKey key;
    std::memcpy(&key.low, p, 8);
    std::memcpy(&key.high, p + 8, 8);
    return key;
}

// The one slot that may hold the reserved word the bytes of `bytes` that
// `mask` keeps are (letters, digits, '_' and '-'), and whether it does.
struct KeywordMatch {
    const KeywordSlot* slot;
    bool same;
};
inline KeywordMatch keywordMatch(WordKey bytes, const WordKey& mask) {
    constexpr std::uint64_t Lowering = 0x2020202020202020;
    const WordKey key{(bytes.low | Lowering) & mask.low, (bytes.high | Lowering) & mask.high};
    const KeywordSlot& slot = KeywordSlots[keywordSlot(key)];
    return {&slot, ((slot.key.low ^ key.low) | (slot.key.high ^ key.high)) == 0};
}

// The reserved word the first n bytes of `bytes` are, or Identifier: one
// slot to compare with, and no branch.
inline Tok keywordIn(WordKey bytes, std::size_t n) {
    // A word of 16 bytes or more keeps none (no keyword is that long).
    const KeywordMatch match = keywordMatch(bytes, KeywordMasks[n < 64 ? n : 64]);
    return match.same ? match.slot->kind : Tok::Identifier;
}

// The same for the n bytes at `word`, in a text that ends at `end`.
inline Tok keywordOf(const char* word, std::size_t n, const char* end) {
    if (end - word >= 16) return keywordIn(bytesAt(word), n);
    char copy[16] = {};
    std::memcpy(copy, word, n < 16 ? n : 16);
    return keywordIn(bytesAt(copy), n);
}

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
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), stop_(guardOf(text)), lineStart_(p_),
          file_(file), reporter_(&reporter) {}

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
        const bool read = common(p, lineStart, line, atLineStart, stop_, end_, file_, t, lineMode, space);
        lineStart_ = lineStart;
        line_ = line;
        atLineStart_ = atLineStart;
        if (read)
            p_ = p;
        else
            nextFrom(t, lineMode, p, space);
    }
    // For a source with no directive: up to `room` tokens into `out`, as
    // next() reads them one by one, but for startsLine, which matters only
    // to a directive and is left as it stands: as many as it reads in a row
    // without nextFrom() (64 bytes at a time where the text allows, else
    // by the common path), or else the one token that nextFrom() reads.
    // That is the only place a diagnostic comes from, so that one is still
    // reported as its token is asked for. How many, at least one. What
    // every token of the file holds alike is not written: `out` holds it
    // already (see fill()). The tokens take the order numbers from `seq` on.
    std::size_t read(Token* out, std::size_t room, std::uint32_t seq);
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
    // nextFrom() reads, or one that starts at `stop` or after it.
    // `stop`: the guard (see guardOf()) or a place before it. Up to the
    // guard every byte this reads is in the text, 16 bytes after a word's
    // start too, and the loops over blanks, words and digits stop at it at
    // the latest, with no look at the end on the way.
    // `Filled`: for read(): t's file, macro, noExpand and param already
    // hold what they hold in every token of this file (see fill()), and
    // startsLine is not written.
    template <bool Filled = false>
    [[gnu::always_inline]] static bool common(const char*& place, const char*& lineStart, std::int32_t& line,
                                              bool& atLineStart, const char* const stop, const char* const end,
                                              std::uint32_t file, Token& t, bool lineMode, bool& space) {
        using namespace lexing;
        const char* p = place;
        if (p >= stop) [[unlikely]]
            return false;
        // From here on p stands at the guard or before it: blanks stop at
        // the guard, and a line end is followed by a look at `stop`.
        std::uint8_t cls = Classes[static_cast<unsigned char>(*p)];
        if (cls & (Blank | LineEnd)) {
            for (;;) {
                if (cls & Blank) {
                    space = true;
                    do cls = Classes[static_cast<unsigned char>(*++p)];
                    while (cls & Blank);
                }
                if (!(cls & LineEnd) || lineMode) break;
                // LF, CR LF or a lone CR.
                if (*p == '\r' && p[1] == '\n') ++p;
                ++p;
                ++line;
                lineStart = p;
                atLineStart = true;
                space = true;
                if (p >= stop) [[unlikely]] {
                    place = p;
                    return false;
                }
                cls = Classes[static_cast<unsigned char>(*p)];
            }
        }
        const char c = *p;
        const char* q = p + 1;
        Tok kind;
        if (cls & WordStart) {
            while (is(*q, WordPart)) ++q;
            if (*q == '-') [[unlikely]] {
                const WordRead word = hyphenatedWord(p, q, end);
                kind = word.kind;
                q = word.end;
            } else {
                const auto length = static_cast<std::size_t>(q - p);
                kind = keywordIn(bytesAt(p), length);
            }
        } else if (cls & Digit) {
            // Hexadecimal is left to nextFrom().
            if (c == '0' && (*q | 0x20) == 'x') {
                place = p;
                return false;
            }
            while (is(*q, Digit)) ++q;
            if (*q == '.') ++q;
            while (is(*q, Digit)) ++q;
            kind = Tok::Number;
        } else if (cls & Simple) {
            const SimpleToken& s = SimpleTokens[static_cast<unsigned char>(c)];
            kind = s.alone;
            if (s.second != 0 && *q == s.second) {
                kind = s.paired;
                ++q;
            }
        } else {
            place = p;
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
        if constexpr (!Filled) {
            t.startsLine = atLineStart;
            atLineStart = false;
        }
        t.spaceBefore = space;
        t.kind = kind;
        t.length = static_cast<std::uint32_t>(q - p);
        place = q;
        return true;
    }
    // The last byte of `text` that no loop of common() passes over (no
    // blank, no letter, digit or '_', no '.') with 16 bytes after it at
    // least, or the start where there is none: common() reads the tokens
    // that start before it, and a word's 16 bytes at once.
    static const char* guardOf(std::string_view text) {
        if (text.size() <= 16) return text.data();
        const char* g = text.data() + text.size() - 16;
        while (g != text.data() && (lexing::is(g[-1], lexing::Blank | lexing::WordPart) || g[-1] == '.')) --g;
        return g == text.data() ? g : g - 1;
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

    // The text's first byte: a 64-byte window, where the build has them,
    // reads the byte before it, so none starts here.
    [[maybe_unused]] const char* begin_;
    const char* p_;
    const char* end_;
    const char* stop_; // see guardOf()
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
