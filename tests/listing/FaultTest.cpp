// Faults: what the error says, and the partial text left at that moment.
#include "TranslateHelpers.h"

#include "quillmar/ClsCob.h"
#include "quillmar/CobError.h"

#include <gtest/gtest.h>

namespace quillmar::test {
namespace {

// The piece line of the units built here, without its line break. A fault in the script tables
// stops before that break is written, so those file faults expect Pieces alone, while the code
// faults expect it with \r\n after it.
const std::string Pieces = "piece base,turret,barrel;";
// What the body {op::Show, 0, 0} becomes under the name First: SHOW takes the first 0 as piece
// base, and the last 0 is a plain word that prints nothing.
const std::string FirstScript = "First()\r\n\t{\r\n\tSHOW base;\r\n\t}\r\n\r\n";

// One faulty body for the middle script of three. The word numbers in the message count from that
// script's own start, so word -1 is refused even though another script comes before it.
struct CodeFault {
    const char* what;
    Words code;
    std::string message; // after "script 1 (Second), "
};

// MOVE at word j takes its target from j-1, its speed from j-3, its piece from j+1 and its axis
// from j+2. In {7, 7, Move, 0, 0} j is 2: the target is there, but the speed would be word -1. In
// {7, 7, 7, Move, 0} j is 3, and the axis would be word 5 of a script that ends at word 4. A
// comparison takes j-2 and j-1, so at word 1 it asks for word -1 too. Pieces and scripts are
// numbered 0 to 2 here, which makes 3 the first number out of range.
const CodeFault CodeFaults[] = {
    {"MOVE first word", {op::Move, 0, 0}, "word 0: MOVE (0x10001000) reads word -1, before the script's first word"},
    {"MOVE speed before the start",
     {7, 7, op::Move, 0, 0},
     "word 2: MOVE (0x10001000) reads word -1, before the script's first word"},
    {"MOVE without axis",
     {7, 7, 7, op::Move, 0},
     "word 3: MOVE (0x10001000) reads word 5, beyond the script's last word 4"},
    {"MOVE as last word",
     {7, 7, 7, op::Move},
     "word 3: MOVE (0x10001000) reads word 4, beyond the script's last word 3"},
    {"piece equal to the count",
     {7, 7, 7, op::Move, 3, 0},
     "word 3: MOVE (0x10001000) names piece 3, but the file has 3 pieces"},
    {"negative piece", {op::Show, -1, 0}, "word 0: SHOW (0x10005000) names piece -1, but the file has 3 pieces"},
    {"TURN NOW first word",
     {op::TurnNow, 0, 0},
     "word 0: TURN NOW (0x1000C000) reads word -1, before the script's first word"},
    {"SPIN without axis", {7, op::Spin, 0}, "word 1: SPIN (0x10003000) reads word 3, beyond the script's last word 2"},
    {"STOP-SPIN as last word",
     {op::StopSpin},
     "word 0: STOP-SPIN (0x10004000) reads word 1, beyond the script's last word 0"},
    {"WAIT-FOR-TURN without axis",
     {op::WaitForTurn, 0},
     "word 0: WAIT-FOR-TURN (0x10011000) reads word 2, beyond the script's last word 1"},
    {"sleep first word", {op::Sleep}, "word 0: sleep (0x10013000) reads word -1, before the script's first word"},
    {"get first word", {op::Get, 1}, "word 0: get (0x10042000) reads word -1, before the script's first word"},
    {"SIGNAL first word", {op::Signal}, "word 0: SIGNAL (0x10067000) reads word -1, before the script's first word"},
    {"SET SIGNAL MASK first word",
     {op::SetSignalMask},
     "word 0: SET SIGNAL MASK (0x10068000) reads word -1, before the script's first word"},
    {"comparison at word 1",
     {7, op::Equal},
     "word 1: comparison == (0x10055000) reads word -1, before the script's first word"},
    {"EXPLODE as last word",
     {7, op::Explode},
     "word 1: EXPLODE (0x10071000) reads word 2, beyond the script's last word 1"},
    {"EXPLODE first word",
     {op::Explode, 1},
     "word 0: EXPLODE (0x10071000) reads word -1, before the script's first word"},
    {"START-SCRIPT as last word",
     {op::StartScript},
     "word 0: START-SCRIPT (0x10061000) reads word 1, beyond the script's last word 0"},
    {"JUMP as last word", {op::Jump}, "word 0: JUMP (0x10064000) reads word 1, beyond the script's last word 0"},
    {"IF NOT as last word", {op::IfNot}, "word 0: IF NOT (0x10066000) reads word 1, beyond the script's last word 0"},
    {"script equal to the count",
     {op::StartScript, 3, 0},
     "word 0: START-SCRIPT (0x10061000) names script 3, but the file has 3 scripts"},
    {"negative script",
     {op::CallScript, -1, 0},
     "word 0: CALL-SCRIPT (0x10062000) names script -1, but the file has 3 scripts"},
};

class CodeFaults_ : public ::testing::TestWithParam<CodeFault> {};

// Cases show by their names in test listings.
void PrintTo(const CodeFault& c, std::ostream* os) { *os << c.what; }

TEST_P(CodeFaults_, StopTheFileAndKeepTheFinishedScripts) {
    // The good script before the faulty one shows that finished text is kept, and the good one
    // after it shows that translation doesn't resume past a fault.
    const Translation t = translate(unit({{"First", {op::Show, 0, 0}}, {"Second", GetParam().code}, {"Third", {0}}}));
    EXPECT_EQ(t.error, "script 1 (Second), " + GetParam().message);
    // The failing script's heading stays; its body and later scripts don't.
    EXPECT_EQ(t.text, Banner + Pieces + "\r\n" + FirstScript + "Second()\r\n");
}

// GoogleTest needs the names that caseName returns to be unique within the suite and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Code, CodeFaults_, ::testing::ValuesIn(CodeFaults), caseName<CodeFault>);

// One change to a valid file, with the error and the text it must lead to.
struct FileFault {
    const char* what;
    // Gets the built bytes and where the builder put each table, so a case can overwrite one entry
    // without fixed offsets of its own.
    std::function<void(CobImage&, const CobLayout&)> edit;
    // Only the start of the error: several messages go on with an offset or file size that depends
    // on the built image, so these strings end just before that number.
    std::string message;
    std::string text; // after the banner
};

// The expected text shows how far translation got. A bad piece count stops right after the banner,
// a bad piece table after "piece ", a bad second name after "piece base,", and bad script tables
// after the whole declaration. Byte positions in the messages are one more than the offset:
// CodeOffset -8 with start index 0 gives position -7, and offset 2147483647 has no position that
// fits 32 bits.
const FileFault FileFaults[] = {
    // No piece line, and the first word that names a piece stops there.
    {"no pieces yet a piece named", [](CobImage& im, const CobLayout&) { im.setField(Field::PieceCount, 0); },
     "script 0 (First), word 0: SHOW (0x10005000) names piece 0, but the file has 0 pieces", "First()\r\n"},
    {"negative piece count", [](CobImage& im, const CobLayout&) { im.setField(Field::PieceCount, -1); },
     "header: PieceCount is -1, but a count cannot be negative", ""},
    {"piece count beyond the file", [](CobImage& im, const CobLayout&) { im.setField(Field::PieceCount, 0x7FFFFFFF); },
     "header: PieceCount 2147483647 is larger than the file (", ""},
    {"no scripts", [](CobImage& im, const CobLayout&) { im.setField(Field::ScriptCount, 0); },
     "header: ScriptCount is 0, but a file has at least 1", Pieces},
    {"script count beyond the file", [](CobImage& im, const CobLayout&) { im.setField(Field::ScriptCount, 100000); },
     "header: ScriptCount 100000 is larger than the file (", Pieces},
    {"piece table before the file",
     [](CobImage& im, const CobLayout&) { im.setField(Field::PieceNameTableOffset, -4); },
     "header: PieceNameTableOffset -4 lies before the start of the file", "piece "},
    {"piece table at the largest offset",
     [](CobImage& im, const CobLayout&) { im.setField(Field::PieceNameTableOffset, 0x7FFFFFFF); },
     "header: PieceNameTableOffset 2147483647 has no 32-bit byte position", "piece "},
    {"second piece name before the file",
     [](CobImage& im, const CobLayout& at) { im.put32(at.pieceNameTable + 4, -1); },
     "piece name table, entry 1 (offset ", "piece base,"},
    {"start table before the file",
     [](CobImage& im, const CobLayout&) { im.setField(Field::ScriptStartTableOffset, -1); },
     "header: ScriptStartTableOffset -1 lies before the start of the file", Pieces},
    {"name table at the largest offset",
     [](CobImage& im, const CobLayout&) { im.setField(Field::ScriptNameTableOffset, 0x7FFFFFFF); },
     "header: ScriptNameTableOffset 2147483647 has no 32-bit byte position", Pieces},
    {"script name before the file", [](CobImage& im, const CobLayout& at) { im.put32(at.scriptNameTable, -8); },
     "script name table, entry 0 (offset ", Pieces},
    {"start index overflows", [](CobImage& im, const CobLayout& at) { im.put32(at.scriptStartTable + 4, 0x20000000); },
     "script start table, entry 1 (offset ", Pieces},
    {"start position plus CodeOffset overflows",
     [](CobImage& im, const CobLayout& at) {
         // Neither value overflows alone. Start indices count four-byte words, so 0x1FFFFFFF
         // becomes 0x7FFFFFFC bytes, which still fits; adding the large CodeOffset is what goes
         // past 32 bits.
         im.put32(at.scriptStartTable, 0x1FFFFFFF);
         im.setField(Field::CodeOffset, 0x7FFFFFFF - 4);
     },
     "script start table, entry 0 (offset ", Pieces},
    {"first script before the file", [](CobImage& im, const CobLayout&) { im.setField(Field::CodeOffset, -8); },
     "script 0 (First): start position -7 lies before the start of the file", Pieces},
};

class FileFaults_ : public ::testing::TestWithParam<FileFault> {};

// Cases show by their names in test listings.
void PrintTo(const FileFault& c, std::ostream* os) { *os << c.what; }

TEST_P(FileFaults_, StopBeforeTheCodeWithTheirPlace) {
    CobBuilder b = unit({{"First", {op::Show, 0, 0}}, {"Second", {0}}});
    b.patch(GetParam().edit);
    const Translation t = translate(b);
    // The full error is streamed out because a prefix check alone wouldn't show what came instead.
    EXPECT_TRUE(t.error.starts_with(GetParam().message)) << t.error;
    EXPECT_EQ(t.text, Banner + GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(File, FileFaults_, ::testing::ValuesIn(FileFaults), caseName<FileFault>);

// Checks one overflow message to its last character, where the file faults compare only a prefix.
// Index 0x20000000 is 536870912, and four bytes each make 2147483648, one more than a signed
// 32-bit number holds. The 44 is the builder's code offset for this small unit, so a change to the
// unit or its layout changes the expected text.
TEST(Faults, OverflowMessagesNameTheValues) {
    CobBuilder b = unit({{"First", {0}}});
    b.patch([](CobImage& im, const CobLayout& at) { im.put32(at.scriptStartTable, 0x20000000); });
    EXPECT_EQ(translate(b).error, "script start table, entry 0 (offset " + std::to_string(b.layout().scriptStartTable) +
                                      "): start index 536870912 with CodeOffset 44 overflows a 32-bit byte position");
}

TEST(Faults, TextLimitStopsAHugeTextWithTheScriptsDoneSoFar) {
    // One long piece name shown by every instruction of the second script.
    const std::string longName(1000, 'p');
    Words shows;
    // Each SHOW line takes 1009 bytes with its tab, keyword, semicolon and line break, so fifty of
    // them need 50450 and pass the limit of 20000 within this script, while Small fits easily.
    for (int i = 0; i < 50; ++i) shows.insert(shows.end(), {op::Show, 0});
    CobBuilder b = CobBuilder().pieces({longName}).script("Small", {op::Hide, 0, 0}).script("Huge", shows);
    ClsCob cob;
    cob.setTextLimit(20000);
    try {
        cob.LoadCobImage(b.build());
        // FAIL records the failure and returns from the test; it doesn't throw a CobError, so the
        // handler below can't swallow it.
        FAIL() << "no error";
    } catch (const CobError& e) {
        EXPECT_STREQ(e.what(), "script 1 (Huge): the translated text would exceed the limit of 20000 bytes");
    }
    // The lines of Huge that had still fitted are dropped: the text ends at its heading, as with
    // any other fault in a script's code.
    EXPECT_TRUE(cob.TxtStr.ends_with("\tHIDE " + longName + ";\r\n\t}\r\n\r\nHuge()\r\n"));
    cob.setTextLimit(ClsCob::DefaultTextLimit);
    // The same object must work again after the failed load, once the limit is raised.
    EXPECT_NO_THROW(cob.LoadCobImage(b.build()));
}

TEST(Faults, LongAndUnusualNamesAreShortenedInMessages) {
    // The name is cut after 60 characters, so the odd byte at its end never reaches this message;
    // the second name below is short enough to show how such a byte is written.
    const std::string name = std::string(100, 'n') + "\xE9";
    const Translation t = translate(CobBuilder().pieces({"p"}).script(name, {op::Sleep}));
    EXPECT_EQ(t.error, "script 0 (" + std::string(60, 'n') +
                           "...), word 0: sleep (0x10013000) reads word -1, before the script's first word");
    // The single byte E9 comes out as the two UTF-8 bytes C3 A9, in messages only: the listing
    // keeps name bytes as they are. The 17 bytes compared are 10 for "script 0 (", 6 for the name
    // and 1 for the bracket.
    EXPECT_EQ(translate(CobBuilder().pieces({"p"}).script("b\xE9ton", {op::Sleep})).error.substr(0, 17),
              "script 0 (b\xC3\xA9ton)");
}

} // namespace
} // namespace quillmar::test
