// The text helpers: code page conversion, splitting, the preprocessor entry
// and the small private helpers.
#include "quillmar/ClsCob.h"
#include "quillmar/Codepage.h"

#include <gtest/gtest.h>

namespace quillmar {

// Stands in quillmar itself and not in the unnamed namespace, where it would be another type and
// would not be the class that ClsCob lets at its private helpers.
class ClsCobInspector {
public:
    static std::string TabString(std::int32_t level) { return ClsCob::TabString(level); }
    static void ClearLong(std::int32_t& target) { ClsCob::ClearLong(target); }
};

namespace {

TEST(Codepage, EveryByteSurvivesTheRoundTrip) {
    std::string all;
    // The counter is an int because a one-byte counter could not reach 256 to end the loop.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::string utf8 = cp1252ToUtf8(all);
    EXPECT_EQ(utf8ToCp1252(utf8), all);
}

TEST(Codepage, KnownCharacters) {
    EXPECT_EQ(cp1252ToUtf8("\x80\xE9\x81\x9F"),
              "\xE2\x82\xAC\xC3\xA9\xC2\x81\xC5\xB8"); // euro, e acute, U+0081, Y diaeresis
    // The literal is split because a hex escape takes in as many hex digits as follow, and the
    // letter a is one.
    EXPECT_EQ(utf8ToCp1252("\xE2\x82\xAC"
                           "a"),
              "\x80"
              "a");
    EXPECT_EQ(utf8ToCp1252("\xE4\xB8\xAD"), "?");       // not in the code page
    EXPECT_EQ(utf8ToCp1252("\xF0\x9F\x98\x80!"), "?!"); // four-byte sequence
    EXPECT_EQ(utf8ToCp1252("\xC3"), "?");               // cut short
    EXPECT_EQ(utf8ToCp1252("\xC0\xAF", '#'), "##");     // overlong
}

TEST(CopyBuffer, SplitsAtCrLf) {
    // A CR LF at the end starts no further piece, yet an empty source still gives one empty piece.
    // A lone CR or LF does not split.
    const struct {
        std::string source;
        std::vector<std::string> pieces;
    } cases[] = {
        {"", {""}},
        {"whole", {"whole"}},
        {"a\r\nb", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"\r\n", {""}},
        {"line\r\nx", {"line", "x"}},
        {"a\nb\rc", {"a\nb\rc"}},
    };
    ClsCob cob;
    for (const auto& c : cases) {
        // The old contents show that CopyBuffer replaces what the vector held and does not add to
        // it.
        std::vector<std::string> dest = {"old", "contents"};
        cob.CopyBuffer(c.source, dest);
        EXPECT_EQ(dest, c.pieces) << c.source;
    }
}

struct Recorder : TextTarget {
    std::vector<std::string> texts;
    void setText(const std::string& text) override { texts.push_back(text); }
};

TEST(CompileMacro, ReportsTwiceAndChangesNothing) {
    for (const std::string text : {"", "#include \"x.h\"\r\n// c\r\n/* d */"}) {
        ClsCob cob;
        cob.TxtStr = text;
        Recorder updates;
        EXPECT_EQ(cob.CompileMacro("out.cob", updates), 0);
        // Comparing the whole vector fixes the number of reports and their order as well as their
        // words.
        EXPECT_EQ(updates.texts, (std::vector<std::string>{"Starting the preprocessor...", "Running Preprocessor..."}));
        EXPECT_EQ(cob.TxtStr, text);
    }
}

TEST(PrivateHelpers, TabStringAndClearLong) {
    EXPECT_EQ(ClsCobInspector::TabString(0), "\t");
    // A level gives one TAB more than its number, so 3 gives four, -1 gives none, and lower levels
    // stay empty.
    EXPECT_EQ(ClsCobInspector::TabString(3), "\t\t\t\t");
    EXPECT_EQ(ClsCobInspector::TabString(-1), "");
    EXPECT_EQ(ClsCobInspector::TabString(-5), "");
    std::int32_t value = -42;
    ClsCobInspector::ClearLong(value);
    EXPECT_EQ(value, 0);
}

} // namespace
} // namespace quillmar
