/*
 * Converts text between Windows-1252 and UTF-8 and makes either fit to show in a message. Every
 * conversion goes through a code point: toCodePoint and appendUtf8 lead from bytes to UTF-8,
 * decodeUtf8 and toByte lead back. Malformed UTF-8 is reported as length 0 inside and treated as
 * one byte by the public functions, so that loops over a text keep moving forward.
 */
#include "quillmar/Codepage.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace quillmar {
namespace {

// Code points of bytes 0x80 to 0x9F; the undefined five map to themselves.
constexpr std::array<char32_t, 32> HighControls = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                   0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                   0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                   0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Outside 0x80 to 0x9F a byte is its own code point: 0xE9 stays 0xE9, while 0x80 becomes 0x20AC.
char32_t toCodePoint(unsigned char byte) {
    return byte >= 0x80 && byte < 0xA0 ? HighControls[byte - 0x80] : char32_t{byte};
}

// Three bytes are enough, as the code points passed in come from toCodePoint and stay below
// 0x10000. 0x20AC becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The inverse of toCodePoint, with -1 for a code point that has no byte. The undefined five are
// found in the table too, so 0x81 survives a round trip.
int toByte(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
    for (std::size_t i = 0; i < HighControls.size(); ++i)
        if (HighControls[i] == cp) return static_cast<int>(0x80 + i);
    return -1;
}

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when it
// is malformed (the caller then replaces one byte).
std::size_t decodeUtf8(std::string_view text, std::size_t i, char32_t& cp) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    // The smallest code point that needs this many bytes. It exposes overlong forms: C0 80 decodes
    // to 0, which is below 0x80, and is refused.
    char32_t min = 0;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1F;
        min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0F;
        min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07;
        min = 0x10000;
    } else
        return 0;
    // A sequence cut off by the end of the text is malformed; this also keeps the loop below from
    // reading past it.
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (next & 0x3F);
    }
    // Surrogates and values above 0x10FFFF are no characters, even when their bytes are well
    // formed.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

} // namespace

char16_t cp1252CodePoint(unsigned char byte) { return static_cast<char16_t>(toCodePoint(byte)); }

std::string cp1252ToUtf8(std::string_view cp1252) {
    std::string out;
    // Room for some bytes growing to two or three; a text that needs more simply makes the string
    // grow.
    out.reserve(cp1252.size() + cp1252.size() / 8);
    for (char c : cp1252) appendUtf8(out, toCodePoint(static_cast<unsigned char>(c)));
    return out;
}

// A valid character without a byte gives one `replacement` however long it is, while malformed
// input gives one for each byte skipped.
std::string utf8ToCp1252(std::string_view utf8, char replacement) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0, length = 0; i < utf8.size(); i += length) {
        const int byte = cp1252ByteAt(utf8, i, length);
        out += byte < 0 ? replacement : static_cast<char>(byte);
    }
    return out;
}

// `at` must lie inside the text. -1 stands for both malformed and unmappable input, and `length`
// is at least 1 either way, so a caller can step on by it.
int cp1252ByteAt(std::string_view utf8, std::size_t at, std::size_t& length) {
    char32_t cp = 0;
    length = decodeUtf8(utf8, at, cp);
    if (length == 0) {
        length = 1;
        return -1;
    }
    return toByte(cp);
}

namespace {

void appendHexEscape(std::string& text, unsigned char u) {
    static constexpr char Hex[] = "0123456789abcdef";
    text += "\\x";
    text += Hex[u >> 4];
    text += Hex[u & 0xF];
}

bool isControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }

} // namespace

// `limit` counts bytes of the input, so the result can be longer through escapes and UTF-8. Quotes
// and backslashes are escaped so that an escape can be told from the same characters in the text.
std::string messageText(std::string_view cp1252, std::size_t limit) {
    std::string text;
    for (const char c : cp1252.substr(0, limit)) {
        const auto u = static_cast<unsigned char>(c);
        // Tested on the code point, not the byte: 0x80 is shown as the euro sign, while the
        // undefined 0x81 comes out as \x81.
        if (isControl(toCodePoint(u))) {
            appendHexEscape(text, u);
        } else if (c == '"' || c == '\\') {
            text += '\\';
            text += c;
        } else {
            appendUtf8(text, toCodePoint(u));
        }
    }
    if (cp1252.size() > limit) text += "...";
    return text;
}

std::string messageTextUtf8(std::string_view utf8, std::size_t limit) {
    std::string text;
    // The cut is made in bytes and may split a character; the bytes left of it then fail to decode
    // and appear as hex escapes. Quotes and backslashes pass unescaped here, unlike in
    // messageText.
    const std::string_view shown = utf8.substr(0, limit);
    for (std::size_t i = 0; i < shown.size();) {
        char32_t cp = 0;
        const std::size_t length = decodeUtf8(shown, i, cp);
        if (length == 0 || isControl(cp)) {
            // Control characters lie below 0xA0, so their code point fits the escape.
            appendHexEscape(text, static_cast<unsigned char>(length == 0 ? shown[i] : cp));
            i += length == 0 ? 1 : length;
            continue;
        }
        text.append(shown.substr(i, length));
        i += length;
    }
    if (utf8.size() > limit) text += "...";
    return text;
}

std::size_t utf8CharacterLength(std::string_view utf8, std::size_t at) {
    char32_t cp = 0;
    // At least 1, so that a caller walking the text by this length gets past a malformed byte.
    return std::max<std::size_t>(decodeUtf8(utf8, at, cp), 1);
}

} // namespace quillmar
