#include "Lexer.h"

#include "quillmar/AsciiCase.h"
#include "quillmar/Language.h"

#include <algorithm>
#include <array>
#include <bit>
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

// A word's key (see lexing::WordKey) as loading its bytes gives it.
constexpr lexing::WordKey keyOf(std::string_view bytes) {
    lexing::WordKey key;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i]));
        const std::size_t shift = 8 * (std::endian::native == std::endian::little ? i % 8 : 7 - i % 8);
        (i < 8 ? key.low : key.high) |= byte << shift;
    }
    return key;
}

} // namespace

namespace lexing {

constexpr std::array<WordKey, 17> KeywordMasks = [] {
    std::array<WordKey, 17> t{};
    for (std::size_t n = 0; n < 16; ++n)
        t[n] = keyOf(std::string_view("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", n));
    return t;
}();

constexpr std::array<KeywordSlot, std::size_t{1} << KeywordSlotBits> KeywordSlots = [] {
    std::array<KeywordSlot, std::size_t{1} << KeywordSlotBits> t{};
    for (const Keyword& k : Keywords) {
        char lowered[16] = {};
        for (std::size_t j = 0; j < k.word.size(); ++j) lowered[j] = asciiLower(k.word[j]);
        const WordKey key = keyOf(std::string_view(lowered, k.word.size()));
        t[keywordSlot(key)] = {key, k.kind};
    }
    return t;
}();

} // namespace lexing

namespace {

static_assert(
    [] {
        std::size_t filled = 0;
        for (const lexing::KeywordSlot& s : lexing::KeywordSlots) filled += s.kind != Tok::Identifier;
        return filled == std::size(Keywords);
    }(),
    "each reserved word has a slot of its own");
static_assert(
    [] {
        for (const Keyword& k : Keywords)
            if (k.word.size() < 2 || k.word.size() > 15) return false;
        return true;
    }(),
    "keywords are of 2 to 15 bytes, compared in 16");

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

// By the first letter of the hyphenated keywords: a bit for each length of
// their part before the first '-', so that `a-b` between names is passed
// over at once.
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

// The hyphenated keywords by first letter, the longest first: each with the
// 0x20 bits that lower its letters (and leave its '-' as it is, which a CR
// would become) and its key.
struct Hyphenated {
    lexing::WordKey lowering, key;
    std::uint8_t length = 0;
    Tok kind = Tok::Identifier;
};
constexpr std::size_t HyphenatedAlike = 4;
struct HyphenatedOfLetter {
    std::array<Hyphenated, HyphenatedAlike> words{};
    std::size_t count = 0;
};

constexpr std::array<HyphenatedOfLetter, 26> HyphenatedByLetter = [] {
    std::array<HyphenatedOfLetter, 26> t{};
    for (const Keyword& k : Keywords) {
        if (k.word.find('-') == std::string_view::npos) continue;
        char lowered[16] = {}, lowering[16] = {};
        for (std::size_t j = 0; j < k.word.size(); ++j) {
            lowered[j] = asciiLower(k.word[j]);
            lowering[j] = k.word[j] == '-' ? '\0' : ' ';
        }
        HyphenatedOfLetter& of = t[static_cast<std::size_t>(lowered[0] - 'a')];
        Hyphenated word{keyOf(std::string_view(lowering, k.word.size())),
                        keyOf(std::string_view(lowered, k.word.size())), static_cast<std::uint8_t>(k.word.size()),
                        k.kind};
        // In order of length, the longest first.
        std::size_t at = of.count++;
        for (; at > 0 && of.words[at - 1].length < word.length; --at) of.words[at] = of.words[at - 1];
        of.words[at] = word;
    }
    return t;
}();
static_assert(
    [] {
        std::size_t hyphenated = 0;
        for (const Keyword& k : Keywords) {
            if (k.word.find('-') == std::string_view::npos) continue;
            ++hyphenated;
            // At most three parts after the first, each starting with a
            // letter, as the parts a text is read in.
            if (std::count(k.word.begin(), k.word.end(), '-') > 3) return false;
            for (std::size_t j = 0; j < k.word.size(); ++j)
                if (k.word[j] == '-' && (j + 1 == k.word.size() ||
                                         !(lexing::Classes[static_cast<unsigned char>(k.word[j + 1])] & WordStart)))
                    return false;
        }
        std::size_t listed = 0;
        for (const HyphenatedOfLetter& of : HyphenatedByLetter) listed += of.count;
        return listed == hyphenated;
    }(),
    "every hyphenated keyword has its place among those of its first letter");

} // namespace

namespace lexing {

WordRead hyphenatedWord(const char* p, const char* q, const char* end) {
    const auto length = static_cast<std::size_t>(q - p);
    // The word's first 16 bytes, which hold any reserved word it begins with.
    lexing::WordKey bytes;
    if (end - p >= 16) [[likely]] {
        bytes = lexing::bytesAt(p);
    } else {
        char copy[16] = {};
        std::memcpy(copy, p, static_cast<std::size_t>(end - p));
        bytes = lexing::bytesAt(copy);
    }
    // A hyphenated keyword (static-var, wait-for-turn, x-axis) is one word,
    // the longest that is one, where the text's parts are its parts: its
    // bytes, and no letter, digit or '_' after them. Otherwise `a-b` is a
    // minus between names.
    if (marked(HyphenHeads, *p, length)) {
        const HyphenatedOfLetter& of = HyphenatedByLetter[static_cast<std::size_t>(asciiLower(*p) - 'a')];
        for (std::size_t i = 0; i < of.count; ++i) {
            const Hyphenated& k = of.words[i];
            const lexing::WordKey& mask = lexing::KeywordMasks[k.length];
            if (end - p < k.length || (end - p > k.length && is(p[k.length], WordPart))) continue;
            if (((bytes.low | k.lowering.low) & mask.low) == k.key.low &&
                ((bytes.high | k.lowering.high) & mask.high) == k.key.high)
                return {k.kind, p + k.length};
        }
    }
    return {keywordIn(bytes, length), q};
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

std::size_t Lexer::read(Token* out, std::size_t room, std::uint32_t seq) {
    // The place in locals, which the tokens written cannot change.
    const char* p = p_;
    const char* lineStart = lineStart_;
    std::int32_t line = line_;
    bool atLineStart = atLineStart_, space = spaceAhead_;
    // Every token takes a byte at least, so that the tokens that start in
    // the next `room` bytes fit: one test for the room and the guard.
    const std::size_t left = p < stop_ ? static_cast<std::size_t>(stop_ - p) : 0;
    const char* const stop = left > room ? p + room : stop_;
    const char* const end = end_;
    const std::uint32_t file = file_;
    Token* t = out;
    for (;; ++t, ++seq, space = false) {
        if (!common<true>(p, lineStart, line, atLineStart, stop, end, file, *t, false, space)) break;
        t->seq = seq;
    }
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
    out->seq = seq;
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
            t.kind = lexing::keywordOf(p, static_cast<std::size_t>(q - p), end);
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
