#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmar {

// The translated text is kept in Windows-1252, byte for byte as the names
// stand in the COB file. These two convert it for places that speak UTF-8.

// Every byte maps to one code point; the five bytes Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of the
// same value, so the round trip through toCp1252 is lossless.
std::string cp1252ToUtf8(std::string_view cp1252);

// The code point of one Windows-1252 byte, as cp1252ToUtf8 maps it; every
// one lies in the Basic Multilingual Plane. For places that build UTF-16.
char16_t cp1252CodePoint(unsigned char byte);

// Characters Windows-1252 lacks, and malformed UTF-8 sequences, become
// `replacement`.
std::string utf8ToCp1252(std::string_view utf8, char replacement = '?');

// The Windows-1252 byte of the one character at `at` of UTF-8 text, and in
// `length` its bytes; -1 when Windows-1252 lacks it, or when it is
// malformed (`length` 1).
int cp1252ByteAt(std::string_view utf8, std::size_t at, std::size_t& length);

// Windows-1252 bytes from a file as a message may show them: UTF-8, with
// control characters, quotes and backslashes escaped (\x0a, \", \\), and at
// most `limit` bytes followed by "..." when there are more.
std::string messageText(std::string_view cp1252, std::size_t limit = 60);

// The same for UTF-8 text such as a file name: control characters (also
// C1) and malformed bytes escaped as \xNN; quotes and backslashes, which
// paths hold, stay as they are.
std::string messageTextUtf8(std::string_view utf8, std::size_t limit = 1024);

// The bytes of the one character at `at` of UTF-8 text: its sequence, or
// one malformed byte. For walking a text character by character.
std::size_t utf8CharacterLength(std::string_view utf8, std::size_t at);

} // namespace quillmar
