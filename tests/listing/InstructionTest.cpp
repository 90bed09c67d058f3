// Every recognised instruction's line, with the number forms of its operands.
#include "TranslateHelpers.h"

#include <gtest/gtest.h>

namespace quillmar::test {
namespace {

// A script body and the lines it must print, in order. Words that print nothing, such as pushed
// values, have no entry in expected, so an empty list means that the body prints no line.
struct LineCase {
    const char* what;
    Words code;
    std::vector<std::string> expected;
};

// Motion values are pushed speed first, target last: the target stands at
// w[j-1], the speed at w[j-3].
Words move(std::int32_t opcode, std::int32_t speed, std::int32_t target, std::int32_t pieceNo, std::int32_t axis) {
    // Each push is two words, its opcode and the value. The speed therefore lands at word 1, the
    // target at word 3 and the opcode at word 4, which gives the distances j-3 and j-1. Swapping
    // the pushes would swap the two printed numbers.
    return words({push(speed), push(target), {opcode, pieceNo, axis}});
}

// Three ways of writing numbers meet here. MOVE and TURN round to hundredths with ties away from
// zero: an eighth, 0.125, gives 0.13, and three fortieths, 0.075, gives 0.08, though the nearest
// double lies just below that tie. SPIN rounds to whole numbers with ties to even: 455 / 182 is
// 2.5 and gives 2, 637 / 182 is 3.5 and gives 4. A zero target prints as <0> in TURN and the NOW
// forms but as <0.00> in MOVE. A value that rounds to zero loses its minus, and an axis outside 0
// to 2 drops the axis name with the spaces around it.
const LineCase Motion[] = {
    {"MOVE halves and wholes",
     move(op::Move, 2 * MoveUnit, MoveUnit / 2, 0, 0),
     {"MOVE base TO x-axis <0.50> SPEED <2.00>;"}},
    {"MOVE an eighth rounds up", move(op::Move, 0, MoveUnit / 8, 1, 1), {"MOVE turret TO y-axis <0.13> SPEED <0.00>;"}},
    {"MOVE negative eighth",
     move(op::Move, MoveUnit, -MoveUnit / 8, 2, 2),
     {"MOVE barrel TO z-axis <-0.13> SPEED <1.00>;"}},
    {"MOVE three fortieths", move(op::Move, 0, 3 * MoveUnit / 40, 0, 0), {"MOVE base TO x-axis <0.08> SPEED <0.00>;"}},
    {"MOVE zero target", move(op::Move, 0, 0, 0, 0), {"MOVE base TO x-axis <0.00> SPEED <0.00>;"}},
    {"MOVE tiny negative prints no minus", move(op::Move, -1, -1, 0, 0), {"MOVE base TO x-axis <0.00> SPEED <0.00>;"}},
    {"MOVE large values",
     move(op::Move, 0x7FFFFFFF, -0x7FFFFFFF - 1, 0, 1),
     {"MOVE base TO y-axis <-13107.20> SPEED <13107.20>;"}},
    {"MOVE axis out of range", move(op::Move, 2 * MoveUnit, MoveUnit / 2, 0, 3), {"MOVE base TO<0.50> SPEED <2.00>;"}},
    {"MOVE negative axis", move(op::Move, 0, 0, 0, -1), {"MOVE base TO<0.00> SPEED <0.00>;"}},
    {"TURN zero target prints 0", move(op::Turn, 0, 0, 1, 1), {"TURN turret TO y-axis <0> SPEED <0.00>;"}},
    {"TURN right angle",
     move(op::Turn, 45 * AngleUnit, 90 * AngleUnit, 0, 2),
     {"TURN base TO z-axis <90.00> SPEED <45.00>;"}},
    {"TURN rounds to hundredths", move(op::Turn, 1, -1, 0, 0), {"TURN base TO x-axis <-0.01> SPEED <0.01>;"}},
    {"SPIN 2.50 to even", words({push(455), {op::Spin, 0, 1}}), {"SPIN base around y-axis SPEED <2>"}},
    {"SPIN 3.50 to even", words({push(637), {op::Spin, 0, 1}}), {"SPIN base around y-axis SPEED <4>"}},
    {"SPIN 0.50 to even", words({push(91), {op::Spin, 0, 1}}), {"SPIN base around y-axis SPEED <0>"}},
    {"SPIN 0.55 up", words({push(100), {op::Spin, 0, 1}}), {"SPIN base around y-axis SPEED <1>"}},
    {"SPIN -2.50 to even", words({push(-455), {op::Spin, 2, 2}}), {"SPIN barrel around z-axis SPEED <-2>"}},
    {"SPIN -0.50 prints no minus", words({push(-91), {op::Spin, 2, 0}}), {"SPIN barrel around x-axis SPEED <0>"}},
    {"STOP-SPIN", {op::StopSpin, 1, 0}, {"STOP-SPIN turret"}},
    {"MOVE NOW zero", words({push(0), {op::MoveNow, 0, 2}}), {"MOVE base TO z-axis <0> NOW;"}},
    {"MOVE NOW one", words({push(MoveUnit), {op::MoveNow, 0, 0}}), {"MOVE base TO x-axis <1.00> NOW;"}},
    {"TURN NOW", words({push(90 * AngleUnit), {op::TurnNow, 2, 1}}), {"TURN barrel to y-axis <90.00> NOW;"}},
    {"TURN NOW zero", words({push(0), {op::TurnNow, 2, 1}}), {"TURN barrel to y-axis <0> NOW;"}},
    {"WAIT-FOR-TURN", {op::WaitForTurn, 2, 1}, {"WAIT-FOR-TURN barrel AROUND y-axis ;"}},
    {"WAIT-FOR-MOVE prints no operand", {op::WaitForMove, 2, 1}, {"WAIT-FOR-MOVE"}},
    {"Emit_SFX prints no operand", {op::EmitSfx, 2}, {"Emit_SFX"}},
    {"visibility and shading",
     {op::Show, 0, op::Hide, 1, op::Cache, 2, op::DontCache, 0, op::DontShade, 1},
     {"SHOW base;", "HIDE turret;", "CACHE barrel;", "DONT-CACHE base;", "DONT-SHADE turret;"}},
    {"sleep", words({push(500), {op::Sleep}}), {"sleep <500>;"}},
    {"sleep negative", words({push(-1), {op::Sleep}}), {"sleep <-1>;"}},
};

// A comparison prints no line; it is held until an IF NOT takes it, with the left operand from two
// words back and the right one from the word before. A later comparison replaces the one held, and
// the IF NOT uses it up, so {1, 2, Less, 3, 4, Equal, IfNot, 5, IfNot, 6} prints 3 == 4 first and
// then True. COMPARE_AND leaves it in place. The get names run from 1 to 20, and numbers outside
// print empty brackets. EXPLODE prints 3 as a number, although the pieces end at 2.
const LineCase Expressions[] = {
    {"keywords",
     {op::Add, op::Subtract, op::Multiply, op::Divide, op::BitwiseOr, op::Rand, op::CompareAnd, op::CompareOr,
      op::CompareNot, op::SetValue, op::AttachUnit, op::DropUnit},
     {"Add", "Subtract", "multiply", "divide", "BITWISE_OR", "RAND", "COMPARE_AND", "COMPARE_OR", "COMPARE_NOT",
      "SET VALUE", "ATTACH UNIT", "DROP UNIT"}},
    {"get names", {1, op::Get, 4, op::Get, 20, op::Get}, {"get <ACTIVATION>;", "get <HEALTH>;", "get <ARMORED>;"}},
    {"get outside the table", {0, op::Get, 21, op::Get, -1, op::Get}, {"get <>;", "get <>;", "get <>;"}},
    {"comparison with signs", {-1, 10, op::LessEqual, op::IfNot, 42}, {"IF NOT -1 <= 10, JUMP TO <42>;"}},
    {"each comparison operator",
     {1, 2, op::Less, op::IfNot, 0, 3, 4, op::Equal, op::IfNot, 0, 5, 6, op::NotEqual, op::IfNot, 0},
     {"IF NOT 1 < 2, JUMP TO <0>;", "IF NOT 3 == 4, JUMP TO <0>;", "IF NOT 5 != 6, JUMP TO <0>;"}},
    {"IF NOT without a comparison",
     {op::IfNot, -7, op::IfNot, 8},
     {"IF NOT True, JUMP TO <-7>;", "IF NOT True, JUMP TO <8>;"}},
    {"later comparison wins and is used once",
     {1, 2, op::Less, 3, 4, op::Equal, op::IfNot, 5, op::IfNot, 6},
     {"IF NOT 3 == 4, JUMP TO <5>;", "IF NOT True, JUMP TO <6>;"}},
    {"COMPARE_AND keeps the condition",
     {1, 2, op::Less, op::CompareAnd, op::IfNot, 9},
     {"COMPARE_AND", "IF NOT 1 < 2, JUMP TO <9>;"}},
    {"JUMP", {op::Jump, -12, op::Jump, 300}, {"JUMP <-12>;", "JUMP <300>;"}},
    {"START-SCRIPT", {op::StartScript, 0, 0}, {"START-SCRIPT Create();"}},
    {"CALL-SCRIPT", {op::CallScript, 0, 0}, {"CALL-SCRIPT Create();"}},
    {"SIGNAL and mask", {4, op::Signal, -2, op::SetSignalMask}, {"SIGNAL<4>;", "SET SIGNAL MASK<-2>;"}},
    {"EXPLODE prints numbers", {17, op::Explode, 3}, {"EXPLODE 3AS TYPE 17;"}},
    {"Buil word prints nothing", {op::Build, 0}, {}},
};

class InstructionLines : public ::testing::TestWithParam<LineCase> {};

// Cases show by their names in test listings.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.what; }

// The lists are compared whole, so an extra, missing or reordered line fails a case just as a
// wrong character does.
TEST_P(InstructionLines, Match) { EXPECT_EQ(instructionLines(GetParam().code), GetParam().expected); }

// Both tables run through the one fixture, so each instantiation needs its own prefix to keep the
// test names apart.
INSTANTIATE_TEST_SUITE_P(Motion, InstructionLines, ::testing::ValuesIn(Motion), caseName<LineCase>);
INSTANTIATE_TEST_SUITE_P(Expressions, InstructionLines, ::testing::ValuesIn(Expressions), caseName<LineCase>);

} // namespace
} // namespace quillmar::test
