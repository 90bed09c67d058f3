#include "Lexer.h"

#include "quillmar/AsciiCase.h"
#include "quillmar/Language.h"

#include <array>
#include <cstring>

namespace quillmar::bos {
namespace {

struct Keyword {
    std::string_view word;
    Tok kind;
};

// The reserved words with their token kinds, which follow the words' order.
constexpr auto Keywords = [] {
    std::array<Keyword, std::size(language::ReservedWords)> t{};
    for (std::size_t i = 0; i < t.size(); ++i)
        t[i] = {language::ReservedWords[i].spelling, static_cast<Tok>(static_cast<std::size_t>(Tok::FirstKeyword) + i)};
    return t;
}();
static_assert(std::size(language::ReservedWords) ==
                  static_cast<std::size_t>(Tok::LastKeyword) - static_cast<std::size_t>(Tok::FirstKeyword) + 1,
              "one token kind for each reserved word");

constexpr bool spelled(Tok kind, std::string_view word) {
    return Keywords[static_cast<std::size_t>(kind) - static_cast<std::size_t>(Tok::FirstKeyword)].word == word;
}
static_assert(spelled(Tok::Var, "var") && spelled(Tok::Return, "return") &&
                  spelled(Tok::WaitForScale, "wait-for-scale") && spelled(Tok::Piece, "piece") &&
                  spelled(Tok::ZAxis, "z-axis") && spelled(Tok::True, "TRUE") && spelled(Tok::XorWord, "XOR"),
              "the token kinds follow the reserved words' order");

// Keywords in an open-addressing table by the hash of their lowered bytes:
// every word of the source is looked up here.
constexpr std::size_t KeywordSlots = 256;

// From the length and three letters (words of two or more), so that the
// lookup reads the word only to compare it.
std::size_t keywordHash(std::string_view word) {
    const auto letter = [&](std::size_t i) { return std::size_t{static_cast<unsigned char>(asciiLower(word[i]))}; };
    return (word.size() * 31 + letter(0) * 7 + letter(1) * 3 + letter(word.size() - 1)) & (KeywordSlots - 1);
}

const std::array<const Keyword*, KeywordSlots>& keywordTable() {
    static const std::array<const Keyword*, KeywordSlots> table = [] {
        std::array<const Keyword*, KeywordSlots> t{};
        for (const Keyword& k : Keywords) {
            std::size_t i = keywordHash(k.word);
            while (t[i]) i = (i + 1) & (KeywordSlots - 1);
            t[i] = &k;
        }
        return t;
    }();
    return table;
}

enum CharClass : std::uint8_t { Blank = 1, WordStart = 2, WordPart = 4, Digit = 8 };

constexpr std::array<std::uint8_t, 256> Classes = [] {
    std::array<std::uint8_t, 256> t{};
    for (int c = 'a'; c <= 'z'; ++c) t[static_cast<std::size_t>(c)] = WordStart | WordPart;
    for (int c = 'A'; c <= 'Z'; ++c) t[static_cast<std::size_t>(c)] = WordStart | WordPart;
    t['_'] = WordStart | WordPart;
    for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = WordPart | Digit;
    t[' '] = t['\t'] = t['\f'] = t['\v'] = Blank;
    return t;
}();

inline bool is(char c, std::uint8_t cls) { return (Classes[static_cast<unsigned char>(c)] & cls) != 0; }

// The length of the line end at p (LF, CR LF or a lone CR), or 0.
inline int lineEnd(const char* p, const char* end) {
    if (*p == '\n') return 1;
    if (*p != '\r') return 0;
    return p + 1 < end && p[1] == '\n' ? 2 : 1;
}

// A backslash ending a line: the length of the backslash and line end, or 0.
inline int continuation(const char* p, const char* end) {
    if (p[0] != '\\' || p + 1 >= end) return 0;
    const int n = lineEnd(p + 1, end);
    return n ? n + 1 : 0;
}

} // namespace

// By a word's first letter, lowered: a bit for each length of a keyword
// that starts with it, so that most names need no hash.
constexpr std::array<std::uint16_t, 26> KeywordLengths = [] {
    std::array<std::uint16_t, 26> t{};
    for (const Keyword& k : Keywords)
        t[static_cast<std::size_t>(asciiLower(k.word[0]) - 'a')] |= std::uint16_t(1u << k.word.size());
    return t;
}();

Tok keywordOf(std::string_view word) {
    if (word.size() < 2 || word.size() > 15) return Tok::Identifier; // "to", "or" .. "set-signal-mask"
    const char first = asciiLower(word[0]);
    if (first < 'a' || first > 'z' || !(KeywordLengths[static_cast<std::size_t>(first - 'a')] & (1u << word.size())))
        return Tok::Identifier;
    const auto& table = keywordTable();
    for (std::size_t i = keywordHash(word); table[i]; i = (i + 1) & (KeywordSlots - 1))
        if (equalsIgnoringAsciiCase(table[i]->word, word)) return table[i]->kind;
    return Tok::Identifier;
}

int binaryPrecedence(Tok kind) {
    switch (kind) {
    case Tok::OrOr: return 1;
    case Tok::AndAnd: return 2;
    case Tok::Or: return 3;
    case Tok::Xor: return 4;
    case Tok::And: return 5;
    case Tok::Eq:
    case Tok::Ne: return 6;
    case Tok::Lt:
    case Tok::Le:
    case Tok::Gt:
    case Tok::Ge: return 7;
    case Tok::Plus:
    case Tok::Minus: return 8;
    case Tok::Star:
    case Tok::Slash:
    case Tok::Percent: return 9;
    default: return 0;
    }
}

std::string inQuotes(std::string_view name) {
    std::string out(1, '\'');
    out.append(name);
    out += '\'';
    return out;
}

Token Lexer::endToken(Tok kind) const {
    Token t;
    t.text = p_;
    t.at = {file_, line_, static_cast<std::int32_t>(p_ - lineStart_) + 1};
    t.kind = kind;
    return t;
}

void Lexer::next(Token& t, bool lineMode) {
    bool space = false;
    for (;;) {
        const char* const blanksFrom = p_;
        while (p_ < end_ && is(*p_, Blank)) ++p_;
        space = space || p_ != blanksFrom;
        if (p_ == end_) {
            t = endToken(lineMode ? Tok::EndOfLine : Tok::End);
            return;
        }
        const char c = *p_;
        if (const int n = lineEnd(p_, end_)) {
            if (lineMode) {
                t = endToken(Tok::EndOfLine);
                return;
            }
            p_ += n;
            ++line_;
            lineStart_ = p_;
            atLineStart_ = true;
            space = true;
            continue;
        }
        if (const int n = continuation(p_, end_)) {
            p_ += n;
            ++line_;
            lineStart_ = p_;
            space = true;
            continue;
        }
        if (c == '\\' && p_ + 1 == end_) { // a continuation with no line after it
            ++p_;
            space = true;
            continue;
        }
        if (c == '/' && p_ + 1 < end_ && p_[1] == '/') {
            while (p_ < end_ && *p_ != '\n' && *p_ != '\r') ++p_;
            space = true;
            continue;
        }
        if (c == '/' && p_ + 1 < end_ && p_[1] == '*') {
            const SourcePoint start{file_, line_, static_cast<std::int32_t>(p_ - lineStart_) + 1};
            const char* q = p_ + 2;
            // Only the last byte of a CR LF counts the line.
            const auto countLine = [&] {
                if (*q == '\n' || (*q == '\r' && (q + 1 == end_ || q[1] != '\n'))) {
                    ++line_;
                    lineStart_ = q + 1;
                }
            };
            for (; q + 1 < end_ && !(q[0] == '*' && q[1] == '/'); ++q) countLine();
            if (q + 1 >= end_) {
                reporter_->report(Severity::Error, start, "unterminated comment: '/*' has no '*/'");
                for (; q < end_; ++q) countLine();
                p_ = end_;
            } else {
                p_ = q + 2;
            }
            space = true;
            continue;
        }
        break;
    }

    t.text = p_;
    t.at = {file_, line_, static_cast<std::int32_t>(p_ - lineStart_) + 1};
    t.startsLine = atLineStart_;
    t.spaceBefore = space;
    t.noExpand = false;
    t.param = -1;
    atLineStart_ = false;
    const char c = *p_;
    const char* q = p_ + 1;
    if (is(c, WordStart)) {
        while (q < end_ && is(*q, WordPart)) ++q;
        t.kind = keywordOf({p_, static_cast<std::size_t>(q - p_)});
        // A hyphenated keyword (static-var, wait-for-turn, x-axis) is one
        // word; otherwise `a-b` is a minus between names.
        if (q + 1 < end_ && *q == '-' && is(q[1], WordStart)) {
            const char* ends[4] = {q, nullptr, nullptr, nullptr};
            int parts = 1;
            for (const char* r = q; parts < 4 && r + 1 < end_ && *r == '-' && is(r[1], WordStart); ++parts) {
                r += 2;
                while (r < end_ && is(*r, WordPart)) ++r;
                ends[parts] = r;
            }
            for (int k = parts - 1; k >= 1; --k) {
                const Tok kind = keywordOf({p_, static_cast<std::size_t>(ends[k] - p_)});
                if (kind != Tok::Identifier) {
                    t.kind = kind;
                    q = ends[k];
                    break;
                }
            }
        }
    } else if (c == '0' && q < end_ && (*q == 'x' || *q == 'X')) {
        // Hexadecimal: the whole word, so that a wrong digit is one error.
        ++q;
        while (q < end_ && is(*q, WordPart)) ++q;
        t.kind = Tok::Number;
    } else if (is(c, Digit) || (c == '.' && q < end_ && is(*q, Digit))) {
        while (q < end_ && is(*q, Digit)) ++q;
        if (c != '.' && q < end_ && *q == '.') ++q;
        while (q < end_ && is(*q, Digit)) ++q;
        t.kind = Tok::Number;
    } else if (c == '"') {
        while (q < end_ && *q != '"' && *q != '\n' && *q != '\r') ++q;
        if (q == end_ || *q != '"') {
            reporter_->report(Severity::Error, t.at, "unterminated string: '\"' has no closing '\"'");
            t.kind = Tok::String;
            t.text = p_ + 1;
            t.length = static_cast<std::uint32_t>(q - p_ - 1);
            p_ = q;
            return;
        }
        // A COB file's names end at a NUL: "a\0b" would read back as "a".
        if (const void* nul = std::memchr(p_ + 1, '\0', static_cast<std::size_t>(q - p_ - 1)))
            reporter_->report(Severity::Error,
                              {file_, line_, static_cast<std::int32_t>(static_cast<const char*>(nul) - lineStart_) + 1},
                              "a NUL byte in a string: the name would end there");
        t.kind = Tok::String;
        t.text = p_ + 1;
        t.length = static_cast<std::uint32_t>(q - p_ - 1);
        p_ = q + 1;
        return;
    } else {
        const char d = q < end_ ? *q : '\0';
        const auto two = [&](Tok kind) {
            ++q;
            return kind;
        };
        switch (c) {
        case '(': t.kind = Tok::LParen; break;
        case ')': t.kind = Tok::RParen; break;
        case '{': t.kind = Tok::LBrace; break;
        case '}': t.kind = Tok::RBrace; break;
        case '[': t.kind = Tok::LBracket; break;
        case ']': t.kind = Tok::RBracket; break;
        case ',': t.kind = Tok::Comma; break;
        case ';': t.kind = Tok::Semicolon; break;
        case '#': t.kind = Tok::Hash; break;
        case '^': t.kind = d == '^' ? two(Tok::XorXor) : Tok::Xor; break;
        case '+': t.kind = Tok::Plus; break;
        case '-': t.kind = Tok::Minus; break;
        case '*': t.kind = Tok::Star; break;
        case '/': t.kind = Tok::Slash; break;
        case '%': t.kind = Tok::Percent; break;
        case '~': t.kind = Tok::Tilde; break;
        case '=': t.kind = d == '=' ? two(Tok::Eq) : Tok::Assign; break;
        case '!': t.kind = d == '=' ? two(Tok::Ne) : Tok::Not; break;
        case '<': t.kind = d == '=' ? two(Tok::Le) : Tok::Lt; break;
        case '>': t.kind = d == '=' ? two(Tok::Ge) : Tok::Gt; break;
        case '|': t.kind = d == '|' ? two(Tok::OrOr) : Tok::Or; break;
        case '&': t.kind = d == '&' ? two(Tok::AndAnd) : Tok::And; break;
        default: t.kind = Tok::Other; break;
        }
    }
    t.length = static_cast<std::uint32_t>(q - p_);
    p_ = q;
    return;
}

} // namespace quillmar::bos
