// Constants at their edges: the bracket form of the fewest decimals that
// gives the very word back, in whole operands of linear and angular places.
#include "DecompileHelpers.h"

#include <gtest/gtest.h>

#include <limits>

namespace quillmar::test {
namespace {

// The lowest word has no positive counterpart in 32 bits, so turning it into text cannot rest on
// negating it as an int32. The rows with Min cover that.
constexpr std::int32_t Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t Max = std::numeric_limits<std::int32_t>::max();

// The anonymous namespace keeps this struct apart from the one of the same name in the compile
// tests.
struct ConstantCase {
    const char* name;
    std::int32_t word;
    // One unit is 163840, so even the word 1 needs five decimals: 0.00001 x 163840 = 1.6384 is cut
    // to 1, while 0.0001 would already give 16.
    const char* linear;  // as a move target
    // 16384 needs a third decimal: 90.02 x 182 = 16383.64 is cut to 16383, while 90.022 x 182 =
    // 16384.004 gives the word back.
    const char* angular; // as a turn target
};

// Under the default units (163840 per [1], 182 per degree, truncated).
const ConstantCase Constants[] = {
    {"Zero", 0, "[0]", "<0>"},
    {"One", 1, "[0.00001]", "<0.01>"},
    {"MinusOne", -1, "[-0.00001]", "<-0.01>"},
    {"WholeUnit", 163840, "[1]", "<900.22>"},
    {"Half", 81920, "[0.5]", "<450.11>"},
    {"Hundredth", 1638, "[0.01]", "<9>"},
    {"QuarterLinear", 40960, "[0.25]", "<225.06>"},
    {"NegativeHalf", -81920, "[-0.5]", "<-450.11>"},
    {"RightAngle", 16380, "[0.09998]", "<90>"},
    {"NotAWholeDegree", 16384, "[0.1]", "<90.022>"},
    {"HalfDegree", 91, "[0.00056]", "<0.5>"},
    {"TruncatedNotRounded", 1320, "[0.00806]", "<7.253>"}, // 7.25 * 182 = 1319.5 gives 1319
    {"NegativeDegree", -2275, "[-0.01389]", "<-12.5>"},
    {"Largest", Max, "[13107.199994]", "<11799360.7>"},
    {"Smallest", Min, "[-13107.2]", "<-11799360.704>"},
};

class Constant : public testing::TestWithParam<ConstantCase> {};

TEST_P(Constant, TakesTheShortestBracketFormThatGivesTheWordBack) {
    // The same word goes into a move, a turn and a sleep, so only the statement around it can
    // decide between square brackets, angle brackets and a plain number. The implicit return
    // closes the script and has no line in the expected text.
    const std::string image =
        CobBuilder()
            .pieces({"base"})
            .script("Go", words({push(GetParam().word), ops({op::MoveNow, 0, 0}), push(GetParam().word),
                                 ops({op::TurnNow, 0, 0}), push(GetParam().word), ops({op::Sleep}), implicitReturn()}))
            .build();
    EXPECT_EQ(body(decompile(image).result.text, "Go"),
              std::string("\tmove base to x-axis ") + GetParam().linear + " now;\n\tturn base to x-axis " +
                  GetParam().angular + " now;\n\tsleep " + std::to_string(GetParam().word) + ";\n");
}

INSTANTIATE_TEST_SUITE_P(Edges, Constant, testing::ValuesIn(Constants),
                         [](const testing::TestParamInfo<ConstantCase>& info) { return std::string(info.param.name); });

// A plain number at each change of its length, and the sign.
TEST(Constant, PlainNumbersAtEveryLength) {
    const struct {
        std::int32_t word;
        const char* text;
    } numbers[] = {
        {0, "0"},
        {9, "9"},
        {10, "10"},
        {99, "99"},
        {100, "100"},
        {999, "999"},
        {1000, "1000"},
        {65536, "65536"},
        {999999999, "999999999"},
        {1000000000, "1000000000"},
        {Max, "2147483647"},
        {-1, "-1"},
        {-10, "-10"},
        {-99, "-99"},
        {-100, "-100"},
        {-1000000000, "-1000000000"},
        {Min + 1, "-2147483647"},
        {Min, "-2147483648"},
    };
    Words code;
    std::string expected;
    for (const auto& n : numbers) {
        // Code and expected text grow in the same order, so a single image covers all the numbers.
        // The earlier statements have to come first in the joined words.
        code = words({code, push(n.word), ops({op::Sleep})});
        expected += std::string("\tsleep ") + n.text + ";\n";
    }
    const std::string image = CobBuilder().pieces({"base"}).script("Go", words({code, implicitReturn()})).build();
    EXPECT_EQ(body(decompile(image).result.text, "Go"), expected);
}

// The speed is pushed before the sum, so the first 163840 comes back at the end of its line. The
// factor 4556 needs three decimals: 25.03 x 182 is cut to 4555, and 25.033 x 182 = 4556.006 gives
// it back. The last divisor, 182, would be exactly <1> as an angle.
TEST(Constant, InsideAnExpressionOnlyWherePeopleWriteThem) {
    // (s0 + 163840) speed 163840; <25.035> * s0 / 100; s0 + 1, whose
    // bracket form would need five decimals; a divisor stays a number.
    const std::string image =
        CobBuilder()
            .pieces({"base"})
            .statics(1)
            .script("Go", words({push(163840), stat(0), push(163840), ops({op::Add, op::Move, 0, 1}), push(4556),
                                 stat(0), ops({op::Multiply}), push(100), ops({op::Divide, word::TurnNow, 0, 1}),
                                 stat(0), push(1), ops({op::Add, op::MoveNow, 0, 0}), stat(0), push(182),
                                 ops({op::Divide, word::TurnNow, 0, 0}), implicitReturn()}))
            .build();
    EXPECT_EQ(body(decompile(image).result.text, "Go"), "\tmove base to y-axis s0 + [1] speed [1];\n"
                                                        "\tturn base to y-axis <25.033> * s0 / 100 now;\n"
                                                        "\tmove base to x-axis s0 + 1 now;\n"
                                                        "\tturn base to x-axis s0 / 182 now;\n");
}

// With one piece the valid numbers end at 0, so argument 0 becomes `base` and argument 1 is left
// as it is. The three zeros after each of them are padding and are not printed.
TEST(Constant, PieceNumbersOutsideThePiecesStayNumbers) {
    // The first result waits on the stack below the five pushes of the second get until Add takes
    // both.
    const std::string image = CobBuilder()
                                  .pieces({"base"})
                                  .statics(1)
                                  .script("Go", words({push(8), push(0), push(0), push(0), push(0), ops({word::Get}),
                                                       push(8), push(1), push(0), push(0), push(0), ops({word::Get}),
                                                       ops({op::Add, op::PopStatic, 0}), implicitReturn()}))
                                  .build();
    EXPECT_EQ(body(decompile(image).result.text, "Go"), "\ts0 = get PIECE_Y(base) + get PIECE_Y(1);\n");
}

} // namespace
} // namespace quillmar::test
