// What real sources need beyond the core language: the sample sources with
// the exact files they must compile to, the settings (logic, tail, and where
// settings come from) and the reserved words.
#include "CompileHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quillmar::test {
namespace {

using namespace word;

namespace fs = std::filesystem;

// Returns the file's bytes, or an empty string where the file cannot be opened: inserting an
// unopened stream's buffer adds no characters and throws nothing by default. To a caller, a
// missing file and an empty one look the same.
std::string readFile(const fs::path& path) {
    // Binary mode keeps the bytes as stored; a text stream may translate line ends on some
    // platforms, which would spoil a comparison of images.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Every script's words, one after the other.
Words codeBlock(const CompileResult& result) {
    Words all;
    // Keeping the unit's order is what lets jump targets be checked against the result: a target
    // is an index into this whole block, not into the script that holds the jump.
    for (std::size_t i = 0; i < result.unit.scripts.size(); ++i) {
        const Words code = result.code(i);
        all.insert(all.end(), code.begin(), code.end());
    }
    return all;
}

// The parameter is a sample's file name without its last extension; the source and the expected
// image differ only in that extension.
class Samples : public testing::TestWithParam<const char*> {};

// Each sample says its settings in its own pragmas; no option is given.
TEST_P(Samples, CompileToTheirFileByteForByte) {
    const fs::path bos = fs::path(QUILLMAR_DIALECT_DIR) / (std::string(GetParam()) + ".bos");
    // replace_extension changes the path it is called on, hence the copy, and it replaces the last
    // extension only: dead_words.rebuilt.bos gives dead_words.rebuilt.cob.
    const std::string expected = readFile(fs::path(bos).replace_extension(".cob"));
    // An expected file that is missing reads as empty, so it is caught here by name before
    // anything is compiled.
    ASSERT_FALSE(expected.empty()) << GetParam();
    DiagnosticList diagnostics;
    const CompileResult result = compileBos(readFile(bos), bos.filename().string(), {}, diagnostics);
    // The streamed part is evaluated only when the assertion fails, so at(0) is not reached on the
    // empty list of a compile without diagnostics.
    ASSERT_TRUE(result.ok) << diagnostics.items.at(0).render();
    EXPECT_EQ(result.image, expected) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Dialect, Samples,
                         testing::Values("attach_and_values", "case_macros", "dead_words.rebuilt", "fewer_arguments",
                                         "incdec", "logic_flat", "logic_words", "newer", "no_pieces", "tails",
                                         "tails_code_block", "tails_per_script", "true_false", "units_default",
                                         "units_other"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // GoogleTest takes letters, digits and underscores in a test's name,
                             // so dead_words.rebuilt has to become dead_words_rebuilt. Two samples
                             // must not end up with the same name after this.
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

// One expression and the words it gives under each logic setting. The words stop at the value; the
// test itself adds the store into b. The name becomes part of the test's name, so it must be
// unique and free of punctuation other than underscores.
struct LogicCase {
    const char* name;
    const char* expression;
    Words levels, flat;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// LogicCase; without it a failing case would be printed as raw bytes.
void PrintTo(const LogicCase& c, std::ostream* os) { *os << c.expression; }

// Inside this namespace the fixture hides the enumeration of the same name, which is why the tests
// write quillmar::Logic in full.
class Logic : public testing::TestWithParam<LogicCase> {};

// a and b are locals 0 and 1, s and t statics 0 and 1.
TEST_P(Logic, GroupsByTheSetting) {
    const std::string body = std::string("b = ") + GetParam().expression + ";";
    // GetParam() gives a const reference, so the words are copied before the store is appended to
    // them.
    Words levels = GetParam().levels, flat = GetParam().flat;
    levels.insert(levels.end(), {PopLocal, 1});
    flat.insert(flat.end(), {PopLocal, 1});
    // Compiled without options, so this also holds Levels to be the default.
    EXPECT_EQ(bodyWords(body), levels) << "levels";
    CompileOptions options;
    options.settings.logic = quillmar::Logic::Flat;
    EXPECT_EQ(bodyWords(body, options), flat) << "flat";
}

// Under levels, AND binds tighter than OR and XOR, an AND chain groups from the right and an OR
// chain from the left. Under flat, all of them share one level and group from the left. So a || b
// and s is a || (b and s) under levels, with LogicalAnd first, but (a || b) and s under flat, with
// LogicalOr before s is even pushed. Bitwise operators bind tighter than both under either
// setting.
INSTANTIATE_TEST_SUITE_P(Chains, Logic,
                         testing::Values(LogicCase{"and_chain",
                                                   "a && b && s",
                                                   {PushLocal, 0, PushLocal, 1, PushStatic, 0, LogicalAnd, LogicalAnd},
                                                   {PushLocal, 0, PushLocal, 1, LogicalAnd, PushStatic, 0, LogicalAnd}},
                                         LogicCase{"or_chain",
                                                   "a OR b || s",
                                                   {PushLocal, 0, PushLocal, 1, LogicalOr, PushStatic, 0, LogicalOr},
                                                   {PushLocal, 0, PushLocal, 1, LogicalOr, PushStatic, 0, LogicalOr}},
                                         LogicCase{"or_then_and",
                                                   "a || b and s",
                                                   {PushLocal, 0, PushLocal, 1, PushStatic, 0, LogicalAnd, LogicalOr},
                                                   {PushLocal, 0, PushLocal, 1, LogicalOr, PushStatic, 0, LogicalAnd}},
                                         LogicCase{"xor_then_and",
                                                   "a ^^ b AND s",
                                                   {PushLocal, 0, PushLocal, 1, PushStatic, 0, LogicalAnd, LogicalXor},
                                                   {PushLocal, 0, PushLocal, 1, LogicalXor, PushStatic, 0, LogicalAnd}},
                                         LogicCase{"and_then_or",
                                                   "a && b || s",
                                                   {PushLocal, 0, PushLocal, 1, LogicalAnd, PushStatic, 0, LogicalOr},
                                                   {PushLocal, 0, PushLocal, 1, LogicalAnd, PushStatic, 0, LogicalOr}},
                                         LogicCase{"and_chain_within_or",
                                                   "a && b && s || t && a",
                                                   {PushLocal, 0, PushLocal, 1, PushStatic, 0, LogicalAnd, LogicalAnd,
                                                    PushStatic, 1, PushLocal, 0, LogicalAnd, LogicalOr},
                                                   {PushLocal, 0, PushLocal, 1, LogicalAnd, PushStatic, 0, LogicalAnd,
                                                    PushStatic, 1, LogicalOr, PushLocal, 0, LogicalAnd}},
                                         LogicCase{"bitwise_binds_tighter",
                                                   "a AND b | s",
                                                   {PushLocal, 0, PushLocal, 1, PushStatic, 0, BitwiseOr, LogicalAnd},
                                                   {PushLocal, 0, PushLocal, 1, PushStatic, 0, BitwiseOr, LogicalAnd}}),
                         [](const testing::TestParamInfo<LogicCase>& info) { return std::string(info.param.name); });

// An AND chain groups from the right by default, as a && (a && ...), so a compiler that recursed
// once for each operand would go 100000 calls deep and could run out of stack.
TEST(LogicSetting, LongAndChainsDoNotNestDeeply) {
    std::string chain = "a";
    for (int i = 0; i < 100000; ++i) chain += " && a";
    const Words words = bodyWords("b = " + chain + ";");
    // 100001 operands of two words each, 100000 operators of one word, and the two words of the
    // store into b. This has to be an ASSERT, since the next line indexes into the words.
    ASSERT_EQ(words.size(), 2u * 100001 + 100000 + 2);
    // With grouping from the right all operands are pushed first, in words 0 to 200001, so the
    // first operator stands at 200002.
    EXPECT_EQ(words[2 * 100001], LogicalAnd);
}

TEST(LogicSetting, LeavesThePreprocessorsConditionsAsCs) {
    // C's && binds tighter: 1 || (0 && 0) is 1; from the left it would be 0.
    const Compiled c = compile("#pragma quillmar logic=flat\n#if 1 || 0 && 0\npiece yes;\n#else\npiece no;\n#endif\n"
                               "Go() {}\n");
    ASSERT_TRUE(c.result.ok);
    // The piece list tells which branch was kept, since each branch declares a piece of a
    // different name.
    EXPECT_EQ(c.result.unit.pieces, (std::vector<std::string>{"yes"}));
}

// Scripts A to E: A and D end in an if's return, B and E are empty, C ends
// in a return of its own. Their words under each tail, and the faults
// reported.
struct TailCase {
    Tail tail;
    // The words of all five scripts in one block: a script without words shows only by its absence
    // and by the lower jump targets after it.
    Words code;
    std::vector<std::string> messages;
};

class Tails : public testing::TestWithParam<TailCase> {};

TEST_P(Tails, EndScriptsByTheSetting) {
    const std::string source = "piece p;\nstatic-var s;\n"
                               "A() { if (s) return (1); }\n"
                               "B() { }\n"
                               "C() { show p; return (0); }\n"
                               "D() { if (s) return (2); }\n"
                               "E() { }\n";
    CompileOptions options;
    options.settings.tail = GetParam().tail;
    const Compiled c = compile(source, {}, options);
    // The faults are warnings: the compile still succeeds and gives the code they speak of.
    ASSERT_TRUE(c.result.ok);
    EXPECT_EQ(codeBlock(c.result), GetParam().code);
    EXPECT_EQ(c.messages(), GetParam().messages);
    EXPECT_EQ(c.result.settings.tail, GetParam().tail);
}

// D's jump target shows how much each setting writes before it. Under Sound, A takes 10 words, B 3
// and C 5, so D starts at 18 and its jump goes 7 further, to its own tail at 25. Under CodeBlock,
// A takes 7, B none and C 5: the target is 19, one past the last word. Under PerScript, A takes 7,
// B 3 and C 5: the target is 22, where E begins. The last two are the jumps the warnings describe.
INSTANTIATE_TEST_SUITE_P(
    Settings, Tails,
    testing::Values(
        TailCase{Tail::Sound,
                 {PushStatic,   0, JumpIfZero,   7,  PushConstant, 1, Return, PushConstant, 0, Return, // A
                  PushConstant, 0, Return,                                                             // B
                  Show,         0, PushConstant, 0,  Return,                                           // C
                  PushStatic,   0, JumpIfZero,   25, PushConstant, 2, Return, PushConstant, 0, Return, // D
                  PushConstant, 0, Return},                                                            // E
                 {}},
        TailCase{Tail::CodeBlock,
                 {PushStatic, 0, JumpIfZero, 7, PushConstant, 1, Return,   // A, B none
                  Show, 0, PushConstant, 0, Return,                        // C
                  PushStatic, 0, JumpIfZero, 19, PushConstant, 2, Return}, // D, E none
                 {"3:1: warning: 'A' gets no PUSH_CONSTANT 0, RETURN under tail=code-block: a jump to its end runs on "
                  "into script 'C'",
                  "4:1: warning: 'B' is zero words long under tail=code-block: starting it runs on into script 'C'",
                  "6:1: warning: 'D' gets no PUSH_CONSTANT 0, RETURN under tail=code-block: a jump to its end runs on "
                  "past the end of the code",
                  "7:1: warning: 'E' is zero words long under tail=code-block: starting it runs on past the end of the "
                  "code"}},
        TailCase{Tail::PerScript,
                 {PushStatic,   0, JumpIfZero,   7,  PushConstant, 1, Return, // A
                  PushConstant, 0, Return,                                    // B
                  Show,         0, PushConstant, 0,  Return,                  // C
                  PushStatic,   0, JumpIfZero,   22, PushConstant, 2, Return, // D
                  PushConstant, 0, Return},                                   // E
                 {"3:1: warning: 'A' gets no PUSH_CONSTANT 0, RETURN under tail=per-script: a jump to its end runs on "
                  "into script 'B'",
                  "6:1: warning: 'D' gets no PUSH_CONSTANT 0, RETURN under tail=per-script: a jump to its end runs on "
                  "into script 'E'"}}),
    [](const testing::TestParamInfo<TailCase>& info) {
        // Whatever is neither Sound nor CodeBlock is called per_script, so a further tail needs a
        // name here too, or two tests would share one.
        return std::string(info.param.tail == Tail::Sound       ? "sound"
                           : info.param.tail == Tail::CodeBlock ? "code_block"
                                                                : "per_script");
    });

TEST(TailRules, SoundLooksAtTheLastTopLevelStatementOnly) {
    // A block or while ending in a return gets the tail; a return at the
    // top level does not, whatever comes before it.
    const Compiled c = compile("piece p;\nstatic-var s;\nA() { { return (1); } }\nB() { while (s) return; }\n"
                               "C() { if (s) sleep 1; return (s); }\n");
    ASSERT_TRUE(c.result.ok);
    EXPECT_EQ(c.result.code(0), (Words{PushConstant, 1, Return, PushConstant, 0, Return}));
    // B starts at word 6, after A's six words. The loop jumps back to 6, and its exit goes to 15,
    // the tail; without the tail the exit would run on into C. A return without a value pushes 0
    // first.
    EXPECT_EQ(c.result.code(1),
              (Words{PushStatic, 0, JumpIfZero, 15, PushConstant, 0, Return, Jump, 6, PushConstant, 0, Return}));
    // C starts at 18, and the if's jump to 25 lands on the final return, so no way through the
    // script reaches its end.
    EXPECT_EQ(c.result.code(2), (Words{PushStatic, 0, JumpIfZero, 25, PushConstant, 1, Sleep, PushStatic, 0, Return}));
}

TEST(TailRules, AnIfWhoseBranchesBothReturnDoesNotFallThrough) {
    // The JUMP after the first branch's RETURN is never taken.
    CompileOptions options;
    options.settings.tail = Tail::CodeBlock;
    const Compiled c =
        compile("piece p;\nstatic-var s;\nA() { if (s) return (1); else return (2); }\nB() {}\n", {}, options);
    ASSERT_TRUE(c.result.ok);
    // The else branch starts at 9, and the jump at 7 goes to 12, one past A's last word. Although
    // that is a jump to A's end, no warning is expected for A, only for the empty B.
    EXPECT_EQ(c.result.code(0),
              (Words{PushStatic, 0, JumpIfZero, 9, PushConstant, 1, Return, Jump, 12, PushConstant, 2, Return}));
    EXPECT_EQ(c.messages(), (std::vector<std::string>{"4:1: warning: 'B' is zero words long under tail=code-block: "
                                                      "starting it runs on past the end of the code"}));
}

TEST(TailRules, CodeBlockKnowsWhatTheCodeBeforeEndedIn) {
    // Scripts compiled apart from the rest of their unit.
    CompileOptions options;
    options.settings.tail = Tail::CodeBlock;
    // The flag stands for the code before this unit's first script. Only Empty depends on it: with
    // true the block already ends in a return, so nothing is written; with false the tail is.
    for (const bool previous : {false, true}) {
        options.previousEndsInReturn = previous;
        const Compiled c = compile("Empty() {}\nWith(x) {}\n", {}, options);
        ASSERT_TRUE(c.result.ok);
        EXPECT_EQ(c.result.code(0), previous ? Words{} : (Words{PushConstant, 0, Return})) << previous;
        // The parameter's CreateLocalVar comes before the tail is decided, so the code no longer
        // ends in a return and the tail is written whatever the flag says.
        EXPECT_EQ(c.result.code(1), (Words{CreateLocalVar, PushConstant, 0, Return})) << previous;
    }
    // The flag is still true from the loop's last round, which shows that PerScript ignores it: an
    // empty script has no return of its own and gets the tail.
    options.settings.tail = Tail::PerScript;
    const Compiled c = compile("Empty() {}\n", {}, options);
    EXPECT_EQ(c.result.code(0), (Words{PushConstant, 0, Return}));
}

TEST(Settings, PragmasWinOverTheRunsWhichWinOverTheDefaults) {
    CompileOptions options;
    options.settings.linear = 81920;
    options.settings.circle = 65535;
    const std::map<std::string, std::string> files = {{"units.h", "#pragma QUILLMAR  circle = 65520 \n"}};
    const Compiled c = compile("#pragma quillmar linear=65536\n#include \"units.h\"\n#ifdef NOPE\n"
                               "#pragma quillmar tail=per-script\n#endif\n#pragma other thing\n"
                               "piece p;\nGo() { move p to x-axis [1] now; turn p to x-axis <1> now; }\n",
                               files, options);
    ASSERT_TRUE(c.result.ok) << c.messages().at(0);
    EXPECT_EQ(c.result.settings, (Settings{65536, 65520, Rounding::Truncate, quillmar::Logic::Levels, Tail::Sound}));
    EXPECT_EQ(c.result.code(0),
              (Words{PushConstant, 65536, MoveNow, 0, 0, PushConstant, 182, TurnNow, 0, 0, PushConstant, 0, Return}));

    const Compiled run = compile("piece p;\nGo() { move p to x-axis [1] now; }\n", {}, options);
    EXPECT_EQ(run.result.settings.linear, 81920);
    EXPECT_EQ(run.result.settings.circle, 65535);
    EXPECT_EQ(run.result.settings.tail, Tail::Sound);
    // Word 1 is the operand of the first PushConstant, the distance [1].
    EXPECT_EQ(run.result.code(0)[1], 81920);
}

TEST(Settings, AreSaidForASourceWithErrorsToo) {
    const Compiled c = compile("#pragma quillmar tail=code-block\nGo() { x = 1; }\n");
    EXPECT_FALSE(c.result.ok);
    EXPECT_EQ(c.result.settings.tail, Tail::CodeBlock);
}

TEST(Settings, APragmaTwiceWithTheSameValueIsAllowed) {
    const Compiled c = compile("#pragma quillmar tail=per-script\n#pragma quillmar tail=per-script\nGo() {}\n");
    EXPECT_TRUE(c.result.ok);
    // No warning comes from the tail either: under per-script an empty script gets its own tail.
    EXPECT_TRUE(c.messages().empty());
    EXPECT_EQ(c.result.settings.tail, Tail::PerScript);
}

TEST(Words, AUnitValueNameAloneInParenthesesAfterGetIsThatValue) {
    // Even where a parameter has the same name: get(busy) is BUSY, 6; in an
    // expression, or in parentheses of its own, the name is the parameter.
    const Compiled c = compile("Go(busy) { sleep get(busy) + get((busy)) + get(busy * 2); }\n");
    ASSERT_TRUE(c.result.ok);
    // Only the first get pushes the constant 6; the second pushes the parameter, local 0, and the
    // third multiplies it by 2. The sums group from the left, so the first Add stands before the
    // third operand.
    EXPECT_EQ(c.result.code(0),
              (Words{CreateLocalVar, PushConstant, 6, GetUnitValue, PushLocal, 0, GetUnitValue, Add, PushLocal, 0,
                     PushConstant, 2, Mul, GetUnitValue, Add, Sleep, PushConstant, 0, Return}));
}

TEST(Words, ReservedWordsNameNothingElse) {
    // The mixed letter case is deliberate: a reserved word is refused as a variable's name however
    // it is written.
    for (const char* word : {"TRUE", "false", "AND", "or", "Not", "xor", "break", "wait-for-scale"}) {
        const Compiled c = compile(std::string("static-var ") + word + ";\nGo() {}\n");
        EXPECT_FALSE(c.result.ok) << word;
    }
    // scale begins a statement only where no '=' follows it.
    const Compiled c = compile("static-var scale;\nGo() { scale = 2; }\n");
    EXPECT_TRUE(c.result.ok);
}

} // namespace
} // namespace quillmar::test
