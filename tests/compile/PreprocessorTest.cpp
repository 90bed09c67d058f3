// The preprocessor: macros, conditionals, includes and continuation lines,
// seen through the words they compile to.
#include "CompileHelpers.h"

#include <gtest/gtest.h>

namespace quillmar::test {
namespace {

using namespace word;

TEST(Preprocessor, ObjectMacrosIgnoreCaseAndMayBeUndefined) {
    EXPECT_EQ(
        bodyWords("#define Fast_Speed [2]\nb = fast_speed;\n#undef FAST_SPEED\n#ifndef fast_speed\nb = 1;\n#endif"),
        (Words{PushConstant, 327680, PopLocal, 1, PushConstant, 1, PopLocal, 1}));
}

TEST(Preprocessor, FunctionMacrosTakeExpandedArgumentsAndNest) {
    EXPECT_EQ(bodyWords("#define SUM(x, y) ((x) + (y))\n#define TWICE(v) SUM(v, v)\nb = SUM(TWICE(a), rand(1, 2));"),
              (Words{PushLocal, 0, PushLocal, 0, Add, PushConstant, 1, PushConstant, 2, Rand, Add, PopLocal, 1}));
}

TEST(Preprocessor, MinusFoldsIntoAConstantAfterExpansion) {
    EXPECT_EQ(bodyWords("#define ANGLE <45>\nb = -ANGLE;"), (Words{PushConstant, -8190, PopLocal, 1}));
}

TEST(Preprocessor, FunctionMacroNameWithoutParenthesesIsLeftAlone) {
    EXPECT_EQ(bodyWords("#define b(x) x\nb = 3;"), (Words{PushConstant, 3, PopLocal, 1}));
}

TEST(Preprocessor, ConditionalsChooseOneGroup) {
    const std::string chain = "#if LEVEL > 2 && defined(FANCY)\nb = 3;\n#elif LEVEL * 2 == 4 || defined NOPE\nb = 2;\n"
                              "#else\nb = 1;\n#endif";
    EXPECT_EQ(bodyWords("#define LEVEL 3\n#define FANCY\n" + chain), (Words{PushConstant, 3, PopLocal, 1}));
    EXPECT_EQ(bodyWords("#define LEVEL (1 + 1)\n" + chain), (Words{PushConstant, 2, PopLocal, 1}));
    EXPECT_EQ(bodyWords(chain), (Words{PushConstant, 1, PopLocal, 1}));
    // Nested groups inside a skipped one are skipped whatever they say.
    EXPECT_EQ(bodyWords("#ifdef NOPE\n#if 1\nb = 1;\n#else\nb = 2;\n#endif\n#else\nb = 3;\n#endif"),
              (Words{PushConstant, 3, PopLocal, 1}));
    EXPECT_EQ(bodyWords("#if (7 / 2) % 2 - ~0 == 2 && !0 && -1 < 0\nb = 1;\n#endif"),
              (Words{PushConstant, 1, PopLocal, 1}));
}

TEST(Preprocessor, BackslashJoinsLinesAndCrLfWorks) {
    EXPECT_EQ(bodyWords("#define LONG(x) \\\r\n  ((x) * \\\n   2)\r\nb = LONG(a);\r\n"),
              (Words{PushLocal, 0, PushConstant, 2, Mul, PopLocal, 1}));
}

TEST(Preprocessor, CommandLineDefinitions) {
    CompileOptions options;
    options.defines = {{"DEBUG", ""}, {"SPEED", "[0.5]"}};
    const Compiled c = compile("piece p;\nGo() {\n#ifdef debug\nsleep DEBUG;\n#endif\nsleep SPEED;\n}\n", {}, options);
    ASSERT_TRUE(c.result.ok);
    EXPECT_EQ(c.result.unit.scripts[0].code,
              (Words{PushConstant, 1, Sleep, PushConstant, 81920, Sleep, PushConstant, 0, Return}));
}

TEST(Preprocessor, IncludesBesideTheFileThenInTheFolders) {
    const std::map<std::string, std::string> files = {
        {"units/parts.h", "#include \"sig.h\"\npiece base;\n"}, // sig.h beside parts.h, else in lib/
        {"lib/sig.h", "#define SIG_AIM 4\n"},
        {"lib/units/parts.h", "#error not this one\n"},
    };
    CompileOptions options;
    options.includeDirs = {"lib"};
    const Compiled c = compile("#include \"units/parts.h\"\nGo() { signal SIG_AIM; }\n", files, options);
    ASSERT_TRUE(c.result.ok) << c.messages().at(0);
    EXPECT_EQ(c.result.unit.pieces, std::vector<std::string>{"base"});
    EXPECT_EQ(c.result.unit.scripts[0].code, (Words{PushConstant, 4, Signal, PushConstant, 0, Return}));
}

TEST(Preprocessor, Utf8SourcesConvertEveryFile) {
    CompileOptions options;
    options.utf8 = true;
    const std::map<std::string, std::string> files = {{"s.h", "#define BOOM \"Br\xC3\xBBle\"\n"}};
    const Compiled c =
        compile("#include \"s.h\"\npiece p;\nGo() { play-sound(\"\xC3\xA9t\xC3\xA9\", 1); play-sound(BOOM, 2); }\n",
                files, options);
    ASSERT_TRUE(c.result.ok) << c.messages().at(0);
    EXPECT_EQ(c.result.unit.sounds, (std::vector<std::string>{"\xE9t\xE9", "Br\xFBle"}));
}

} // namespace
} // namespace quillmar::test
