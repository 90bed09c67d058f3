#pragma once

// The wire of the Language Server Protocol: messages framed by a
// Content-Length header, file URIs, and positions counted in UTF-16 code
// units as editors count them.

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace quillmar::lsp {

// The most a message may hold; a larger one is read past and dropped, so
// that a client's mistake cannot take the server's memory.
inline constexpr std::size_t MaxMessageBytes = std::size_t{64} << 20;

// Reads framed messages from a stream.
class MessageReader {
public:
    explicit MessageReader(std::FILE* in) : in_(in) {}
    // The next message's body; nullopt at the end of the input. Lines
    // before a Content-Length header are passed over; a body larger than
    // MaxMessageBytes is read past and given as empty.
    std::optional<std::string> next();

private:
    std::FILE* in_;
};

// One frame for a body: the header and the body.
std::string frame(std::string_view body);

// The path of a file:// URI, percent-decoding applied; nullopt for other
// schemes.
std::optional<std::string> uriToPath(std::string_view uri);
std::string pathToUri(std::string_view path);

// A line's column as the translator counts it (from 1, one per character)
// and as an editor does (from 0, UTF-16 code units), for a UTF-8 line.
int utf16Column(std::string_view utf8Line, int column);
int translatorColumn(std::string_view utf8Line, int utf16);
// A UTF-8 text's length in UTF-16 code units.
int utf16Length(std::string_view utf8);
// Where a translator's column starts in a UTF-8 line, in bytes (at most the
// line's length).
std::size_t byteOfColumn(std::string_view utf8Line, int column);

} // namespace quillmar::lsp
