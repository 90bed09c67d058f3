/*
 * Carries the server's messages and positions between the editor's form and the translator's.
 * MessageReader takes one frame at a time from the stream, and frame builds the answering one;
 * uriToPath and pathToUri convert file names. The column functions all step through a line by
 * sequenceLength, so they agree on what one character is, even in broken UTF-8, and a position
 * converted one way and back lands on the same character.
 */
#include "Protocol.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace quillmar::lsp {
namespace {

// Gives -1 for anything but a hex digit, which uriToPath uses to tell a real escape from a stray
// percent sign.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The length of the UTF-8 sequence a lead byte starts (1 for a stray byte,
// which the translator's conversion also reads as one character).
std::size_t sequenceLength(unsigned char lead) {
    // F8 and above fail this test and get 1 from the next line. Continuation bytes (80 to BF) and
    // C0 and C1, which start no valid sequence, fall through to 1 at the end.
    if (lead >= 0xF0 && lead < 0xF8) return 4;
    if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC2) return 2;
    return 1;
}

// The prefix must be given in lower case: just the text's characters are lowered before the
// comparison.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

} // namespace

std::optional<std::string> MessageReader::next() {
    std::optional<std::size_t> length;
    std::string line;
    for (;;) {
        const int c = std::fgetc(in_);
        if (c == EOF) return std::nullopt;
        if (c != '\n') {
            // Keeps the first 1024 bytes of a header line and drops the rest, so an endless line
            // cannot grow the string.
            if (line.size() < 1024) line.push_back(static_cast<char>(c));
            continue;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) {
            // A blank line ends the header once a length is known; before that it is skipped.
            if (length) break;
            continue; // blank lines between frames
        }
        constexpr std::string_view Key = "content-length:";
        if (startsWithIgnoringCase(line, Key)) {
            char* end = nullptr;
            const unsigned long long n = std::strtoull(line.c_str() + Key.size(), &end, 10);
            // If strtoull moved nothing there was no number, and the line counts as no length at
            // all.
            if (end != line.c_str() + Key.size()) length = static_cast<std::size_t>(n);
        }
        line.clear();
    }
    std::string body;
    // A body over the limit is still read, into chunk, so that the stream stands at the next frame
    // afterwards.
    const bool keep = *length <= MaxMessageBytes;
    if (keep) body.resize(*length);
    char chunk[65536];
    for (std::size_t done = 0; done < *length;) {
        const std::size_t want = std::min(sizeof chunk, *length - done);
        const std::size_t got = std::fread(keep ? body.data() + done : chunk, 1, want, in_);
        // The input ended inside the body: the part already read is dropped.
        if (got == 0) return std::nullopt;
        done += got;
    }
    if (!keep) body.clear();
    return body;
}

std::string frame(std::string_view body) {
    std::string out = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    out.append(body);
    return out;
}

std::optional<std::string> uriToPath(std::string_view uri) {
    constexpr std::string_view Scheme = "file://";
    if (!startsWithIgnoringCase(uri, Scheme)) return std::nullopt;
    uri.remove_prefix(Scheme.size());
    // file://host/path: only the local host is a path here.
    if (!uri.empty() && uri.front() != '/') {
        const std::size_t slash = uri.find('/');
        if (uri.substr(0, slash) != "localhost") return std::nullopt;
        uri.remove_prefix(slash == std::string_view::npos ? uri.size() : slash);
    }
    std::string path;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        // Both digits must be there and be hex, otherwise the percent sign is kept as it is. For
        // %3A the byte is 3 * 16 + 10 = 58, a colon.
        if (uri[i] == '%' && i + 2 < uri.size() && hexValue(uri[i + 1]) >= 0 && hexValue(uri[i + 2]) >= 0) {
            path.push_back(static_cast<char>(hexValue(uri[i + 1]) * 16 + hexValue(uri[i + 2])));
            i += 2;
        } else
            path.push_back(uri[i]);
    }
    // file:///C:/x on Windows
    if (path.size() >= 3 && path[0] == '/' && std::isalpha(static_cast<unsigned char>(path[1])) && path[2] == ':')
        path.erase(0, 1);
    return path;
}

std::string pathToUri(std::string_view path) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    if (path.empty() || path.front() != '/') uri.push_back('/');
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~' || c == ':') {
            uri.push_back(ch);
        } else {
            uri.push_back('%');
            uri.push_back(Hex[c >> 4]);
            uri.push_back(Hex[c & 15]);
        }
    }
    return uri;
}

// A four-byte character counts as two units. A column past the line's end adds the excess: on
// "ab", column 5 gives 2 units for the text and 2 more, so 4.
int utf16Column(std::string_view utf8Line, int column) {
    int units = 0, c = 1;
    for (std::size_t i = 0; c < column && i < utf8Line.size(); ++c) {
        const std::size_t n = sequenceLength(static_cast<unsigned char>(utf8Line[i]));
        units += n == 4 ? 2 : 1;
        i += n;
    }
    return units + std::max(0, column - c);
}

// A position between the two units of one character moves behind that character, as the loop runs
// until units reaches utf16.
int translatorColumn(std::string_view utf8Line, int utf16) {
    int column = 1, units = 0;
    for (std::size_t i = 0; i < utf8Line.size() && units < utf16; ++column) {
        const std::size_t n = sequenceLength(static_cast<unsigned char>(utf8Line[i]));
        units += n == 4 ? 2 : 1;
        i += n;
    }
    return column + std::max(0, utf16 - units);
}

} // namespace quillmar::lsp

namespace quillmar::lsp {

int utf16Length(std::string_view utf8) {
    int units = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t n = sequenceLength(static_cast<unsigned char>(utf8[i]));
        units += n == 4 ? 2 : 1;
        i += n;
    }
    return units;
}

std::size_t byteOfColumn(std::string_view utf8Line, int column) {
    std::size_t byte = 0;
    for (int c = 1; c < column && byte < utf8Line.size(); ++c)
        byte += sequenceLength(static_cast<unsigned char>(utf8Line[byte]));
    // A sequence cut off at the line's end makes the last step overshoot, hence the bound.
    return std::min(byte, utf8Line.size());
}

} // namespace quillmar::lsp
