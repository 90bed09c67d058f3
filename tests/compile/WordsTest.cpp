// Each statement and expression form against the words of the standard
// layout, written out by hand. In these scripts the body starts at word 2 of
// the code block (after the CREATE_LOCAL_VARs of `a` and `b`), so a jump to
// body word n has the target 2 + n.
#include "CompileHelpers.h"

#include <gtest/gtest.h>

namespace quillmar::test {
namespace {

using namespace word;

// One row of the two tables of Case values below. For Statements `body` is a run of whole
// statements; for Expressions it is a bare expression without the semicolon, and `tail` is not
// read there. `name` ends up in the test's name, so it has to be unique in its table and hold only
// letters, digits and underscores.
struct Case {
    const char* name;
    const char* body;
    // Opcodes and their operands in one flat run. A jump operand is an index into the code block,
    // not a distance. Traced for if_else: the condition is at 2 and 3, JumpIfZero at 4 with its
    // target at 5, the first branch at 6 to 9, and Jump with its target at 10 and 11. The else
    // branch starts at 12, the JumpIfZero target, and ends before 16, the Jump target.
    Words words;
    // True means that the expected words leave out the implicit PUSH_CONSTANT 0, RETURN at the
    // script's end. What counts is the last statement as written: `while (1) return;` keeps true
    // because the while is last, and so does `return; b = 1;`.
    bool tail = true; // false for a body whose last statement is a return
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a parameter would be printed as the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.body; }

// The rows fix the order on the stack as well as the opcode. Speed is pushed before the target:
// `move base to x-axis [1] speed [2]` pushes 2 x 163840 = 327680, then 163840. Acceleration comes
// before the spin speed, and when it is left out a 0 is pushed in its place, so the opcode finds
// the same number of values either way. Piece and axis are not pushed here; they follow the opcode
// as operands.
class Statements : public testing::TestWithParam<Case> {};

// The control-flow rows expect jumps even where they look redundant. An empty else still gets a
// Jump to the very next word (12 in if_empty_else), and a loop whose body returns still gets its
// Jump back to 2. In break_leaves_the_innermost_while the first break goes to 14, just past the
// inner loop's jump back at 12, and the second to 18, just past the outer loop's at 16.
TEST_P(Statements, CompileToTheirWords) {
    // The empty braces are default options, needed only to reach the third argument.
    EXPECT_EQ(bodyWords(GetParam().body, {}, GetParam().tail), GetParam().words) << GetParam().body;
}

// Locals: a is 0, b is 1; statics: s is 0, t is 1; pieces: base 0, turret 1.
INSTANTIATE_TEST_SUITE_P(
    Forms, Statements,
    testing::Values(
        Case{"assign_local", "b = 5;", {PushConstant, 5, PopLocal, 1}},
        Case{"assign_static", "t = a;", {PushLocal, 0, PopStatic, 1}},
        Case{"assign_piece_value", "s = turret;", {PushConstant, 1, PopStatic, 0}},
        Case{"var_later", "var c; c = 1;", {CreateLocalVar, PushConstant, 1, PopLocal, 2}},
        Case{"if", "if (a) b = 1;", {PushLocal, 0, JumpIfZero, 10, PushConstant, 1, PopLocal, 1}},
        Case{"if_else",
             "if (a) b = 1; else b = 2;",
             {PushLocal, 0, JumpIfZero, 12, PushConstant, 1, PopLocal, 1, Jump, 16, PushConstant, 2, PopLocal, 1}},
        Case{"if_empty_else",
             "if (a) b = 1; else {}",
             {PushLocal, 0, JumpIfZero, 12, PushConstant, 1, PopLocal, 1, Jump, 12}},
        Case{"while",
             "while (a) { a = a - 1; }",
             {PushLocal, 0, JumpIfZero, 15, PushLocal, 0, PushConstant, 1, Sub, PopLocal, 0, Jump, 2}},
        Case{"while_ends_in_return",
             "while (1) return;",
             {PushConstant, 1, JumpIfZero, 11, PushConstant, 0, Return, Jump, 2}},
        Case{"nested_if_in_while",
             "while (a) if (b) a = 0;",
             {PushLocal, 0, JumpIfZero, 16, PushLocal, 1, JumpIfZero, 14, PushConstant, 0, PopLocal, 0, Jump, 2}},
        Case{"dangling_else_takes_nearest_if",
             "if (a) if (b) s = 1; else s = 2;",
             {PushLocal, 0, JumpIfZero, 20, PushLocal, 1, JumpIfZero, 16, PushConstant, 1, PopStatic, 0, Jump, 20,
              PushConstant, 2, PopStatic, 0}},
        Case{"move_speed",
             "move base to x-axis [1] speed [2];",
             {PushConstant, 327680, PushConstant, 163840, Move, 0, 0}},
        Case{"move_now", "move turret to y-axis a now;", {PushLocal, 0, MoveNow, 1, 1}},
        Case{"turn_speed",
             "turn turret to z-axis <90> speed <45>;",
             {PushConstant, 8190, PushConstant, 16380, Turn, 1, 2}},
        Case{"turn_now", "turn base to x-axis <-10> now;", {PushConstant, -1820, TurnNow, 0, 0}},
        Case{"spin_accelerate",
             "spin base around y-axis speed 100 accelerate 5;",
             {PushConstant, 5, PushConstant, 100, Spin, 0, 1}},
        Case{"spin", "spin base around y-axis speed a;", {PushConstant, 0, PushLocal, 0, Spin, 0, 1}},
        Case{"stop_spin_decelerate", "stop-spin turret around z-axis decelerate 7;", {PushConstant, 7, StopSpin, 1, 2}},
        Case{"stop_spin", "stop-spin turret around x-axis;", {PushConstant, 0, StopSpin, 1, 0}},
        Case{"show", "show base;", {Show, 0}}, Case{"hide", "hide turret;", {Hide, 1}},
        Case{"cache", "cache base;", {Cache, 0}}, Case{"dont_cache", "dont-cache base;", {DontCache, 0}},
        Case{"shade", "shade turret;", {Shade, 1}}, Case{"dont_shade", "dont-shade turret;", {DontShade, 1}},
        Case{"emit_sfx", "emit-sfx 1024 from turret;", {PushConstant, 1024, EmitSfx, 1}},
        Case{"wait_for_turn", "wait-for-turn turret around y-axis;", {WaitForTurn, 1, 1}},
        Case{"wait_for_move", "wait-for-move base along z-axis;", {WaitForMove, 0, 2}},
        Case{"sleep", "sleep 100;", {PushConstant, 100, Sleep}}, Case{"signal", "signal 2;", {PushConstant, 2, Signal}},
        Case{"set_signal_mask", "set-signal-mask a;", {PushLocal, 0, SetSignalMask}},
        Case{"start_script", "start-script Go(1);", {PushConstant, 1, StartScript, 0, 1}},
        Case{"call_script", "call-script go(a);", {PushLocal, 0, CallScript, 0, 1}},
        Case{"explode", "explode turret type 3;", {PushConstant, 3, Explode, 1}},
        Case{"set", "set ACTIVATION to 1;", {PushConstant, 1, PushConstant, 1, Set}},
        Case{"set_number", "set 82 to a;", {PushConstant, 82, PushLocal, 0, Set}},
        Case{"attach_unit", "attach-unit a to turret;", {PushLocal, 0, PushConstant, 1, PushConstant, 0, AttachUnit}},
        Case{"drop_unit", "drop-unit a;", {PushLocal, 0, DropUnit}},
        Case{"return", "return;", {PushConstant, 0, Return}, false},
        Case{"return_value", "return (a);", {PushLocal, 0, Return}, false},
        Case{"return_without_parentheses", "return a + 1;", {PushLocal, 0, PushConstant, 1, Add, Return}, false},
        Case{"dead_code_after_return", "return; b = 1;", {PushConstant, 0, Return, PushConstant, 1, PopLocal, 1}},
        Case{"block_and_empty_statement", "{ ; show base; }", {Show, 0}},
        // The dialect of real sources.
        Case{"increment_static", "++s;", {PushStatic, 0, PushConstant, 1, Add, PopStatic, 0}},
        Case{"decrement_parameter", "--a;", {PushLocal, 0, PushConstant, 1, Sub, PopLocal, 0}},
        Case{"increment_local", "++b;", {PushLocal, 1, PushConstant, 1, Add, PopLocal, 1}},
        Case{"attach_unit_expression",
             "attach-unit a to 0 - 1;",
             {PushLocal, 0, PushConstant, 0, PushConstant, 1, Sub, PushConstant, 0, AttachUnit}},
        Case{"set_unknown_unit_value", "set UNKNOWN_UNIT_VALUE(82) to 5;", {PushConstant, 82, PushConstant, 5, Set}},
        Case{"set_value_in_parentheses", "set (MY_ID) to a;", {PushConstant, 71, PushLocal, 0, Set}},
        Case{"scale_speed", "scale turret to [1] speed [2];", {PushConstant, 327680, PushConstant, 163840, Scale, 1}},
        Case{"scale_now", "SCALE base to a now;", {PushLocal, 0, ScaleNow, 0}},
        Case{"wait_for_scale", "wait-for-scale turret;", {WaitForScale, 1}},
        Case{"scale_is_still_a_name", "var scale; scale = 2;", {CreateLocalVar, PushConstant, 2, PopLocal, 2}},
        Case{"break",
             "while (a) { if (b) break; sleep 1; }",
             {PushLocal, 0, JumpIfZero, 17, PushLocal, 1, JumpIfZero, 12, Jump, 17, PushConstant, 1, Sleep, Jump, 2}},
        Case{"break_leaves_the_innermost_while",
             "while (a) { while (b) break; break; }",
             {PushLocal, 0, JumpIfZero, 18, PushLocal, 1, JumpIfZero, 14, Jump, 14, Jump, 6, Jump, 18, Jump, 2}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Operands come out in source order with the operator after them, so the place of an operator word
// shows the grouping. `1 - 2 - 3` gives 1, 2, Sub, 3, Sub, which is -4; grouping from the right
// would put both Subs at the end and give 2. Operations on constants are expected to stay
// operations: `1 + 2 * 3` is five instructions, not a single push of 7.
class Expressions : public testing::TestWithParam<Case> {};

// Each expression is assigned to b: its words, then POP_LOCAL 1.
TEST_P(Expressions, CompileToTheirWords) {
    // A copy, because GetParam returns a reference to a const row and the store to b has to be
    // appended.
    Words expected = GetParam().words;
    expected.insert(expected.end(), {PopLocal, 1});
    EXPECT_EQ(bodyWords(std::string("b = ") + GetParam().body + ";"), expected) << GetParam().body;
}

// The get rows have two shapes. A value without arguments is pushed alone and read by
// GetUnitValue. With an argument list the opcode is Get, which is given the value and four
// arguments, the missing ones filled with 0: `get piece_xz(turret)` pushes 7, 1, 0, 0, 0.
// UNKNOWN_UNIT_VALUE(n) counts as the number n, so it takes a second pair of parentheses, as in
// `(74)(a)`, to make an argument list.
INSTANTIATE_TEST_SUITE_P(
    Forms, Expressions,
    testing::Values(
        Case{"or", "a || 1", {PushLocal, 0, PushConstant, 1, LogicalOr}},
        Case{"and", "a && 1", {PushLocal, 0, PushConstant, 1, LogicalAnd}},
        Case{"bit_or", "a | 1", {PushLocal, 0, PushConstant, 1, BitwiseOr}},
        Case{"bit_xor", "a ^ 1", {PushLocal, 0, PushConstant, 1, BitwiseXor}},
        Case{"bit_and", "a & 1", {PushLocal, 0, PushConstant, 1, BitwiseAnd}},
        Case{"equal", "a == 1", {PushLocal, 0, PushConstant, 1, Equal}},
        Case{"not_equal", "a != 1", {PushLocal, 0, PushConstant, 1, NotEqual}},
        Case{"less", "a < 1", {PushLocal, 0, PushConstant, 1, Less}},
        Case{"less_equal", "a <= 1", {PushLocal, 0, PushConstant, 1, LessEqual}},
        Case{"greater", "a > 1", {PushLocal, 0, PushConstant, 1, Greater}},
        Case{"greater_equal", "a >= 1", {PushLocal, 0, PushConstant, 1, GreaterEqual}},
        Case{"add", "a + 1", {PushLocal, 0, PushConstant, 1, Add}},
        Case{"sub", "a - 1", {PushLocal, 0, PushConstant, 1, Sub}},
        Case{"sub_without_blanks", "a-1", {PushLocal, 0, PushConstant, 1, Sub}},
        Case{"mul", "a * 1", {PushLocal, 0, PushConstant, 1, Mul}},
        Case{"div", "a / 1", {PushLocal, 0, PushConstant, 1, Div}},
        Case{"mod", "a % 1", {PushLocal, 0, PushConstant, 1, Mod}}, Case{"not", "!a", {PushLocal, 0, LogicalNot}},
        Case{"bit_not", "~a", {PushLocal, 0, BitwiseNot}},
        Case{"negate_name", "-a", {PushConstant, 0, PushLocal, 0, Sub}},
        Case{"names_minus_name", "a-b", {PushLocal, 0, PushLocal, 1, Sub}}, Case{"static", "t", {PushStatic, 1}},
        Case{"piece", "turret", {PushConstant, 1}}, Case{"rand", "rand(1, a)", {PushConstant, 1, PushLocal, 0, Rand}},
        Case{"get_name", "get HEALTH", {PushConstant, 4, GetUnitValue}},
        Case{"get_case",
             "get piece_xz(turret)",
             {PushConstant, 7, PushConstant, 1, PushConstant, 0, PushConstant, 0, PushConstant, 0, Get}},
        Case{"get_four",
             "get 71(1, 2, 3, 4)",
             {PushConstant, 71, PushConstant, 1, PushConstant, 2, PushConstant, 3, PushConstant, 4, Get}},
        Case{"get_expression", "get (a + 1)", {PushLocal, 0, PushConstant, 1, Add, GetUnitValue}},
        Case{"parentheses", "(a + 1) * 2", {PushLocal, 0, PushConstant, 1, Add, PushConstant, 2, Mul}},
        // Precedence, loosest first, and grouping from the left.
        Case{"mul_before_add", "1 + 2 * 3", {PushConstant, 1, PushConstant, 2, PushConstant, 3, Mul, Add}},
        Case{"sub_groups_left", "1 - 2 - 3", {PushConstant, 1, PushConstant, 2, Sub, PushConstant, 3, Sub}},
        Case{"div_groups_left", "8 / 4 % 3", {PushConstant, 8, PushConstant, 4, Div, PushConstant, 3, Mod}},
        Case{"compare_before_equal",
             "1 < 2 == 3 > 4",
             {PushConstant, 1, PushConstant, 2, Less, PushConstant, 3, PushConstant, 4, Greater, Equal}},
        Case{"bit_levels",
             "1 | 2 ^ 3 & 4",
             {PushConstant, 1, PushConstant, 2, PushConstant, 3, PushConstant, 4, BitwiseAnd, BitwiseXor, BitwiseOr}},
        Case{
            "and_before_or", "1 || 2 && 3", {PushConstant, 1, PushConstant, 2, PushConstant, 3, LogicalAnd, LogicalOr}},
        Case{"equal_before_bit_and",
             "1 & 2 == 3",
             {PushConstant, 1, PushConstant, 2, PushConstant, 3, Equal, BitwiseAnd}},
        Case{"add_before_compare", "1 + 2 < 3", {PushConstant, 1, PushConstant, 2, Add, PushConstant, 3, Less}},
        Case{"unary_binds_tightest", "!a * 2", {PushLocal, 0, LogicalNot, PushConstant, 2, Mul}},
        Case{"negation_of_product_operand", "2 * -a", {PushConstant, 2, PushConstant, 0, PushLocal, 0, Sub, Mul}},
        // Word operators in any case, and the logical exclusive or.
        Case{"and_word", "a AND 1", {PushLocal, 0, PushConstant, 1, LogicalAnd}},
        Case{"or_word", "a or 1", {PushLocal, 0, PushConstant, 1, LogicalOr}},
        Case{"xor_word", "a Xor 1", {PushLocal, 0, PushConstant, 1, LogicalXor}},
        Case{"logical_xor", "a ^^ 1", {PushLocal, 0, PushConstant, 1, LogicalXor}},
        Case{"not_word", "NOT a AND b", {PushLocal, 0, LogicalNot, PushLocal, 1, LogicalAnd}},
        Case{"get_unknown_unit_value",
             "get UNKNOWN_UNIT_VALUE(74)(a)",
             {PushConstant, 74, PushLocal, 0, PushConstant, 0, PushConstant, 0, PushConstant, 0, Get}},
        Case{"get_unknown_unit_value_hex", "get unknown_unit_value(0x80)", {PushConstant, 128, GetUnitValue}},
        Case{"get_value_in_parentheses", "get(MY_ID)", {PushConstant, 71, GetUnitValue}},
        Case{"get_value_in_an_expression",
             "get(health * 2 + 1)",
             {PushConstant, 4, PushConstant, 2, Mul, PushConstant, 1, Add, GetUnitValue}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

struct ConstantCase {
    const char* name;
    // Carries its own sign, which belongs to the literal for the range check too: 2147483648 fits
    // a word only with the minus in front.
    const char* text;
    // A signed word, so a hex text that fills all 32 bits is listed by its bit pattern: 0xFFFFFFFF
    // is -1, and with a minus in front it is 1.
    std::int32_t value;
    // `<-0.25>` is listed once for each mode: -0.25 x 182 = -45.5 is cut toward zero to -45 by
    // Truncate and goes away from zero to -46 with Nearest.
    Rounding rounding = Rounding::Truncate;
};

class Constants : public testing::TestWithParam<ConstantCase> {};

// Expecting exactly one push is stricter than checking the value: a negative constant compiled as
// 0 minus the number would leave the same result on the stack and still fail.
TEST_P(Constants, AreOneWordComputedExactly) {
    CompileOptions options;
    options.settings.rounding = GetParam().rounding;
    // The expected list is wrapped in parentheses because the preprocessor would take the commas
    // inside its braces as further macro arguments.
    EXPECT_EQ(bodyWords(std::string("b = ") + GetParam().text + ";", options),
              (Words{PushConstant, GetParam().value, PopLocal, 1}))
        << GetParam().text;
}

// The scales are 163840 per linear unit and 182 per degree: [1.5] is 245760 and <-12.5> is -2275.
// The long fractions need more precision than a double has:
// [0.00000305175781249999999999999999999] lies just below a half and has to give 0 under Nearest,
// but a double would hold it as the half itself and give 1. The limits are uneven: 13107.2 x
// 163840 is 2147483648, which fits only with a minus, so the largest positive row is
// [13107.19999], cut from 2147483646.36.
INSTANTIATE_TEST_SUITE_P(
    Edges, Constants,
    testing::Values(
        ConstantCase{"zero", "0", 0}, ConstantCase{"minus_zero", "-0", 0}, ConstantCase{"minus_blank", "- 5", -5},
        ConstantCase{"comment_between", "-/* x */5", -5}, ConstantCase{"int_max", "2147483647", 2147483647},
        ConstantCase{"int_min", "-2147483648", INT32_MIN}, ConstantCase{"leading_zeros", "000000000000012", 12},
        // Eighteen digits are read in one pass, more by the general rule.
        ConstantCase{"int_max_in_eighteen_digits", "000000002147483647", 2147483647},
        ConstantCase{"int_min_in_nineteen_digits", "-0000000002147483648", INT32_MIN},
        ConstantCase{"leading_zeros_past_eighteen", "00000000000000000000000012", 12},
        ConstantCase{"linear", "[1.5]", 245760}, ConstantCase{"linear_forms", "[5.]", 819200},
        ConstantCase{"linear_dot_first", "[.5]", 81920}, ConstantCase{"linear_minus_inside", "[-0.5]", -81920},
        ConstantCase{"linear_minus_outside", "-[1.5]", -245760}, ConstantCase{"linear_minus_zero", "[-0]", 0},
        // 0.0000030517578125 x 163840 is exactly a half: truncated to 0, or
        // rounded away from zero.
        ConstantCase{"linear_half_truncated", "[0.0000030517578125]", 0},
        ConstantCase{"linear_below_one_truncated", "[0.00000610351562499]", 0},
        ConstantCase{"linear_one", "[0.00000610351562500]", 1},
        ConstantCase{"linear_negative_truncated", "[-0.00000610351562499]", 0},
        ConstantCase{"linear_long_fraction_truncated", "[1.99999999999999999999999999999999999]", 327679},
        ConstantCase{"linear_half_up", "[0.0000030517578125]", 1, Rounding::Nearest},
        ConstantCase{"linear_half_away_negative", "[-0.0000030517578125]", -1, Rounding::Nearest},
        ConstantCase{"linear_below_half", "[0.0000030517578124]", 0, Rounding::Nearest},
        ConstantCase{"linear_long_fraction", "[0.00000305175781249999999999999999999]", 0, Rounding::Nearest},
        ConstantCase{"linear_long_fraction_half", "[0.00000305175781250000000000000000001]", 1, Rounding::Nearest},
        ConstantCase{"linear_max", "[13107.19999]", 2147483646}, ConstantCase{"linear_min", "[-13107.2]", INT32_MIN},
        ConstantCase{"angle", "<90>", 16380}, ConstantCase{"angle_fraction", "<-12.5>", -2275},
        // 0.25 x 182 = 45.5.
        ConstantCase{"angle_half_truncated", "<0.25>", 45},
        ConstantCase{"angle_half_negative_truncated", "<-0.25>", -45},
        ConstantCase{"angle_half", "<0.25>", 46, Rounding::Nearest},
        ConstantCase{"angle_half_negative", "<-0.25>", -46, Rounding::Nearest},
        ConstantCase{"angle_long_fraction", "<0.2500000000000000000000001>", 45},
        ConstantCase{"angle_long_fraction_nearest", "<0.2499999999999999999999999>", 45, Rounding::Nearest},
        ConstantCase{"angle_minus_twice", "-<-45>", 8190}, ConstantCase{"angle_minus_blank", "- <45>", -8190},
        ConstantCase{"linear_trailing_dot", "[1.]", 163840},
        // <170.686813> is 31064.0 + 0.5 + ...: the two roundings differ.
        ConstantCase{"angle_truncated", "<170.686813>", 31064},
        ConstantCase{"angle_nearest", "<170.686813>", 31065, Rounding::Nearest}, ConstantCase{"true", "TRUE", 1},
        ConstantCase{"minus_true", "-TRUE", -1}, ConstantCase{"minus_false", "- false", 0},
        ConstantCase{"hex", "0x1F", 31}, ConstantCase{"hex_eight_digits", "0X0000ffff", 65535},
        ConstantCase{"hex_pattern", "0xFFFFFFFF", -1}, ConstantCase{"hex_minus", "-0x10", -16},
        ConstantCase{"hex_lowest", "0x80000000", INT32_MIN}, ConstantCase{"hex_minus_pattern", "-0xFFFFFFFF", 1},
        // A fraction outside brackets is its whole part, toward zero (with a warning).
        ConstantCase{"fraction", "1.9", 1}, ConstantCase{"fraction_negative", "-1.5", -1},
        ConstantCase{"fraction_dot_first", ".5", 0}, ConstantCase{"fraction_trailing_dot", "5.", 5}),
    [](const testing::TestParamInfo<ConstantCase>& info) { return std::string(info.param.name); });

// Only the minus directly before the number joins the literal. In `--5` the inner one gives -5 and
// the outer one is left as 0 - (-5); it is not read as the decrement that can start a statement.
// In `-(5)` the parenthesis stands between, so even a single minus stays a subtraction.
TEST(Constants, MinusBeforeMinusIsSubtractionFromZero) {
    EXPECT_EQ(bodyWords("b = --5;"), (Words{PushConstant, 0, PushConstant, -5, Sub, PopLocal, 1}));
    EXPECT_EQ(bodyWords("b = -(5);"), (Words{PushConstant, 0, PushConstant, 5, Sub, PopLocal, 1}));
}

// What stands before the minus decides, not the blanks around it. After the operand `a` it has to
// be the operator, or `a` and -5 would be two operands with nothing between them; after `=` the
// same `-5` is one constant.
TEST(Constants, MinusAfterAnOperandIsSubtraction) {
    EXPECT_EQ(bodyWords("b = a -5;"), (Words{PushLocal, 0, PushConstant, 5, Sub, PopLocal, 1}));
}

TEST(Words, KeywordsAndNamesIgnoreCase) {
    // The move takes words 2 to 6 and the condition with its jump 7 to 10, so with Show and its
    // piece at 11 and 12 the if ends at 13.
    EXPECT_EQ(bodyWords("MOVE Base TO X-Axis A Now; If (B) SHOW TURRET;"),
              (Words{PushLocal, 0, MoveNow, 0, 0, PushLocal, 1, JumpIfZero, 13, Show, 1}));
}

TEST(Words, JumpTargetsCountFromTheCodeBlock) {
    // The second script starts at word 3 (PUSH_CONSTANT 0, RETURN of the
    // first is 3 words): its jumps are offset by that.
    const Compiled c = compile("piece p;\nFirst() {}\nSecond() { while (1) sleep 1; }\n");
    // ASSERT ends the test here, so the comparisons below are not made on the result of a failed
    // compile.
    ASSERT_TRUE(c.result.ok);
    EXPECT_EQ(c.result.code(0), (Words{PushConstant, 0, Return}));
    // The whole script is compared, implicit return included. The loop takes words 3 to 11; its
    // exit target 12 is that return, and the jump back goes to 3, the script's first word.
    EXPECT_EQ(c.result.code(1),
              (Words{PushConstant, 1, JumpIfZero, 12, PushConstant, 1, Sleep, Jump, 3, PushConstant, 0, Return}));
}

// Numbers follow the order of declaration, not of first use: `later` is piece 1 although it is met
// before `early`, and Second is script 1. The words of First therefore depend on declarations that
// come after it in the source.
TEST(Words, PiecesAndScriptsMayBeUsedBeforeTheirDeclaration) {
    const Compiled c = compile("First() { call-script Second(later); move later to x-axis [1] speed later; }\n"
                               "piece early, later;\nSecond(x) {}\n");
    ASSERT_TRUE(c.result.ok) << c.messages().at(0);
    // The first 1 is the argument `later`, and the operands of CallScript are the script number
    // and the argument count. The next 1 is `later` again, now as the speed, pushed ahead of the
    // target [1].
    EXPECT_EQ(c.result.code(0), (Words{PushConstant, 1, CallScript, 1, 1, PushConstant, 1, PushConstant, 163840, Move,
                                       1, 0, PushConstant, 0, Return}));
}

} // namespace
} // namespace quillmar::test
