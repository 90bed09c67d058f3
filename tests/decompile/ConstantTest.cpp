// Constants at their edges: bracket forms only where they compile back to
// the very same word, and plain decimals otherwise.
#include "DecompileHelpers.h"

#include <gtest/gtest.h>

#include <limits>

namespace quillmar::test {
namespace {

constexpr std::int32_t Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t Max = std::numeric_limits<std::int32_t>::max();

struct ConstantCase {
    const char* name;
    std::int32_t word;
    const char* linear;  // as a move target
    const char* angular; // as a turn target
};

const ConstantCase Constants[] = {
    {"Zero", 0, "[0]", "<0>"},
    {"One", 1, "1", "1"},
    {"MinusOne", -1, "-1", "-1"},
    {"WholeUnit", 163840, "[1]", "<900.22>"},
    {"Half", 81920, "[0.5]", "<450.11>"},
    {"Hundredth", 1638, "1638", "<9>"},
    {"QuarterLinear", 40960, "[0.25]", "40960"},
    {"NegativeHalf", -81920, "[-0.5]", "<-450.11>"},
    {"RightAngle", 16380, "16380", "<90>"},
    {"NoShortForm", 16384, "[0.1]", "16384"},
    {"HalfDegree", 91, "91", "<0.5>"},
    {"RoundedHalfAway", 1320, "1320", "1320"}, // 7.25 * 182 = 1319.5
    {"NegativeDegree", -2275, "-2275", "<-12.5>"},
    {"Largest", Max, "2147483647", "2147483647"},
    {"Smallest", Min, "[-13107.2]", "-2147483648"},
};

class Constant : public testing::TestWithParam<ConstantCase> {};

TEST_P(Constant, TakesTheBracketFormOnlyWhereItGivesTheWordBack) {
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

TEST(Constant, BracketsOnlyForAWholeOperand) {
    const std::string image =
        CobBuilder()
            .pieces({"base"})
            .statics(1)
            .script("Go",
                    words({push(163840), stat(0), push(163840), ops({op::Add, op::Move, 0, 1}), implicitReturn()}))
            .build();
    EXPECT_EQ(body(decompile(image).result.text, "Go"), "\tmove base to y-axis s0 + 163840 speed [1];\n");
}

TEST(Constant, PieceNumbersOutsideThePiecesStayNumbers) {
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
