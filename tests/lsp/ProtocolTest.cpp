// The wire: frames, file URIs and the two ways of counting columns.
#include "Protocol.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace quillmar::lsp {
namespace {

// The messages a reader gives for a stream's bytes, "<end>" for its end.
std::vector<std::string> read(const std::string& bytes) {
    std::FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    MessageReader reader(f);
    std::vector<std::string> out;
    for (;;) {
        const std::optional<std::string> m = reader.next();
        out.push_back(m ? *m : "<end>");
        if (!m) break;
    }
    std::fclose(f);
    return out;
}

TEST(LspProtocol, FramesAreReadByTheirLength) {
    EXPECT_EQ(read(frame("{}") + frame("[1,2]")), (std::vector<std::string>{"{}", "[1,2]", "<end>"}));
    // Other headers, any letter case, a bare LF, a body holding CR LF.
    EXPECT_EQ(read("content-type: application/vscode-jsonrpc\r\nCONTENT-LENGTH: 4\n\r\n{\r\n}"),
              (std::vector<std::string>{"{\r\n}", "<end>"}));
    // Junk before a header is passed over; a body cut short is the end.
    EXPECT_EQ(read("garbage\r\n\r\nContent-Length: 2\r\n\r\n{}Content-Length: 10\r\n\r\n{\"a\""),
              (std::vector<std::string>{"{}", "<end>"}));
    EXPECT_EQ(read("Content-Length: x\r\n\r\n"), (std::vector<std::string>{"<end>"}));
    EXPECT_EQ(frame("{\"é\":1}"), "Content-Length: 8\r\n\r\n{\"é\":1}");
}

TEST(LspProtocol, ABodyBeyondTheLimitIsReadPastAndEmpty) {
    const std::string huge(MaxMessageBytes + 1, ' ');
    EXPECT_EQ(read(frame(huge) + frame("{}")), (std::vector<std::string>{"", "{}", "<end>"}));
}

TEST(LspProtocol, FileUrisAndPaths) {
    const struct {
        const char* uri;
        std::optional<std::string> path;
    } cases[] = {
        {"file:///home/me/unit.bos", "/home/me/unit.bos"},
        {"file:///home/me/My%20Units/a%2Bb.bos", "/home/me/My Units/a+b.bos"},
        {"FILE://localhost/x.bos", "/x.bos"},
        {"file:///C:/Units/arm.bos", "C:/Units/arm.bos"},
        {"file:///bad%zzescape", "/bad%zzescape"},
        {"file://server/share/x.bos", std::nullopt},
        {"untitled:Untitled-1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(uriToPath(c.uri), c.path) << c.uri;
    EXPECT_EQ(pathToUri("/home/me/My Units/a+b.bos"), "file:///home/me/My%20Units/a%2Bb.bos");
    EXPECT_EQ(pathToUri("C:/Units/arm.bos"), "file:///C:/Units/arm.bos");
    for (const char* path : {"/data/ü ß/x#1.bos", "/a/%41"}) EXPECT_EQ(uriToPath(pathToUri(path)), path);
}

TEST(LspProtocol, ColumnsInCharactersAndInUtf16Units) {
    // "a", "é" (2 bytes, 1 unit), "😀" (4 bytes, 2 units), "b".
    const std::string line = "a\xC3\xA9\xF0\x9F\x98\x80"
                             "b";
    const struct {
        int column, utf16;
        std::size_t byte;
    } cases[] = {{1, 0, 0}, {2, 1, 1}, {3, 2, 3}, {4, 4, 7}, {5, 5, 8}, {7, 7, 8}};
    for (const auto& c : cases) {
        EXPECT_EQ(utf16Column(line, c.column), c.utf16) << c.column;
        EXPECT_EQ(translatorColumn(line, c.utf16), c.column) << c.column;
        EXPECT_EQ(byteOfColumn(line, c.column), c.byte) << c.column;
    }
    // Inside a surrogate pair: the character it belongs to ends there.
    EXPECT_EQ(translatorColumn(line, 3), 4);
}

} // namespace
} // namespace quillmar::lsp
