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

// The keywords' spellings in lower case, in the order of the reserved words.
struct KeywordSlot {
    char lowered[16] = {};
    std::uint8_t length = 0;
    Tok kind = Tok::Identifier;
};

constexpr std::array<KeywordSlot, std::size(Keywords)> KeywordTable = [] {
    std::array<KeywordSlot, std::size(Keywords)> t{};
    for (std::size_t i = 0; i < t.size(); ++i) {
        for (std::size_t j = 0; j < Keywords[i].word.size(); ++j) t[i].lowered[j] = asciiLower(Keywords[i].word[j]);
        t[i].length = static_cast<std::uint8_t>(Keywords[i].word.size());
        t[i].kind = Keywords[i].kind;
    }
    return t;
}();

// The keywords of each first letter (with its 0x20 bit set, modulo 32, as
// lexing::KeywordLengths) and length, so that a word is compared with the
// few that could be it: at most KeywordsAlike of them, the rest None.
constexpr std::size_t KeywordsAlike = 4;
constexpr std::uint8_t None = 0xFF;
using KeywordsOfStart = std::array<std::uint8_t, KeywordsAlike>;

constexpr std::size_t startOf(char first, std::size_t length) {
    return (static_cast<unsigned char>(first | 0x20) & 31u) * 16 + length;
}

constexpr std::array<KeywordsOfStart, 32 * 16> KeywordsByStart = [] {
    std::array<KeywordsOfStart, 32 * 16> t{};
    for (KeywordsOfStart& s : t) s.fill(None);
    for (std::size_t i = 0; i < std::size(Keywords); ++i) {
        KeywordsOfStart& s = t[startOf(Keywords[i].word[0], Keywords[i].word.size())];
        std::size_t k = 0;
        while (k + 1 < KeywordsAlike && s[k] != None) ++k;
        s[k] = static_cast<std::uint8_t>(i);
    }
    return t;
}();
static_assert(
    [] {
        for (const KeywordsOfStart& s : KeywordsByStart)
            if (s[KeywordsAlike - 1] != None) return false;
        return true;
    }(),
    "fewer keywords share a first letter and a length than there is room for");
static_assert(
    [] {
        for (const Keyword& k : Keywords)
            if (k.word.size() < 2 || k.word.size() > 15) return false;
        return true;
    }(),
    "keywords are of 2 to 15 bytes, compared in at most 16");

template <typename Word>
Word load(const char* p) {
    Word w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Whether the n bytes at `word` (2 to 15 of them, letters, digits, '_' and
// '-') are the keyword `k` (of length n) in any letter case: the first and
// the last stretch of 8, 4 or 2 bytes, which overlap where n is no power of
// two, so that no byte beyond the word is read.
template <typename Word>
bool sameWord(const char* word, const KeywordSlot& k, std::size_t n) {
    constexpr Word Lowering = static_cast<Word>(0x2020202020202020ull);
    return ((load<Word>(word) | Lowering) == load<Word>(k.lowered)) &&
           ((load<Word>(word + n - sizeof(Word)) | Lowering) == load<Word>(k.lowered + n - sizeof(Word)));
}

inline bool isKeywordAt(const char* word, const KeywordSlot& k, std::size_t n) {
    if (n >= 8) return sameWord<std::uint64_t>(word, k, n);
    if (n >= 4) return sameWord<std::uint32_t>(word, k, n);
    return sameWord<std::uint16_t>(word, k, n);
}

using lexing::Blank;
using lexing::Digit;
using lexing::Gap;
using lexing::is;
using lexing::WordPart;
using lexing::WordStart;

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

// The same for the part before the first '-' of the hyphenated keywords, so
// that `a-b` between names is passed over at once.
constexpr std::array<std::uint16_t, 26> HyphenHeads = [] {
    std::array<std::uint16_t, 26> t{};
    for (const Keyword& k : Keywords)
        if (const std::size_t dash = k.word.find('-'); dash != std::string_view::npos)
            t[static_cast<std::size_t>(asciiLower(k.word[0]) - 'a')] |= std::uint16_t(1u << dash);
    return t;
}();

// Whether a word of `length` bytes starting with `first` is marked in `table`.
inline bool marked(const std::array<std::uint16_t, 26>& table, char first, std::size_t length) {
    const auto letter = static_cast<unsigned>(asciiLower(first) - 'a');
    return length < 16 && letter < 26 && (table[letter] & (1u << length));
}

// The keyword the n bytes at `word` (letters, digits, '_' and '-') are, or
// Identifier.
inline Tok wordKind(const char* word, std::size_t n) {
    // "to", "or" .. "set-signal-mask"
    if (n < 2 || !lexing::mayBeKeyword(word[0], n)) return Tok::Identifier;
    return lexing::keywordKind(word, n);
}

} // namespace

namespace lexing {

constexpr std::array<std::uint16_t, 32> KeywordLengths = [] {
    std::array<std::uint16_t, 32> t{};
    for (const Keyword& k : Keywords)
        t[static_cast<unsigned char>(k.word[0] | 0x20) & 31] |= static_cast<std::uint16_t>(1u << k.word.size());
    return t;
}();

Tok keywordKind(const char* word, std::size_t n) {
    for (const std::uint8_t k : KeywordsByStart[startOf(word[0], n)]) {
        if (k == None) break;
        if (isKeywordAt(word, KeywordTable[k], n)) return KeywordTable[k].kind;
    }
    return Tok::Identifier;
}

WordRead hyphenatedWord(const char* p, const char* q, const char* end) {
    const auto length = static_cast<std::size_t>(q - p);
    // A hyphenated keyword (static-var, wait-for-turn, x-axis) is one word,
    // the longest that is one; otherwise `a-b` is a minus between names.
    if (marked(HyphenHeads, *p, length)) {
        // Where each of at most three more parts ends.
        const char* ends[3];
        int parts = 0;
        for (const char* r = q; parts < 3 && r + 1 < end && *r == '-' && is(r[1], WordStart);) {
            r += 2;
            while (r < end && is(*r, WordPart)) ++r;
            ends[parts++] = r;
        }
        while (parts-- > 0)
            if (const Tok longer = wordKind(p, static_cast<std::size_t>(ends[parts] - p)); longer != Tok::Identifier)
                return {longer, ends[parts]};
    }
    return {wordKind(p, length), q};
}

} // namespace lexing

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

std::size_t Lexer::read(Token* out, std::size_t room) {
    // The place in locals, which the tokens written cannot change.
    const char* p = p_;
    const char* lineStart = lineStart_;
    std::int32_t line = line_;
    bool atLineStart = atLineStart_, space = spaceAhead_;
    const char* const end = end_;
    const std::uint32_t file = file_;
    Token* t = out;
    for (Token* const last = out + room; t != last; ++t, space = false)
        if (!common<true>(p, lineStart, line, atLineStart, end, file, *t, false, space)) break;
    lineStart_ = lineStart;
    line_ = line;
    atLineStart_ = atLineStart;
    if (t != out) {
        // The token that stopped it is read when it is asked for, after what
        // stood before it.
        p_ = p;
        spaceAhead_ = space;
        return static_cast<std::size_t>(t - out);
    }
    spaceAhead_ = false;
    nextFrom(*out, false, p, space);
    return 1;
}

// Past a comment that opens at p with "/*", its lines counted; an
// unterminated one is reported and runs to the end.
const char* Lexer::blockComment(const char* p) {
    const char* const end = end_;
    const SourcePoint start{file_, line_, static_cast<std::int32_t>(p - lineStart_) + 1};
    const char* q = p + 2;
    // Only the last byte of a CR LF counts the line.
    const auto countLine = [&] {
        if (*q == '\n' || (*q == '\r' && (q + 1 == end || q[1] != '\n'))) {
            ++line_;
            lineStart_ = q + 1;
        }
    };
    for (; q + 1 < end && !(q[0] == '*' && q[1] == '/'); ++q) countLine();
    if (q + 1 < end) return q + 2;
    reporter_->report(Severity::Error, start, "unterminated comment: '/*' has no '*/'");
    for (; q < end; ++q) countLine();
    return end;
}

// The string whose quote stands at p, into t (whose place is set); where the
// lexer goes on.
const char* Lexer::string(Token& t, const char* p) {
    const char* const end = end_;
    const char* q = p + 1;
    while (q < end && *q != '"' && *q != '\n' && *q != '\r') ++q;
    t.kind = Tok::String;
    t.text = p + 1;
    t.length = static_cast<std::uint32_t>(q - p - 1);
    if (q == end || *q != '"') {
        reporter_->report(Severity::Error, t.at, "unterminated string: '\"' has no closing '\"'");
        return q;
    }
    // A COB file's names end at a NUL: "a\0b" would read back as "a".
    if (const void* nul = std::memchr(p + 1, '\0', static_cast<std::size_t>(q - p - 1)))
        reporter_->report(Severity::Error,
                          {file_, line_, static_cast<std::int32_t>(static_cast<const char*>(nul) - lineStart_) + 1},
                          "a NUL byte in a string: the name would end there");
    return q + 1;
}

void Lexer::nextFrom(Token& t, bool lineMode, const char* p, bool space) {
    // The place is kept in a local, so that the loops over the bytes do not
    // store it back on every byte; p_ follows it wherever another member
    // function may look.
    const char* const end = end_;
    for (;;) {
        const char* const blanksFrom = p;
        while (p < end && is(*p, Blank)) ++p;
        space = space || p != blanksFrom;
        if (p == end) {
            p_ = p;
            t = endToken(lineMode ? Tok::EndOfLine : Tok::End);
            return;
        }
        const char c = *p;
        if (!is(c, Gap)) break;
        if (const int n = lineEnd(p, end)) {
            if (lineMode) {
                p_ = p;
                t = endToken(Tok::EndOfLine);
                return;
            }
            p += n;
            ++line_;
            lineStart_ = p;
            atLineStart_ = true;
            space = true;
            continue;
        }
        if (const int n = continuation(p, end)) {
            p += n;
            ++line_;
            lineStart_ = p;
            space = true;
            continue;
        }
        if (c == '\\' && p + 1 == end) { // a continuation with no line after it
            ++p;
            space = true;
            continue;
        }
        if (c == '/' && p + 1 < end && p[1] == '/') {
            while (p < end && *p != '\n' && *p != '\r') ++p;
            space = true;
            continue;
        }
        if (c == '/' && p + 1 < end && p[1] == '*') {
            p = blockComment(p);
            space = true;
            continue;
        }
        break;
    }

    t.text = p;
    t.at = {file_, line_, static_cast<std::int32_t>(p - lineStart_) + 1};
    t.startsLine = atLineStart_;
    t.spaceBefore = space;
    t.noExpand = false;
    t.param = -1;
    atLineStart_ = false;
    const char c = *p;
    const char* q = p + 1;
    if (is(c, WordStart)) {
        while (q < end && is(*q, WordPart)) ++q;
        if (q < end && *q == '-') {
            const lexing::WordRead word = lexing::hyphenatedWord(p, q, end);
            t.kind = word.kind;
            q = word.end;
        } else {
            t.kind = wordKind(p, static_cast<std::size_t>(q - p));
        }
    } else if (c == '0' && q < end && (*q == 'x' || *q == 'X')) {
        // Hexadecimal: the whole word, so that a wrong digit is one error.
        ++q;
        while (q < end && is(*q, WordPart)) ++q;
        t.kind = Tok::Number;
    } else if (is(c, Digit) || (c == '.' && q < end && is(*q, Digit))) {
        while (q < end && is(*q, Digit)) ++q;
        if (c != '.' && q < end && *q == '.') ++q;
        while (q < end && is(*q, Digit)) ++q;
        t.kind = Tok::Number;
    } else if (c == '"') {
        p_ = string(t, p);
        return;
    } else if (is(c, lexing::Simple)) {
        const lexing::SimpleToken& s = lexing::SimpleTokens[static_cast<unsigned char>(c)];
        t.kind = s.alone;
        if (s.second != 0 && q < end && *q == s.second) {
            t.kind = s.paired;
            ++q;
        }
    } else {
        t.kind = c == '/' ? Tok::Slash : Tok::Other;
    }
    t.length = static_cast<std::uint32_t>(q - p);
    p_ = q;
}

} // namespace quillmar::bos
