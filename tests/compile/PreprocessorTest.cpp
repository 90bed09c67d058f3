// The preprocessor: macros, conditionals, includes and continuation lines,
// seen through the words they compile to.
#include "CompileHelpers.h"

#include <gtest/gtest.h>

namespace quillmar::test {
namespace {

using namespace word;

TEST(Preprocessor, MacroNamesKeepTheirCaseAndMayBeUndefined) {
    // B is the macro, b the local it must leave alone; the guard sees only B.
    EXPECT_EQ(bodyWords("#define B [2]\nb = B;\n#ifdef b\nb = 9;\n#endif\n#undef B\n#ifndef B\nb = 1;\n#endif"),
              (Words{PushConstant, 327680, PopLocal, 1, PushConstant, 1, PopLocal, 1}));
    // Parameters keep their case too: X is not the parameter x.
    EXPECT_EQ(bodyWords("#define X 7\n#define F(x) (x + X)\nb = F(a);"),
              (Words{PushLocal, 0, PushConstant, 7, Add, PopLocal, 1}));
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
    const Compiled c = compile("piece p;\nGo() {\n#ifdef DEBUG\nsleep DEBUG;\n#endif\nsleep SPEED;\n}\n", {}, options);
    ASSERT_TRUE(c.result.ok);
    EXPECT_EQ(c.result.code(0), (Words{PushConstant, 1, Sleep, PushConstant, 81920, Sleep, PushConstant, 0, Return}));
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
    EXPECT_EQ(c.result.code(0), (Words{PushConstant, 4, Signal, PushConstant, 0, Return}));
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

struct IfCase {
    const char* expression;
    bool taken;
};

// C's #if: dead operands are not evaluated, BOS's word operators and
// constants are plain unknown names (0), numbers are C's.
TEST(Preprocessor, IfEvaluatesAsC) {
    const IfCase cases[] = {
        {"0 && 1 / 0", false},
        {"1 || 1 % 0", true},
        {"0 ? 1 / 0 : 2", true},
        {"1 ? 0 : 1 / 0", false},
        {"1 ? 0 ? 1 : 0 : 1", false},
        {"TRUE || FALSE", false},
        {"NOPE == 0 && !defined NOPE", true},
        {"defined(ONE) && ONE == 1 && !defined(one)", true},
        {"0x1F == 31 && 010 == 8 && 10u == 10 && 0XfUL == 15", true},
        {"-1 < 0 && ~0 == -1 && 7 / -2 == -3 && 7 % -2 == 1", true},
        {"(2 + 3) * 4 == 20 && 6 - 2 - 1 == 3", true},
    };
    CompileOptions options;
    options.defines = {{"ONE", ""}};
    for (const IfCase& c : cases) {
        const Compiled r =
            compile(std::string("piece p;\nGo() {\n#if ") + c.expression + "\nsleep 1;\n#else\nsleep 2;\n#endif\n}\n",
                    {}, options);
        ASSERT_TRUE(r.result.ok) << c.expression << ": " << r.messages().at(0);
        EXPECT_EQ(r.result.code(0)[1], c.taken ? 1 : 2) << c.expression;
    }
}

struct MessageCase {
    const char* source;
    std::vector<std::string> messages;
};

// Each source's diagnostics, exactly; a compile with an error gives no image.
void expectMessages(const std::vector<MessageCase>& cases, const std::map<std::string, std::string>& files = {},
                    const CompileOptions& options = {}) {
    for (const MessageCase& c : cases) {
        const Compiled r = compile(c.source, files, options);
        EXPECT_EQ(r.messages(), c.messages) << c.source;
        EXPECT_EQ(r.result.ok, r.diagnostics.errorCount() == 0) << c.source;
    }
}

TEST(Preprocessor, DirectiveFaults) {
    expectMessages({
        {"#if 1 AND 1\n#endif\npiece p;\nGo() {}\n", {"1:7: error: unexpected 'AND' in #if"}},
        {"#if 1 ? 2\n#endif\npiece p;\nGo() {}\n", {"1:2: error: expected ':' in #if"}},
        {"#if 0x == 0 || 1e3\n#endif\npiece p;\nGo() {}\n", {"1:5: error: invalid number '0x' in #if"}},
        {"#if 09\n#endif\npiece p;\nGo() {}\n", {"1:5: error: invalid number '09' in #if"}},
        {"#define F(a, b, a) a\npiece p;\nGo() {}\n", {"1:17: error: parameter 'a' is named twice in #define"}},
        // Text after these directives is ignored with a warning, as C compilers do.
        {"#ifdef X junk\n#else junk\n#endif junk\n#undef X Y\npiece p;\nGo() {}\n",
         {"1:10: warning: text after #ifdef is ignored", "2:7: warning: text after #else is ignored",
          "3:8: warning: text after #endif is ignored", "4:10: warning: text after #undef is ignored"}},
        // Not in a skipped group.
        {"#if 0\n#if 1\n#else junk\n#endif junk\n#endif\npiece p;\nGo() {}\n", {}},
    });
}

TEST(Preprocessor, ErrorStopsTheCompileThere) {
    // Skipped #error lines say nothing; the active one is the last word, after
    // the errors before it, even with faults later in the text. Names used
    // before it are not judged: their declarations might have come later.
    const Compiled c =
        compile("piece p;\nGo() { sleep 2147483648; show later; }\n#ifdef NOPE\n#error not this one\n#endif\n"
                "#error \"quillmar\" needs SIDE: define it with -D\nBroken( {\n");
    EXPECT_EQ(c.messages(), (std::vector<std::string>{"2:14: error: the constant is outside the 32-bit range",
                                                      "6:1: error: \"quillmar\" needs SIDE: define it with -D"}));
    EXPECT_FALSE(c.result.ok);
    EXPECT_EQ(compile("#error\npiece p;\nGo() {}\n").messages(), std::vector<std::string>{"1:1: error: #error"});
}

TEST(Preprocessor, RealSourceForms) {
    // A statement macro used without ';', guarded headers included twice,
    // empty definitions, and a backslash ending the last line of a file.
    const std::map<std::string, std::string> files = {
        {"guard.h", "#ifndef GUARD_H\n#define GUARD_H\n#define EMPTY\npiece base;\n#endif\n"},
        {"last.h", "#define SMOKE(p) emit-sfx 256 | 1 from p; \\\n  sleep 50; \\"},
    };
    const Compiled c = compile("#include \"guard.h\"\n#include \"guard.h\"\n#include \"last.h\"\n"
                               "Go() {\n  SMOKE(base)\n  EMPTY show base;\n}\n",
                               files);
    ASSERT_TRUE(c.result.ok) << c.messages().at(0);
    EXPECT_EQ(c.result.unit.pieces, std::vector<std::string>{"base"});
    EXPECT_EQ(c.result.code(0), (Words{PushConstant, 256, PushConstant, 1, BitwiseOr, EmitSfx, 0, PushConstant, 50,
                                       Sleep, Show, 0, PushConstant, 0, Return}));
}

TEST(Preprocessor, ErrorsAtATokenFromAMacroSayWhichMacro) {
    const std::map<std::string, std::string> files = {{"parts.h", "// parts\n#define TURRET turet\n"}};
    const Compiled c = compile("#include \"parts.h\"\n#define AIM(p) turn p to y-axis <1> now; show TURRET;\n"
                               "piece base;\nGo() { AIM(barrel) }\n",
                               files);
    ASSERT_EQ(c.diagnostics.items.size(), 2u);
    // The argument is the file's own text; the name in the body is the macro's.
    EXPECT_EQ(c.messages(),
              (std::vector<std::string>{"4:12: error: unknown piece 'barrel'", "4:8: error: unknown piece 'turet'"}));
    EXPECT_TRUE(c.diagnostics.items[0].notes.empty());
    EXPECT_EQ(c.diagnostics.items[1].notes,
              std::vector<std::string>{"'turet' comes from the macro 'TURRET' defined at parts.h:2"});
    EXPECT_EQ(c.diagnostics.items[1].render(), "main.bos:4:8: error: unknown piece 'turet'\n"
                                               "Go() { AIM(barrel) }\n"
                                               "       ^\n"
                                               "note: 'turet' comes from the macro 'TURRET' defined at parts.h:2\n");
}

TEST(Preprocessor, LineEndsAndByteOrderMarks) {
    // A lone CR ends a line, for the numbers and for the line shown.
    const Compiled cr = compile("piece p;\r#define Q q\rGo() {\r  show Q;\r}\r");
    ASSERT_EQ(cr.diagnostics.items.size(), 1u);
    EXPECT_EQ(cr.messages()[0], "4:8: error: unknown piece 'q'");
    EXPECT_EQ(cr.diagnostics.items[0].place.sourceLine, "  show Q;");
    EXPECT_EQ(compile("piece p;\r\r\nGo() { show q; }").messages()[0], "3:13: error: unknown piece 'q'");

    // Under UTF-8 a byte-order mark opens the main file and a header alike.
    CompileOptions utf8;
    utf8.utf8 = true;
    const Compiled bom =
        compile("\xEF\xBB\xBF#include \"h.h\"\nGo() { show p; }\n", {{"h.h", "\xEF\xBB\xBFpiece p;\n"}}, utf8);
    EXPECT_TRUE(bom.result.ok) << bom.messages().at(0);
    // The mark says UTF-8 without the option too, as editors write it.
    const Compiled marked = compile("\xEF\xBB\xBFpiece p;\nGo() { play-sound(\"\xC3\xA9\", 1); }\n");
    ASSERT_TRUE(marked.result.ok) << marked.messages().at(0);
    EXPECT_EQ(marked.result.unit.sounds, std::vector<std::string>{"\xE9"});
    // More bad characters than the error limit: the stop after them still
    // names the file they are in, a header's included in a cycle too.
    const Compiled bad = compile("\xEF\xBB\xBF" + std::string(40, '\x9e') + "\npiece p;\nGo() {}\n");
    ASSERT_FALSE(bad.messages().empty());
    EXPECT_EQ(bad.messages().front().substr(0, 11), "1:1: error:") << bad.messages().front();
    const Compiled cycle =
        compile("#include \"a.h\"\nGo() {}\n", {{"a.h", "\xEF\xBB\xBF\x9e\n#include \"a.h\"\npiece p;\n"}});
    EXPECT_FALSE(cycle.result.ok);
}

// L0 is one statement; each further level is eight of the one below.
std::string chainOfEights(int levels) {
    std::string text = "#define L0 hide b;\n";
    for (int i = 1; i <= levels; ++i) {
        text += "#define L" + std::to_string(i);
        for (int k = 0; k < 8; ++k) text += " L" + std::to_string(i - 1);
        text += "\n";
    }
    return text;
}

struct LimitCase {
    const char* name;
    std::string source;
    std::vector<std::string> messages; // none: it compiles
    std::size_t words = 0;             // of its one script (the tail's 3 included), when it compiles
};

// Macros that multiply their text stop at the call that asked for too much,
// with nothing of the partial expansion; legitimate large ones pass whole.
TEST(Preprocessor, MacroExpansionIsBounded) {
    const std::string sixteen = "piece b;\n#define D(x) x x x x x x x x x x x x x x x x\n#define E(x) D(D(D(D(x))))\n";
    std::string doubling = "piece b;\n#define M0 x\n";
    for (int i = 1; i <= 40; ++i)
        doubling +=
            "#define M" + std::to_string(i) + " M" + std::to_string(i - 1) + " M" + std::to_string(i - 1) + "\n";
    const std::string eights = "piece b;\n" + chainOfEights(8); // 10 lines
    const std::string tooLarge =
        "macro expansion too large: with 'E' here, macros put more than 2097152 tokens in place";
    const LimitCase cases[] = {
        {"statements 16^8", sixteen + "Create() { show b; E(E(hide b;)) show b; }\n", {"4:20: error: " + tooLarge}},
        {"empty argument", sixteen + "Create() { show b; E(E(E())) show b; }\n", {}, 7},
        {"doubling",
         doubling + "Go() { sleep M40; }\n",
         {"43:14: error: macro expansion too large: with 'M40' here, macros put more than 2097152 tokens in place"}},
        // A long comment does not buy a larger expansion.
        {"padded",
         "/*" + std::string(1 << 20, ' ') + "*/" + eights + "Create() { L8 }\n",
         {"11:12: error: macro expansion too large: with 'L8' here, macros put more than 2097152 tokens in place"}},
        {"in an argument",
         eights + "#define ONCE(x) x\nCreate() { show b; ONCE(L8) }\n",
         {"12:20: error: macro expansion too large: with 'ONCE' here, macros put more than 2097152 tokens in place"}},
        {"in #if",
         eights + "#if L8\n#endif\nCreate() {}\n",
         {"11:5: error: macro expansion too large: with 'L8' here, macros put more than 2097152 tokens in place"}},
        // 262,144 statements, about half the bound.
        {"near the bound", "piece b;\n" + chainOfEights(6) + "Create() { L6 }\n", {}, 262144 * 2 + 3},
        // The bound is the unit's: the second half-bound use passes it.
        {"twice near the bound",
         "piece b;\n" + chainOfEights(6) + "Create() { L6 L6 }\n",
         {"9:15: error: macro expansion too large: with 'L6' here, macros put more than 2097152 tokens in place"}},
    };
    for (const LimitCase& c : cases) {
        const Compiled r = compile(c.source);
        EXPECT_EQ(r.messages(), c.messages) << c.name;
        ASSERT_EQ(r.result.ok, c.messages.empty()) << c.name;
        if (r.result.ok) {
            EXPECT_EQ(r.result.code(0).size(), c.words) << c.name;
        }
    }
}

TEST(Preprocessor, Utf8CharactersWindows1252LacksAreErrorsOutsideComments) {
    const std::string snowman = "\xE2\x98\x83"; // U+2603
    const std::string lacks = "(U+2603) is not in Windows-1252, in which the file keeps its names";
    CompileOptions options;
    options.utf8 = true;
    expectMessages(
        {
            // Two sounds that would both be "t?te".
            {"Go() { play-sound(\"t\xE2\x98\x83te\", 1); play-sound(\"t\xE2\x98\x84te\", 1); }\n",
             {"1:21: error: '" + snowman + "' " + lacks,
              "1:44: error: '\xE2\x98\x84' (U+2604) is not in Windows-1252, in which the file keeps its names"}},
            {"Go() {\n\tplay-sound(\"ok\xFF\", 1);\n}\n",
             {"2:16: error: malformed UTF-8: the byte \\xff is no character"}},
            // In a header's string, and in #include's own name.
            {"#include \"s.h\"\nGo() { play-sound(BOOM, 1); }\n", {"1:16: error: '" + snowman + "' " + lacks}},
            {"#include \"x\xE2\x98\x83.h\"\nGo() {}\n",
             {"1:12: error: '" + snowman + "' " + lacks, "1:10: error: cannot find include file 'x?.h'"}},
            // Where a name stands the lexer has its say too.
            {"piece b\xE2\x98\x83se;\nGo() {}\n",
             {"1:8: error: '" + snowman + "' " + lacks, "1:8: error: expected ',' or ';', found '?'"}},
            // Lines as the lexer counts them: LF, CR LF, a lone CR.
            {"Go() {\r\n}\r// \xFF\rX() {\n\tplay-sound(\"\xFF\", 1);\r}\n",
             {"5:14: error: malformed UTF-8: the byte \\xff is no character"}},
            // Comments of either kind.
            {"// \xE2\x98\x83 \xFF\n/* \xFF\n\xE2\x98\x83 */ Go() {}\n", {}},
        },
        {{"s.h", "#define BOOM \"B\xE2\x98\x83\"\n"}}, options);
}

TEST(Preprocessor, ANulInAStringIsAnErrorInEitherEncoding) {
    const char text[] = "Go() { play-sound(\"a\0b\", 1); }\n";
    const std::string source(text, sizeof text - 1);
    for (const bool utf8 : {false, true}) {
        CompileOptions options;
        options.utf8 = utf8;
        EXPECT_EQ(compile(source, {}, options).messages(),
                  std::vector<std::string>{"1:21: error: a NUL byte in a string: the name would end there"})
            << utf8;
    }
}

} // namespace
} // namespace quillmar::test
