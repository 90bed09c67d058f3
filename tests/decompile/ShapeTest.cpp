// Each statement kind and nesting shape of the standard layout: the words,
// and the exact text that comes back.
#include "DecompileHelpers.h"

#include <gtest/gtest.h>

namespace quillmar::test {
namespace {

// One row of the table behind the Shape tests. The code leaves out the closing return, which
// unitWith adds, and the text is the body alone, between the braces of Go.
struct ShapeCase {
    // Becomes the last part of the test's name, so it has to be unique in its table and hold only
    // letters and digits, as gtest asks of parameter names.
    const char* name;
    // A push or a static read takes two words, and so does a jump with its target. In the row If,
    // the condition fills words 0 and 1, IfNot and its target 2 and 3, push(100) 4 and 5, and
    // Sleep 6, so the target 7 is the first word after the block. Adding or removing a word means
    // counting the targets behind it again.
    Words code; // the body of Go, script 0, so jump targets count from 0
    const char* text;
};

// Pieces base and turret, statics s0 and s1, and Helper(v0, v1) as script 1.
std::string unitWith(const Words& code) {
    // The closing return follows the code at once, so a jump to the end of the code lands on its
    // first word, and that return adds no line to the expected text. Helper has to stay second, as
    // the row Scripts calls it by the index 1, and the rows count on two pieces and two statics
    // being there to name.
    return CobBuilder()
        .pieces({"base", "turret"})
        .statics(2)
        .script("Go", words({code, implicitReturn()}))
        .script("Helper", words({ops({op::CreateLocal, op::CreateLocal}), implicitReturn()}))
        .build();
}

// What tells the shapes apart is where the jumps go. In IfElse, IfNot goes to 9, just past the
// Jump at 7, and that Jump goes on to 12, the end of the else. In While the same Jump goes back to
// 0, where the condition starts. An empty else is a Jump to the word right after itself. Operands
// are pushed in the reverse of the printed order for Move, Turn and Spin: speed before target,
// acceleration before speed. An acceleration or deceleration of 0 drops its clause.
const ShapeCase Shapes[] = {
    {"Assignment", words({push(5), ops({op::PopStatic, 1})}), "\ts1 = 5;\n"},
    {"VarThenAssignment", words({ops({op::CreateLocal, op::CreateLocal}), push(1), ops({op::PopLocal, 1})}),
     "\tvar v0, v1;\n\tv1 = 1;\n"},
    {"VarAfterStatement", words({push(1), ops({op::Sleep, op::CreateLocal}), local(0), ops({op::Sleep})}),
     "\tsleep 1;\n\tvar v0;\n\tsleep v0;\n"},
    {"If", words({push(1), ops({op::IfNot, 7}), push(100), ops({op::Sleep})}), "\tif (1)\n\t{\n\t\tsleep 100;\n\t}\n"},
    {"EmptyIf", words({stat(0), ops({op::IfNot, 4})}), "\tif (s0)\n\t{\n\t}\n"},
    {"IfElse",
     words({push(1), ops({op::IfNot, 9}), push(1), ops({op::Sleep, op::Jump, 12}), push(2), ops({op::Sleep})}),
     "\tif (1)\n\t{\n\t\tsleep 1;\n\t}\n\telse\n\t{\n\t\tsleep 2;\n\t}\n"},
    {"EmptyElse", words({push(1), ops({op::IfNot, 9}), push(1), ops({op::Sleep, op::Jump, 9})}),
     "\tif (1)\n\t{\n\t\tsleep 1;\n\t}\n\telse\n\t{\n\t}\n"},
    // The inner if-else with an empty else ends where the outer if does.
    {"IfEndingInEmptyElse",
     words({push(1), ops({op::IfNot, 13}), push(2), ops({op::IfNot, 13}), push(1), ops({op::Sleep, op::Jump, 13})}),
     "\tif (1)\n\t{\n\t\tif (2)\n\t\t{\n\t\t\tsleep 1;\n\t\t}\n\t\telse\n\t\t{\n\t\t}\n\t}\n"},
    {"IfElseEndingInEmptyElse",
     words({push(1), ops({op::IfNot, 15}), push(2), ops({op::IfNot, 13}), push(1),
            ops({op::Sleep, op::Jump, 13, op::Jump, 15})}),
     "\tif (1)\n\t{\n\t\tif (2)\n\t\t{\n\t\t\tsleep 1;\n\t\t}\n\t\telse\n\t\t{\n\t\t}\n\t}\n\telse\n\t{\n\t}\n"},
    {"ElseIf",
     words({stat(0), ops({op::IfNot, 9}), push(1), ops({op::Sleep, op::Jump, 16}), stat(1), ops({op::IfNot, 16}),
            push(2), ops({op::Sleep})}),
     "\tif (s0)\n\t{\n\t\tsleep 1;\n\t}\n\telse if (s1)\n\t{\n\t\tsleep 2;\n\t}\n"},
    {"ElseHoldingTwoStatements",
     words({stat(0), ops({op::IfNot, 9}), push(1), ops({op::Sleep, op::Jump, 19}), stat(1), ops({op::IfNot, 16}),
            push(2), ops({op::Sleep}), push(3), ops({op::Sleep})}),
     "\tif (s0)\n\t{\n\t\tsleep 1;\n\t}\n\telse\n\t{\n\t\tif (s1)\n\t\t{\n\t\t\tsleep 2;\n\t\t}\n\t\tsleep 3;\n\t}\n"},
    {"While", words({stat(0), ops({op::IfNot, 9}), push(1), ops({op::Sleep, op::Jump, 0})}),
     "\twhile (s0)\n\t{\n\t\tsleep 1;\n\t}\n"},
    {"WhileAfterStatement",
     words({push(1), ops({op::Sleep}), stat(0), ops({op::IfNot, 12}), push(1), ops({op::Sleep, op::Jump, 3})}),
     "\tsleep 1;\n\twhile (s0)\n\t{\n\t\tsleep 1;\n\t}\n"},
    {"WhileEndingInReturn", words({stat(0), ops({op::IfNot, 9}), push(3), ops({op::Return, op::Jump, 0})}),
     "\twhile (s0)\n\t{\n\t\treturn (3);\n\t}\n"},
    {"IfHoldingWhile",
     words({stat(0), ops({op::IfNot, 13}), stat(1), ops({op::IfNot, 13}), push(1), ops({op::Sleep, op::Jump, 4})}),
     "\tif (s0)\n\t{\n\t\twhile (s1)\n\t\t{\n\t\t\tsleep 1;\n\t\t}\n\t}\n"},
    {"WhileHoldingIfElse",
     words({stat(0), ops({op::IfNot, 15}), stat(1), ops({op::IfNot, 13}), push(1),
            ops({op::Sleep, op::Jump, 13, op::Jump, 0})}),
     "\twhile (s0)\n\t{\n\t\tif (s1)\n\t\t{\n\t\t\tsleep 1;\n\t\t}\n\t\telse\n\t\t{\n\t\t}\n\t}\n"},
    {"CodeAfterReturn", words({push(1), ops({op::Return}), push(2), ops({op::Sleep})}), "\treturn (1);\n\tsleep 2;\n"},
    {"BareReturn", words({push(0), ops({op::Return}), push(2), ops({op::Sleep})}), "\treturn;\n\tsleep 2;\n"},
    {"Move", words({push(163840), push(409600), ops({op::Move, 0, 1})}), "\tmove base to y-axis [2.5] speed [1];\n"},
    {"MoveNow", words({push(-81920), ops({op::MoveNow, 1, 0})}), "\tmove turret to x-axis [-0.5] now;\n"},
    {"Turn", words({push(1820), push(16380), ops({op::Turn, 1, 2})}), "\tturn turret to z-axis <90> speed <10>;\n"},
    {"TurnNow", words({stat(1), ops({op::TurnNow, 0, 1})}), "\tturn base to y-axis s1 now;\n"},
    {"SpinWithoutAccelerate", words({push(0), push(1820), ops({op::Spin, 0, 1})}),
     "\tspin base around y-axis speed <10>;\n"},
    {"SpinAccelerate", words({push(91), push(1820), ops({op::Spin, 0, 1})}),
     "\tspin base around y-axis speed <10> accelerate <0.5>;\n"},
    {"StopSpin", words({push(0), ops({op::StopSpin, 0, 0}), push(182), ops({op::StopSpin, 1, 2})}),
     "\tstop-spin base around x-axis;\n\tstop-spin turret around z-axis decelerate <1>;\n"},
    {"PieceStatements",
     ops({op::Show, 0, op::Hide, 1, op::Cache, 0, op::DontCache, 1, word::Shade, 0, op::DontShade, 1}),
     "\tshow base;\n\thide turret;\n\tcache base;\n\tdont-cache turret;\n\tshade base;\n\tdont-shade turret;\n"},
    {"EmitSfx", words({push(1024), ops({op::EmitSfx, 1})}), "\temit-sfx 1024 from turret;\n"},
    {"Waits", ops({op::WaitForTurn, 0, 1, op::WaitForMove, 1, 2}),
     "\twait-for-turn base around y-axis;\n\twait-for-move turret along z-axis;\n"},
    {"Signals", words({push(2), ops({op::Signal}), push(4), ops({op::SetSignalMask})}),
     "\tsignal 2;\n\tset-signal-mask 4;\n"},
    {"Scripts", words({push(1), stat(0), ops({op::StartScript, 1, 2}), ops({op::CallScript, 1, 0})}),
     "\tstart-script Helper(1, s0);\n\tcall-script Helper();\n"},
    {"Explode", words({push(3), ops({op::Explode, 1})}), "\texplode turret type 3;\n"},
    {"Set", words({push(1), push(0), ops({op::SetValue}), stat(0), push(5), ops({op::SetValue})}),
     "\tset ACTIVATION to 0;\n\tset (s0) to 5;\n"},
    {"AttachAndDrop", words({stat(0), push(1), push(0), ops({op::AttachUnit}), stat(0), ops({op::DropUnit})}),
     "\tattach-unit s0 to turret;\n\tdrop-unit s0;\n"},
};

// Holds nothing of its own; it gives TEST_P its suite and, through GetParam, the row under test.
class Shape : public testing::TestWithParam<ShapeCase> {};

// Runs once for each row of Shapes, so a row added to the table is a test without further code.
TEST_P(Shape, GivesItsSource) {
    const Decompiled d = decompile(unitWith(GetParam().code));
    EXPECT_EQ(body(d.result.text, "Go"), GetParam().text);
    // gtest evaluates what is streamed only when the check fails, so front() is not reached on an
    // empty list.
    EXPECT_TRUE(d.warnings.items.empty()) << d.warnings.items.front().describe();
}

// The third argument names each test after its row, as in Statements/Shape.GivesItsSource/If,
// where gtest would otherwise number them.
INSTANTIATE_TEST_SUITE_P(Statements, Shape, testing::ValuesIn(Shapes),
                         [](const testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

// One row of the table behind the Expression tests: the words that compute a value and the text of
// that value alone.
struct ExpressionCase {
    const char* name;
    // In stack order: operands come before their operator, and the operand pushed first is the
    // left one. The words must not store the value themselves, as the test appends the PopStatic.
    Words code; // leaves one value, which is assigned to s0
    // Without the `s0 = ` before it and the semicolon after it, which the test puts around it.
    const char* text;
};

// Brackets appear where the order of the words needs them: s0, s1, Subtract, 1, Subtract is `s0 -
// s1 - 1`, while both Subtracts at the end give `s0 - (s1 - 1)`. Zero minus a value prints as a
// negation, but zero minus the constant 5 stays `0 - 5`, because `-5` is the text of the single
// constant. The short Get takes only its selector, and the long one four arguments more, whose
// trailing zeros are dropped; with all four zero one stays, `HEALTH(0)`, which keeps it apart from
// the short `HEALTH`.
const ExpressionCase Expressions[] = {
    {"LeftGrouping", words({stat(0), stat(1), ops({op::Subtract}), push(1), ops({op::Subtract})}), "s0 - s1 - 1"},
    {"RightOperandOfEqualPrecedence", words({stat(0), stat(1), push(1), ops({op::Subtract, op::Subtract})}),
     "s0 - (s1 - 1)"},
    {"LooserLeftOperand", words({stat(0), stat(1), ops({op::Add}), push(2), ops({op::Multiply})}), "(s0 + s1) * 2"},
    {"TighterRightOperand", words({stat(0), stat(1), push(2), ops({op::Multiply, op::Add})}), "s0 + s1 * 2"},
    {"ZeroMinusConstant", words({push(0), push(5), ops({op::Subtract})}), "0 - 5"},
    {"NegativeConstantOperand", words({stat(0), push(-5), ops({op::Subtract})}), "s0 - -5"},
    {"NegativeConstant", push(-5), "-5"},
    {"Negation", words({push(0), stat(1), ops({op::Subtract})}), "-s1"},
    {"NegationOfSum", words({push(0), stat(0), stat(1), ops({op::Add, op::Subtract})}), "-(s0 + s1)"},
    {"NegationOfNegation", words({push(0), push(0), stat(1), ops({op::Subtract, op::Subtract})}), "0 - -s1"},
    {"NegationTimes", words({push(0), stat(1), ops({op::Subtract}), stat(0), ops({op::Multiply})}), "-s1 * s0"},
    {"Unary", words({stat(0), ops({op::CompareNot}), stat(1), ops({word::BitwiseNot, op::CompareAnd})}), "!s0 && ~s1"},
    {"NotOfComparison", words({stat(0), stat(1), ops({op::Less, op::CompareNot})}), "!(s0 < s1)"},
    // Chains of logical operators are bracketed whatever the precedence, so
    // that either reading of them gives the same words.
    {"Logic", words({stat(0), stat(1), push(1), ops({op::CompareAnd, op::CompareOr})}), "s0 || (s1 && 1)"},
    {"LogicGrouped", words({stat(0), stat(1), ops({op::CompareOr}), push(1), ops({op::CompareAnd})}),
     "(s0 || s1) && 1"},
    {"AndFromTheLeft", words({stat(0), stat(1), ops({op::CompareAnd}), push(1), ops({op::CompareAnd})}),
     "(s0 && s1) && 1"},
    {"OrFromTheLeft", words({stat(0), stat(1), ops({op::CompareOr}), push(1), ops({op::CompareOr})}),
     "(s0 || s1) || 1"},
    {"Xor", words({stat(0), stat(1), push(1), ops({op::Less, word::LogicalXor})}), "s0 ^^ s1 < 1"},
    {"XorOfAnd", words({stat(0), stat(1), ops({op::CompareAnd}), push(1), ops({word::LogicalXor})}), "(s0 && s1) ^^ 1"},
    {"LogicInsideComparison", words({stat(0), stat(1), ops({op::CompareOr}), push(1), ops({op::Equal})}),
     "(s0 || s1) == 1"},
    {"Bitwise",
     words(
         {stat(0), stat(1), ops({word::BitwiseXor}), push(3), ops({op::BitwiseOr}), push(1), ops({word::BitwiseAnd})}),
     "(s0 ^ s1 | 3) & 1"},
    {"Comparisons",
     words({stat(0), stat(1), ops({op::Less}), push(1), ops({op::Equal}), stat(0), stat(1),
            ops({word::GreaterEqual, op::NotEqual})}),
     "s0 < s1 == 1 != s0 >= s1"},
    {"DivisionAndRemainder", words({stat(0), stat(1), push(3), ops({word::Mod, op::Divide})}), "s0 / (s1 % 3)"},
    {"Rand", words({push(1), push(10), ops({op::Rand})}), "rand(1, 10)"},
    {"GetNamed", words({push(4), ops({op::Get})}), "get HEALTH"},
    {"GetNumber", words({push(99), ops({op::Get})}), "get 99"},
    {"GetExpression", words({stat(1), ops({op::Get})}), "get (s1)"},
    {"GetPiece", words({push(7), push(1), push(0), push(0), push(0), ops({word::Get})}), "get PIECE_XZ(turret)"},
    {"GetTrailingZeros", words({push(15), stat(0), stat(1), push(0), push(0), ops({word::Get})}), "get HYPOT(s0, s1)"},
    {"GetInnerZero", words({push(15), stat(0), push(0), push(0), stat(1), ops({word::Get})}),
     "get HYPOT(s0, 0, 0, s1)"},
    {"GetAllZero", words({push(4), push(0), push(0), push(0), push(0), ops({word::Get})}), "get HEALTH(0)"},
    {"GetInSum", words({push(4), ops({op::Get}), push(1), ops({op::Add})}), "get HEALTH + 1"},
};

// Carries the row for the TEST_P below. Those tests run under the suite Operators/Expression, so
// the plain TEST(Expression, ...) further down is a suite of its own and does not use this
// fixture.
class Expression : public testing::TestWithParam<ExpressionCase> {};

TEST_P(Expression, PrintsWithTheFewestParentheses) {
    // PopStatic 0 takes the value off the stack and makes a statement of it; the expression alone
    // would be no line of a script.
    const Decompiled d = decompile(unitWith(words({GetParam().code, ops({op::PopStatic, 0})})));
    // The std::string comes first because two plain character pointers cannot be added.
    EXPECT_EQ(body(d.result.text, "Go"), std::string("\ts0 = ") + GetParam().text + ";\n");
    EXPECT_TRUE(d.warnings.items.empty()) << d.warnings.items.front().describe();
}

INSTANTIATE_TEST_SUITE_P(Operators, Expression, testing::ValuesIn(Expressions),
                         [](const testing::TestParamInfo<ExpressionCase>& info) {
                             return std::string(info.param.name);
                         });

// Values whose text is longer than the room a script's text starts with,
// of long names (in get's arguments), down a chain of operators and nested
// to the right: the text grows inside a value and loses none of it.
TEST(Expression, LongerThanTheTextsFirstRoom) {
    // The name has 47 characters, which makes each `get PIECE_XZ(...)` 61 characters long.
    const std::string piece = "a_piece_whose_name_is_longer_than_sixteen_bytes";
    // Selector 7 prints as PIECE_XZ, and its first argument, 0, as the name of piece 0. The other
    // three zeros are trailing and leave no text.
    const Words term = words({push(7), push(0), push(0), push(0), push(0), ops({word::Get})});
    constexpr int Terms = 80;
    Words chain = term, nested;
    std::string chainText = "get PIECE_XZ(" + piece + ")", nestedText, nestedEnd;
    // Each round adds one term and its Add at once, so the sum groups to the left and needs no
    // brackets.
    for (int k = 1; k < Terms; ++k) {
        chain = words({chain, term, ops({op::Add})});
        chainText += " + get PIECE_XZ(" + piece + ")";
    }
    // All 80 terms are pushed before the first Subtract, so each Subtract joins the two topmost
    // values and the grouping runs to the right.
    for (int k = 0; k < Terms; ++k) nested = words({nested, term});
    // Builds the text from the outside in, gathering the closing brackets in nestedEnd. With three
    // terms t it would be `t - (` and then `t - `, and after the loop `t` and `)`, in all `t - (t
    // - t)`.
    for (int k = 1; k < Terms; ++k) {
        nested = words({nested, ops({op::Subtract})});
        nestedText += "get PIECE_XZ(" + piece + ") - ";
        // The last round opens no bracket, since only a single term follows it: 80 terms have 79
        // minus signs but 78 pairs of brackets.
        if (k + 1 < Terms) {
            nestedText += "(";
            nestedEnd += ")";
        }
    }
    nestedText += "get PIECE_XZ(" + piece + ")" + nestedEnd;
    // The chain comes to 80 * 61 + 79 * 3 = 5117 characters. A shorter name or fewer terms could
    // leave the text too short to test anything, and this stops the test then.
    ASSERT_GT(chainText.size(), 4096u);
    const std::string image =
        CobBuilder()
            .pieces({piece})
            .statics(1)
            .script("Go", words({chain, ops({op::PopStatic, 0}), nested, ops({op::PopStatic, 0}), implicitReturn()}))
            .build();
    // Both values stand in one script, so the second is written behind more than 5000 characters
    // of the first.
    const Decompiled d = decompile(image, true);
    EXPECT_EQ(body(d.result.text, "Go"), "\ts0 = " + chainText + ";\n\ts0 = " + nestedText + ";\n");
    EXPECT_TRUE(d.result.verified);
    // The text compared above is built by this test; an exact script shows as well that it
    // compiles back to the same words.
    EXPECT_EQ(d.result.exact, 1u);
}

TEST(Unit, DeclaresPiecesAndStaticsAndEachScript) {
    const Decompiled d = decompile(unitWith(words({push(1), ops({op::Sleep})})));
    // Compares all that stands before the first script, blank line included, here with the real
    // \r\n. Were `Go(` not found, substr would give the whole text and the comparison would fail.
    EXPECT_EQ(d.result.text.substr(0, d.result.text.find("Go(")), "piece base, turret;\r\nstatic-var s0, s1;\r\n\r\n");
    // No call in this Go passes Helper arguments, and its two locals come back as a `var` line,
    // not as parameters.
    EXPECT_NE(d.result.text.find("\r\nHelper()\r\n{\r\n\tvar v0, v1;\r\n}\r\n"), std::string::npos) << d.result.text;
    EXPECT_EQ(d.result.scripts, 2u);
}

TEST(Unit, PlaysSoundsByName) {
    // The operand of PlaySound is a place in the sound table, so 1 is the second name, whose
    // capital is kept. The volume-like 10 is the value pushed before it and prints after the name.
    const std::string image = CobBuilder()
                                  .version(6)
                                  .pieces({"base"})
                                  .sounds({"boom", "Click"})
                                  .script("Go", words({push(10), ops({word::PlaySound, 1}), implicitReturn()}))
                                  .build();
    EXPECT_EQ(body(decompile(image).result.text, "Go"), "\tplay-sound(\"Click\", 10);\n");
}

// A string of the language has no escapes: a script that plays a sound
// whose name holds a quote or a line end is not rebuilt, and says so.
TEST(Unit, ASoundNameNoStringCanHoldLeavesItsScriptNotRebuilt) {
    // Each name in turn is sound 0, which Go plays, while Other plays the harmless sound 1.
    for (const char* name : {"A\"C", "A\nC"}) {
        const std::string image = CobBuilder()
                                      .version(6)
                                      .pieces({"base"})
                                      .sounds({name, "click"})
                                      .script("Go", words({push(10), ops({word::PlaySound, 0}), implicitReturn()}))
                                      .script("Other", words({push(10), ops({word::PlaySound, 1}), implicitReturn()}))
                                      .build();
        const Decompiled d = decompile(image, true);
        EXPECT_EQ(d.result.notRebuilt, 1u);
        // The error line stands inside the body of Go, so the script keeps its place in the text.
        EXPECT_NE(body(d.result.text, "Go").find("#error script Go could not be rebuilt"), std::string::npos)
            << d.result.text;
        // One script that fails must not take the others with it.
        EXPECT_EQ(body(d.result.text, "Other"), "\tplay-sound(\"click\", 10);\n");
        // Each script falls under one of the three counts. The sum leaves open whether Other is
        // exact or only equivalent.
        EXPECT_EQ(d.result.exact + d.result.equivalent + d.result.notRebuilt, 2u);
    }
}

TEST(Unit, LongDeclarationsContinueOnNewLines) {
    std::vector<std::string> pieces;
    // Ten names, so that the list goes past the eight the first line holds.
    for (int i = 0; i < 10; ++i) pieces.push_back(std::string("p").append(std::to_string(i)));
    const Decompiled d = decompile(CobBuilder().pieces(pieces).script("Go", implicitReturn()).build());
    // Cuts the text just after the first semicolon. Were there none, npos + 1 wraps to 0 and the
    // empty string fails the comparison.
    EXPECT_EQ(d.result.text.substr(0, d.result.text.find(';') + 1),
              "piece p0, p1, p2, p3, p4, p5, p6, p7,\r\n\tp8, p9;");
}

TEST(DecompileParallel, ThreadsGiveTheSameText) {
    CobBuilder builder;
    builder.pieces({"base"}).statics(1);
    // Each script sleeps for its own number, so scripts that were swapped, lost or doubled would
    // change the text.
    for (int i = 0; i < 40; ++i)
        builder.script(std::string("S").append(std::to_string(i)),
                       words({push(i), ops({op::Sleep}), implicitReturn()}));
    const std::string image = builder.build();
    DecompileOptions options;
    // Only the text matters here, and the same options object serves all three runs, so this holds
    // for the later ones too.
    options.verify = false;
    const std::string one = decompileCob(image, options).text;
    options.threads = 7;
    EXPECT_EQ(decompileCob(image, options).text, one);
    // Equal texts could both lack the last script; this shows that it is there and whole.
    EXPECT_NE(one.find("S39()\r\n{\r\n\tsleep 39;\r\n}\r\n"), std::string::npos);
    // Left in parts, the text is the same in order, and not also whole.
    options.wholeText = false;
    // Still on seven threads, as only wholeText has changed since the run before.
    const DecompileResult parts = decompileCob(image, options);
    EXPECT_TRUE(parts.text.empty());
    // With so few parts the joining below would say little about their order.
    EXPECT_GT(parts.parts.size(), 2u);
    std::string joined;
    for (const std::string& part : parts.parts) joined += part;
    // The parts joined as they stand must give the whole text, so separators between scripts
    // belong to the parts themselves.
    EXPECT_EQ(joined, one);
}

} // namespace
} // namespace quillmar::test
