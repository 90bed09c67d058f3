// The file as a whole: the header, the tables and the names in the standard
// layout, the version, and the same bytes for the same source.
#include "CompileHelpers.h"
#include "RandomUnit.h"

#include "quillmar/CobView.h"

#include <gtest/gtest.h>

namespace quillmar::test {
namespace {

using namespace word;

std::int32_t headerWord(const std::string& image, int i) { return ImageReader::load(image.data() + 4 * i); }

TEST(Unit, LaysOutTheStandardFile) {
    const Compiled c =
        compile("piece Base, TURRET;\nstatic-var a, b, c;\nCreate() { show base; }\nKilled(severity, corpsetype) {}\n");
    ASSERT_TRUE(c.result.ok);
    const std::string& image = c.result.image;
    // Code: Create 5 words, Killed 5 words; then 2 + 2 + 2 table words, then
    // the names "Create\0Killed\0Base\0TURRET\0".
    const std::string names = std::string("Create\0Killed\0Base\0TURRET\0", 26);
    ASSERT_EQ(image.size(), 44u + 4 * 10 + 4 * 6 + names.size());
    const std::int32_t expected[11] = {4, 2, 2, 10, 3, 0, 84, 92, 100, 44, 108};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(headerWord(image, i), expected[i]) << "header word " << i;
    EXPECT_EQ(image.substr(108), names);
    EXPECT_EQ(headerWord(image, 21), 0);        // Create starts at word 0
    EXPECT_EQ(headerWord(image, 22), 5);        // Killed at word 5
    EXPECT_EQ(headerWord(image, 23), 108);      // the name of Create
    EXPECT_EQ(headerWord(image, 25), 108 + 14); // the name of Base
    EXPECT_EQ(c.result.code(1), (Words{CreateLocalVar, CreateLocalVar, PushConstant, 0, Return}));
}

TEST(Unit, PlayingASoundMakesVersionSixWithTheSoundsInOrderOfFirstUse) {
    const Compiled c = compile("piece p;\nGo() {\n  play-sound(\"Boom\", 1);\n  play-sound(\"boom\", 2);\n"
                               "  play-sound(\"Boom\", 3);\n}\n");
    ASSERT_TRUE(c.result.ok);
    EXPECT_EQ(c.result.unit.sounds, (std::vector<std::string>{"Boom", "boom"}));
    EXPECT_EQ(c.result.code(0), (Words{PushConstant, 1, PlaySound, 0, PushConstant, 2, PlaySound, 1, PushConstant, 3,
                                       PlaySound, 0, PushConstant, 0, Return}));
    const CobView view = CobView::read(c.result.image);
    EXPECT_EQ(view.header().Version, 6);
    EXPECT_EQ(view.header().CodeOffset, 52);
    ASSERT_EQ(view.soundCount(), 2u);
    EXPECT_EQ(view.soundName(0), "Boom");
    EXPECT_EQ(view.soundName(1), "boom");
    // Code 52..112, then the one-entry start, script and piece name tables
    // and the two-entry sound name table: the names start at 132.
    EXPECT_EQ(headerWord(c.result.image, 11), 124);
    EXPECT_EQ(headerWord(c.result.image, 12), 2);
    EXPECT_EQ(headerWord(c.result.image, 10), 132);
    EXPECT_EQ(c.result.image.substr(132), std::string("Go\0p\0Boom\0boom\0", 15));
}

TEST(Unit, RandomUnitsCompileTheSameTwiceAndReadBack) {
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        const std::string source = randomUnitSource(seed);
        const Compiled first = compile(source);
        ASSERT_TRUE(first.result.ok) << "seed " << seed << ": " << first.messages().at(0) << "\n" << source;
        EXPECT_EQ(first.diagnostics.items.size(), 0u) << "seed " << seed << ": " << first.messages().at(0);
        EXPECT_EQ(compile(source).result.image, first.result.image) << "seed " << seed;
        const CobView view = CobView::read(first.result.image);
        EXPECT_EQ(view.scriptCount(), first.result.unit.scripts.size());
        EXPECT_EQ(view.header().Version, first.result.unit.sounds.empty() ? 4 : 6);
        EXPECT_EQ(view.header().Reserved2,
                  static_cast<std::int32_t>(view.image().find(first.result.unit.scripts[0].name + '\0')));
    }
}

// Names of every length up to 20, so that each way the name tables read a
// name's bytes is taken: each used in the other case than it is declared in.
TEST(Unit, NamesOfEveryLengthResolveInEitherCase) {
    const auto flipped = [](std::string name) {
        for (char& c : name) c = static_cast<char>(c ^ 0x20);
        return name;
    };
    for (std::size_t n = 1; n <= 20; ++n) {
        const std::string piece = std::string("qRsTuVwXyZaBcDeFgHiJ").substr(0, n);
        const std::string stat = std::string("mNoPqRsTuVwXyZaBcDeF").substr(0, n);
        const std::string local = std::string("kLmNoPqRsTuVwXyZaBcD").substr(0, n);
        const std::string script = std::string("GoAbCdEfGhIjKlMnOpQr").substr(0, n);
        const Compiled c =
            compile("piece " + piece + ";\nstatic-var " + stat + ";\n" + script + "(" + local + ") {\n" +
                    flipped(local) + " = " + flipped(stat) + ";\nturn " + flipped(piece) + " to x-axis " +
                    flipped(local) + " now;\ncall-script " + flipped(script) + "(" + flipped(stat) + ");\n}\n");
        ASSERT_TRUE(c.result.ok) << "length " << n << ": " << c.messages().at(0);
        EXPECT_EQ(c.diagnostics.items.size(), 0u) << "length " << n;
        EXPECT_EQ(c.result.code(0), (Words{CreateLocalVar, PushStatic, 0, PopLocal, 0, PushLocal, 0, TurnNow, 0, 0,
                                           PushStatic, 0, CallScript, 0, 1, PushConstant, 0, Return}))
            << "length " << n;
    }
}

// Scripts declared after the source's own by name: called before and after
// their place, in either case, with any number of arguments; numbered after
// the source's scripts in the order given, and no words of their own.
TEST(Unit, LaterScriptsAreDeclaredAfterTheSourcesOwnWithoutWords) {
    const std::string_view later[] = {"Far", "Away"};
    CompileOptions options;
    options.laterScripts = later;
    const Compiled c = compile("piece p;\nGo() { call-script far(1, 2, 3); start-script AWAY(); call-script Near(); }\n"
                               "Near() { start-script Far(); }\n",
                               {}, options);
    ASSERT_TRUE(c.result.ok) << c.messages().at(0);
    EXPECT_TRUE(c.diagnostics.items.empty()) << c.messages().at(0);
    ASSERT_EQ(c.result.unit.scripts.size(), 4u);
    EXPECT_EQ(c.result.unit.scripts[2].name, "Far");
    EXPECT_EQ(c.result.unit.scripts[3].name, "Away");
    EXPECT_EQ(c.result.code(0), (Words{PushConstant, 1, PushConstant, 2, PushConstant, 3, CallScript, 2, 3, StartScript,
                                       3, 0, CallScript, 1, 0, PushConstant, 0, Return}));
    EXPECT_EQ(c.result.code(1), (Words{StartScript, 2, 0, PushConstant, 0, Return}));
    EXPECT_TRUE(c.result.code(2).empty());
    EXPECT_TRUE(c.result.code(3).empty());
    const CobView view = CobView::read(c.result.image);
    EXPECT_EQ(view.scriptCount(), 4u);
    EXPECT_EQ(view.scriptName(3), "Away");

    // A name the source declares already is an error, whatever it names.
    for (const std::string_view taken : {"P", "near"}) {
        const std::string_view clash[] = {taken};
        options.laterScripts = clash;
        const Compiled e = compile("piece p;\nNear() { sleep 1; }\n", {}, options);
        EXPECT_FALSE(e.result.ok) << taken;
        EXPECT_EQ(e.messages(),
                  std::vector<std::string>{"1:1: error: '" + std::string(taken) + "' is already declared"})
            << taken;
    }
}

} // namespace
} // namespace quillmar::test
