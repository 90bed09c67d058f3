#include "Utf8Source.h"

#include "quillmar/Codepage.h"

#include <cstdio>

namespace quillmar::bos {

namespace {

// A malformed byte stands alone; a character of more than one byte is whole.
std::string lacking(std::string_view character) {
    char hex[16];
    if (character.size() == 1) {
        std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(character[0]));
        return std::string("malformed UTF-8: the byte ").append(hex).append(" is no character");
    }
    // The code point, for a character the terminal may not show.
    auto cp = static_cast<char32_t>(static_cast<unsigned char>(character[0]) & (0xFFu >> (character.size() + 1)));
    for (std::size_t i = 1; i < character.size(); ++i)
        cp = (cp << 6) | (static_cast<unsigned char>(character[i]) & 0x3Fu);
    std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(cp));
    return std::string("'").append(character).append("' (").append(hex).append(
        ") is not in Windows-1252, in which the file keeps its names");
}

} // namespace

std::string cp1252Source(std::string_view utf8, const SourceError& error) {
    enum class In { Code, LineComment, BlockComment, String } in = In::Code;
    std::string out;
    out.reserve(utf8.size());
    std::int32_t line = 1;
    std::size_t lineStart = 0; // in `out`
    for (std::size_t i = 0, length = 0; i < utf8.size(); i += length) {
        const char c = utf8[i];
        const char next = i + 1 < utf8.size() ? utf8[i + 1] : '\0';
        const int byte = cp1252ByteAt(utf8, i, length);
        // LF, CR LF or a lone CR, as the lexer ends its lines.
        const bool lineEnds = c == '\n' || (c == '\r' && next != '\n');
        if (byte < 0 && in != In::LineComment && in != In::BlockComment)
            error(line, static_cast<std::int32_t>(out.size() - lineStart) + 1, lacking(utf8.substr(i, length)));
        out += byte < 0 ? '?' : static_cast<char>(byte);
        // The lexer's view of comments and strings, as far as they matter
        // here.
        switch (in) {
        case In::Code:
            if (c == '"') in = In::String;
            if (c == '/' && next == '/') in = In::LineComment;
            if (c == '/' && next == '*') {
                in = In::BlockComment;
                out += '*';
                ++i; // the '*' cannot close the comment it opens
            }
            break;
        case In::LineComment:
            if (c == '\n' || c == '\r') in = In::Code;
            break;
        case In::BlockComment:
            if (c == '*' && next == '/') {
                in = In::Code;
                out += '/';
                ++i;
            }
            break;
        case In::String:
            if (c == '"' || c == '\n' || c == '\r') in = In::Code;
            break;
        }
        if (lineEnds) {
            ++line;
            lineStart = out.size();
        }
    }
    return out;
}

} // namespace quillmar::bos
