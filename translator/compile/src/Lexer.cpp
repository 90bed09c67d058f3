#include "Lexer.h"

#include "quillmar/AsciiCase.h"
#include "quillmar/Language.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

constexpr std::array<WordKey, 65> KeywordMasks = [] {
    std::array<WordKey, 65> t{};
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

#if defined(__SSE2__)
namespace {

// What the bytes of a window of 64 are, a bit for each (bit i for the byte
// at i), as the tokens read in it need them.
struct Window {
    // A byte that goes on with the token of the byte before: a letter,
    // digit or '_' after one (but a letter or '_' after a digit), or the
    // second byte of a sign of two (==, <=, &&, ...).
    std::uint64_t goesOn;
    std::uint64_t gap;     // blanks, CR and LF
    std::uint64_t lineEnd; // the byte after which a line starts: LF, or a CR with no LF after it
    // A byte that may not follow a token as its bits find it: a '-' or '.'
    // after a letter, digit or '_' (a hyphenated word, a fraction), a
    // letter or '_' after a digit (hexadecimal, a number that a name
    // follows, a name with a digit inside); and bit 0, for the byte after
    // the window (a token is never seen to end at 0).
    std::uint64_t odd;
};

// The window at p: the 64 bytes from p, with the byte before and the one
// after, all in the text.
[[gnu::always_inline]] inline Window windowAt(const char* p) {
    const auto load = [](const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    const auto eq = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    // The bytes from `from` to `from + count - 1`, by a signed comparison
    // after moving `from` to -128.
    const auto in = [](__m128i v, int from, int count) {
        return _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - from))),
                              _mm_set1_epi8(static_cast<char>(-128 + count)));
    };
    const auto bits = [](__m128i v) { return static_cast<std::uint64_t>(_mm_movemask_epi8(v)); };
    std::uint64_t word = 0, named = 0, digit = 0, gap = 0, lineEnd = 0, stop = 0, second = 0;
    for (int i = 0; i < 64; i += 16) {
        const __m128i x = load(p + i), before = load(p + i - 1), after = load(p + i + 1);
        const __m128i letter = _mm_or_si128(in(_mm_or_si128(x, _mm_set1_epi8(0x20)), 'a', 26), eq(x, '_'));
        const __m128i digits = in(x, '0', 10);
        word |= bits(_mm_or_si128(letter, digits)) << i;
        named |= bits(letter) << i;
        digit |= bits(digits) << i;
        // ' ', and \t \n \v \f \r.
        gap |= bits(_mm_or_si128(eq(x, ' '), in(x, '\t', 5))) << i;
        lineEnd |= bits(_mm_or_si128(eq(x, '\n'), _mm_andnot_si128(eq(after, '\n'), eq(x, '\r')))) << i;
        stop |= bits(_mm_or_si128(eq(x, '-'), eq(x, '.'))) << i;
        // '=' after one of < = > !, and | & ^ doubled.
        const __m128i afterCompare = _mm_and_si128(eq(x, '='), _mm_or_si128(in(before, '<', 3), eq(before, '!')));
        const __m128i doubled =
            _mm_and_si128(_mm_cmpeq_epi8(x, before), _mm_or_si128(_mm_or_si128(eq(x, '|'), eq(x, '&')), eq(x, '^')));
        second |= bits(_mm_or_si128(afterCompare, doubled)) << i;
    }
    // A sign's second byte at the window's start would be the end of the
    // token before it, which was read whole.
    second &= ~std::uint64_t{1};
    const std::uint64_t afterWord = word << 1, afterDigit = digit << 1;
    const std::uint64_t nameAfterDigit = named & afterDigit;
    // Bit 0 stands for the byte after the window, where no token is seen to
    // end.
    return {(word & afterWord & ~nameAfterDigit) | second, gap, lineEnd, (stop & afterWord) | nameAfterDigit | 1};
}

static_assert(offsetof(SourcePoint, column) == offsetof(SourcePoint, line) + 4 &&
                  std::endian::native == std::endian::little,
              "a token's line and column are written as one number");

// The bits set in x, for the few places that count many line ends at once
// (no instruction for it is sure to be there).
inline unsigned countBits(std::uint64_t x) {
    x -= (x >> 1) & 0x5555555555555555;
    x = (x & 0x3333333333333333) + ((x >> 2) & 0x3333333333333333);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0F;
    return static_cast<unsigned>((x * 0x0101010101010101) >> 56);
}

// By a token's first byte, what it is as a token of one byte and of more
// (a name, a number, a sign), and the longest it is as the bits of a
// window find it: 0 for a byte whose token they do not settle, 1 or 2 for
// a sign (a longer run of signs that pair, such as `===`, is read apart).
struct FastToken {
    std::array<Tok, 2> kinds{Tok::End, Tok::End};
    std::uint8_t longest = 0;
};
constexpr std::array<FastToken, 256> FastTokens = [] {
    std::array<FastToken, 256> t{};
    for (std::size_t c = 0; c < 256; ++c) {
        const std::uint8_t cls = lexing::Classes[c];
        if (cls & WordStart)
            t[c] = {{Tok::Identifier, Tok::Identifier}, 64};
        else if (cls & Digit)
            t[c] = {{Tok::Number, Tok::Number}, 64};
        else if (cls & lexing::Simple)
            t[c] = {{lexing::SimpleTokens[c].alone, lexing::SimpleTokens[c].paired},
                    static_cast<std::uint8_t>(lexing::SimpleTokens[c].second != 0 ? 2 : 1)};
    }
    return t;
}();

} // namespace
#endif

std::size_t Lexer::read(Token* out, std::size_t room, std::uint32_t seq) {
    using namespace lexing;
    // The place in locals, which the tokens written cannot change.
    const char* p = p_;
    const char* lineStart = lineStart_;
    std::int32_t line = line_;
    bool atLineStart = atLineStart_, space = spaceAhead_;
    const char* const end = end_;
    const std::uint32_t file = file_;
    Token* t = out;
#if defined(__SSE2__)
    // Where the text allows, the tokens of a window of 64 bytes are found
    // from the window's bits, with no loop over blanks or a word's bytes and
    // no branch on what a token is: a token starts at each byte that is no
    // gap and does not go on with the one before; its length is the run
    // that goes on; its line and column are those of the line ends before
    // it. A token the bits do not settle (a string, a comment, a hyphenated
    // word, a fraction, anything unusual) is read by common() where it
    // stands, or stops the reading, and a new window starts after it; a
    // token that runs past the window's end starts the next. A window gives
    // 64 tokens at most, and reads 16 bytes past its end at most.
    // A window reads the byte before it: the text's first token is read
    // apart.
    if (p == begin_ && room > 64) {
        if (!common<true>(p, lineStart, line, atLineStart, stop_, end, file, *t, false, space)) goto done;
        t->seq = seq++;
        ++t;
        space = false;
    }
    while (static_cast<std::size_t>(t - out) + 64 <= room && end - p >= 80 && p > begin_) {
        const char* const base = p;
        const Window w = windowAt(base);
        std::uint64_t starts = ~w.gap & ~w.goesOn;
        const std::uint64_t spaced = (w.gap << 1) | std::uint64_t{space};
        // Line by line: the tokens before the next line end, which share
        // their line and its start, then the line end.
        std::uint64_t lineEnds = w.lineEnd;
        for (;;) {
            const std::uint64_t before = (lineEnds & (0 - lineEnds)) - 1; // all where there is none
            std::uint64_t onLine = starts & before;
            starts &= ~before;
            // The line and the column of the window's first byte, as the
            // two numbers of a token's place lie side by side.
            const std::uint64_t place = static_cast<std::uint32_t>(line) |
                                        std::uint64_t{static_cast<std::uint32_t>(base - lineStart) + 1} << 32;
            while (onLine != 0) {
                const auto pos = static_cast<unsigned>(std::countr_zero(onLine));
                onLine &= onLine - 1;
                const char* const q = base + pos;
                const FastToken& fast = FastTokens[static_cast<unsigned char>(*q)];
                const auto length = static_cast<unsigned>(std::countr_zero(~((w.goesOn >> pos) | 1)));
                const unsigned after = pos + length;
                Tok kind;
                unsigned bytes = length;
                if ((((w.odd >> (after & 63)) & 1) | unsigned{length > fast.longest}) != 0) [[unlikely]] {
                    // A word before a '-': a hyphenated reserved word, or
                    // the word alone; the starts of its parts are no tokens.
                    bool read = false;
                    if (after < 64 && fast.kinds[0] == Tok::Identifier && q[length] == '-') {
                        const WordRead word = hyphenatedWord(q, q + length, end);
                        kind = word.kind;
                        bytes = static_cast<unsigned>(word.end - q);
                        read = pos + bytes < 64;
                        onLine &= ~std::uint64_t{0} << ((pos + bytes) & 63);
                    }
                    if (!read) {
                        p = q;
                        space = ((spaced >> pos) & 1) != 0;
                        // Whole in the next window, or read here.
                        if (after >= 64 && pos != 0 && fast.longest != 0) goto nextWindow;
                        if (!common<true>(p, lineStart, line, atLineStart, stop_, end, file, *t, false, space))
                            goto done;
                        t->seq = seq++;
                        ++t;
                        space = false;
                        goto nextWindow;
                    }
                } else {
                    // Any token's bytes are looked up as a reserved word (none
                    // is made of digits or signs), and the kind picked by
                    // masks.
                    const KeywordMatch match = keywordMatch(bytesAt(q), KeywordMasks[length]);
                    const auto reserved = static_cast<std::uint8_t>(static_cast<std::uint8_t>(match.slot->kind) &
                                                                    (0u - unsigned{match.same}));
                    const auto plain = static_cast<std::uint8_t>(fast.kinds[length > 1]);
                    kind = static_cast<Tok>(reserved | (plain & (0u - unsigned{reserved == 0})));
                }
                Token& o = *t++;
                o.text = q;
                const std::uint64_t at = place + (std::uint64_t{pos} << 32);
                std::memcpy(reinterpret_cast<char*>(&o.at) + offsetof(SourcePoint, line), &at, sizeof at);
                o.seq = seq++;
                o.spaceBefore = ((spaced >> pos) & 1) != 0;
                o.kind = kind;
                o.length = bytes;
                p = q + bytes;
            }
            if (lineEnds == 0) break;
            ++line;
            lineStart = base + std::countr_zero(lineEnds) + 1;
            atLineStart = true;
            lineEnds &= lineEnds - 1;
        }
        // Blanks and line ends from the last token to the window's end.
        p = base + 64;
        space = true;
    nextWindow:;
    }
    // Out of room for a window: the rest at the next call, in windows too.
    if (static_cast<std::size_t>(t - out) + 64 > room && t != out) goto done;
#endif
    {
        // Every token takes a byte at least, so that the tokens that start in
        // the bytes left of the room fit: one test for the room and the guard.
        const auto rest = static_cast<std::size_t>(out + room - t);
        const std::size_t left = p < stop_ ? static_cast<std::size_t>(stop_ - p) : 0;
        const char* const stop = left > rest ? p + rest : stop_;
        for (;; ++t, ++seq, space = false) {
            if (!common<true>(p, lineStart, line, atLineStart, stop, end, file, *t, false, space)) break;
            t->seq = seq;
        }
    }
#if defined(__SSE2__)
done:
#endif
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
