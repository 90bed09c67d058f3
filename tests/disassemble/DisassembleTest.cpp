/*
 * Builds small images word by word with CobBuilder, runs disassembleCob on them and compares the
 * text and the warnings it collects. One test fixes a whole listing character by character, while
 * a table of damaged or odd code is checked by searching for one fragment and one warning per row.
 * The remaining tests cover control bytes in names, input that cannot be read, and the limit on
 * the text's size. Word positions in the expectations count from the start of the code, so
 * changing a script's words shifts the labels, offsets and warning places that follow.
 */
#include "CobBuilder.h"
#include "quillmar/CobError.h"
#include "quillmar/Disassembler.h"

#include <gtest/gtest.h>

namespace quillmar::test {
namespace {

// Lets the expected listing be written with plain LF; the CR LF itself is checked on its own
// before this is used.
std::string withoutCr(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != '\r') out += c;
    return out;
}

TEST(Disassemble, EveryWordWithItsOperandsLabelsAndDepth) {
    // Go takes 14 words and Call 13, which gives the 27 in the header and makes Call begin at word
    // 14. The jump operands 0 and 9 are word positions too, and become the labels L0 and L9.
    const std::string image = CobBuilder()
                                  .pieces({"base", "fl\xE9"}) // Windows-1252 bytes stay as they are
                                  .statics(1)
                                  .script("Go", {op::PushStatic, 0, op::IfNot, 9, op::PushConstant, 5, op::Sleep,
                                                 op::Jump, 0, op::Show, 1, op::PushConstant, 0, op::Return})
                                  .script("Call", {op::PushConstant, -3, op::PushLocal, 2, op::StartScript, 0, 2,
                                                   word::Turn, 1, 2, op::PushConstant, 0, op::Return})
                                  .build();
    DiagnosticList warnings;
    const std::string text = disassembleCob(image, &warnings);
    // Holds only if the first LF directly follows the first CR. With no CR LF in the text, find
    // gives npos, and npos + 1 wraps to 0, so the check fails then too.
    EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
    // Depth is the stack's height before the instruction runs: PUSH_STATIC stands at 0 and the
    // JUMP_IF_ZERO after it at 1. START_SCRIPT stands at 2 and takes both as arguments, leaving 0.
    // TURN pops values that were not pushed here, yet the next line still shows 0, so the depth
    // does not go negative.
    EXPECT_EQ(withoutCr(text),
              "// Disassembly: version 4, 2 scripts, 2 pieces, 1 static variables, 0 sounds, 27 code words\n"
              "// piece 0: base\n"
              "// piece 1: fl\xE9\n"
              "\n"
              "script 0 Go: words 0 to 14\n"
              "L0:\n"
              "         0  10021004 00000000           PUSH_STATIC static 0                        depth 0\n"
              "         2  10066000 00000009           JUMP_IF_ZERO L9                             depth 1\n"
              "         4  10021001 00000005           PUSH_CONSTANT 5                             depth 0\n"
              "         6  10013000                    SLEEP                                       depth 1\n"
              "         7  10064000 00000000           JUMP L0                                     depth 0\n"
              "L9:\n"
              "         9  10005000 00000001           SHOW fl\xE9                                    depth 0\n"
              "        11  10021001 00000000           PUSH_CONSTANT 0                             depth 0\n"
              "        13  10065000                    RETURN                                      depth 1\n"
              "\n"
              "script 1 Call: words 14 to 27\n"
              "        14  10021001 FFFFFFFD           PUSH_CONSTANT -3                            depth 0\n"
              "        16  10021002 00000002           PUSH_LOCAL local 2                          depth 1\n"
              "        18  10061000 00000000 00000002  START_SCRIPT Go, 2 arguments                depth 2\n"
              "        21  10002000 00000001 00000002  TURN fl\xE9, z-axis                            depth 0\n"
              "        24  10021001 00000000           PUSH_CONSTANT 0                             depth 0\n"
              "        26  10065000                    RETURN                                      depth 1\n");
    // The values TURN lacks on the stack bring no warning.
    EXPECT_TRUE(warnings.items.empty());
}

struct DataCase {
    const char* name;
    Words code; // script Bad, script 0 from word 0
    // A fragment to find anywhere in the text, not a whole line.
    const char* line;
    // Where the warning must be placed, or -1 in the row that expects none.
    std::int64_t word;
    // Null means that no warning may appear, and selects the extra checks for bad names.
    const char* warning;
};

// Each row with a warning must cause exactly one. Two unknown words in a script share a warning,
// placed at the first, with the count in its message. In CutOff, PushConstant 0 and Return fill
// words 0 to 2, so Move starts at word 3 with one operand left. In JumpIntoOperand, word 3 is the
// operand of the PushConstant at word 2.
const DataCase DataCases[] = {
    {"UnknownWord",
     {0x1234, 0x1234, op::PushConstant, 0, op::Return},
     "DATA 4660 (unknown word)",
     0,
     "an unknown word, shown as data (2 in the script)"},
    // A word that shares its key with an instruction's, in the bits the
    // table is indexed by, and a zero word, whose key no instruction has.
    {"SameKeyAsAnInstruction",
     {op::Move | 0x100, 0, op::PushConstant, 0, op::Return},
     "10001100                    DATA 268439808 (unknown word)",
     0,
     "an unknown word, shown as data (2 in the script)"},
    {"ZeroWord",
     {op::PushConstant, 0, 0, op::Return},
     "00000000                    DATA 0 (unknown word)",
     2,
     "an unknown word, shown as data"},
    {"CutOff",
     {op::PushConstant, 0, op::Return, op::Move, 0},
     "10001000 00000000           DATA 268439552 (operands cut off by the end of the script)",
     3,
     "operands are cut off"},
    {"JumpOutside",
     {op::Jump, 100, op::PushConstant, 0, op::Return},
     "JUMP 100 (outside the script)",
     0,
     "a jump to a word outside the script"},
    {"JumpIntoOperand",
     {op::Jump, 3, op::PushConstant, 0, op::Return},
     "JUMP 3 (inside an instruction)",
     0,
     "a jump into the operands"},
    {"NoSuchNames",
     {op::Show, 7, op::CallScript, 9, 0, op::WaitForTurn, 0, 5, word::PlaySound, 2},
     "SHOW #7 (no such piece)",
     -1,
     nullptr},
};

// Holds no state; it exists so that each row of DataCases runs as a test of its own.
class Data : public testing::TestWithParam<DataCase> {};

TEST_P(Data, IsShownAndReported) {
    // Bad is the only script, so a word's index in the row is also its position in the code.
    const std::string image = CobBuilder().pieces({"base"}).script("Bad", GetParam().code).build();
    DiagnosticList warnings;
    const std::string text = disassembleCob(image, &warnings);
    EXPECT_NE(text.find(GetParam().line), std::string::npos) << text;
    // Only NoSuchNames comes here. Numbers that name no piece, script, axis or sound are shown as
    // numbers and are not reported.
    if (!GetParam().warning) {
        EXPECT_TRUE(warnings.items.empty());
        EXPECT_NE(text.find("CALL_SCRIPT #9 (no such script), 0 arguments"), std::string::npos);
        EXPECT_NE(text.find("WAIT_FOR_TURN base, axis 5"), std::string::npos);
        EXPECT_NE(text.find("PLAY_SOUND #2 (no such sound)"), std::string::npos);
        // With no warnings there is no first item for the checks below to read.
        return;
    }
    // Must stop the test on failure, since items[0] is read next.
    ASSERT_EQ(warnings.items.size(), 1u);
    EXPECT_EQ(warnings.items[0].place.word, GetParam().word);
    EXPECT_NE(warnings.items[0].message.find(GetParam().warning), std::string::npos) << warnings.items[0].message;
}

// The names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Words, Data, testing::ValuesIn(DataCases),
                         [](const testing::TestParamInfo<DataCase>& info) { return std::string(info.param.name); });

TEST(Disassemble, NamesWithControlBytesStayOnTheirLine) {
    const std::string image =
        CobBuilder().pieces({"a\r\nb"}).script("Go", {op::Show, 0, op::PushConstant, 0, op::Return}).build();
    // CR and LF each turn into one '?', so the name keeps its length and cannot start a new line.
    EXPECT_NE(disassembleCob(image).find("SHOW a??b"), std::string::npos);
}

TEST(Disassemble, UnreadableFilesThrow) { EXPECT_THROW(disassembleCob("x"), CobError); }

// A long piece name in every instruction would make text of many times the
// file's size: the limit stops it at the instruction where it is passed.
TEST(Disassemble, TextBeyondTheLimitIsTheFilesError) {
    Words code;
    // 200 SHOW lines with a name of 1000 bytes make at least 200000 bytes of text: under the first
    // limit of 300000, well over the second of 50000.
    for (int i = 0; i < 200; ++i) code.insert(code.end(), {op::Show, 0});
    const std::string image = CobBuilder().pieces({std::string(1000, 'p')}).script("Go", code).build();
    EXPECT_NO_THROW(disassembleCob(image, nullptr, 300000));
    try {
        disassembleCob(image, nullptr, 50000);
        ADD_FAILURE() << "no error";
    } catch (const CobError& e) {
        // The message must name the script by number and name, and the limit that was passed in.
        EXPECT_EQ(std::string(e.what()), "script 0 (Go): the text would exceed the limit of 50000 bytes");
    }
}

} // namespace
} // namespace quillmar::test
