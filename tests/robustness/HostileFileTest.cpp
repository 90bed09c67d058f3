// Hostile COB files: broken counts, offsets, script starts and bounds,
// truncated files and names without their zero. Each gets a fixed answer:
// the text, or the error and the partial text left at that moment.
#include "TranslateHelpers.h"

#include "quillmar/ClsCob.h"
#include "quillmar/CobError.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

namespace quillmar::test {
namespace {

constexpr std::int32_t Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t Min = std::numeric_limits<std::int32_t>::min();

// The base file, 128 bytes: header (0), code of First and Second (44, 56),
// script start table (68), script name table (76), piece name table (84),
// the names "First" (96), "Second" (102), "base" (109), "turret" (114) and
// "barrel" (121).
CobBuilder baseFile() { return unit({{"First", {op::Show, 0, 0}}, {"Second", {op::Hide, 1, 0}}}); }
constexpr std::int32_t BaseSize = 128;

const std::string Pieces = "piece base,turret,barrel;";
const std::string First = "First()\r\n\t{\r\n\tSHOW base;\r\n\t}\r\n\r\n";
const std::string Second = "Second()\r\n\t{\r\n\tHIDE turret;\r\n\t}\r\n\r\n";
const std::string Whole = Pieces + "\r\n" + First + Second;
const std::string SecondWithBoth = "Second()\r\n\t{\r\n\tSHOW base;\r\n\tHIDE turret;\r\n\t}\r\n\r\n";
std::string emptyScript(const std::string& name) { return name + "()\r\n\t{\r\n\t}\r\n\r\n"; }

using Edit = std::function<void(CobImage&, const CobLayout&)>;
Edit setField(Field field, std::int32_t value) {
    return [=](CobImage& im, const CobLayout&) { im.setField(field, value); };
}
Edit setStarts(std::int32_t first, std::int32_t second) {
    return [=](CobImage& im, const CobLayout& at) {
        im.put32(at.scriptStartTable, first);
        im.put32(at.scriptStartTable + 4, second);
    };
}

struct Hostile {
    const char* what;
    Edit edit;
    std::string error; // exact; empty when the file translates
    std::string text;  // after the banner line
};

// A piece table of 128 entries: the three real ones, eight words of name
// bytes (offsets far beyond the end: empty names) and 117 entries past the
// end of the file (offset 0: the name "\x04", the version byte).
std::string pieceLineOfFileSize() {
    std::string line = "piece base,turret,barrel," + std::string(8, ',');
    for (int i = 0; i < 117; ++i) line += "\x04,";
    line.back() = ';';
    return line;
}

const Hostile Cases[] = {
    // Counts.
    {"piece count 1", setField(Field::PieceCount, 1),
     "script 1 (Second), word 0: HIDE (0x10006000) names piece 1, but the file has 1 pieces",
     "piece base;\r\n" + First + "Second()\r\n"},
    {"script count 1: the only script runs to CodeEnd", setField(Field::ScriptCount, 1), "",
     Pieces + "\r\nFirst()\r\n\t{\r\n\tSHOW base;\r\n\tHIDE turret;\r\n\t}\r\n\r\n"},
    {"negative script count", setField(Field::ScriptCount, Min),
     "header: ScriptCount is -2147483648, but a file has at least 1", Pieces},
    {"largest script count", setField(Field::ScriptCount, Max),
     "header: ScriptCount 2147483647 is larger than the file (128 bytes)", Pieces},
    {"piece count of the file size", setField(Field::PieceCount, BaseSize), "",
     pieceLineOfFileSize() + "\r\n" + First + Second},
    {"piece count just above the file size", setField(Field::PieceCount, BaseSize + 1),
     "header: PieceCount 129 is larger than the file (128 bytes)", ""},
    {"script count just above the file size", setField(Field::ScriptCount, BaseSize + 1),
     "header: ScriptCount 129 is larger than the file (128 bytes)", Pieces},

    // Table and name offsets.
    {"most negative piece table offset", setField(Field::PieceNameTableOffset, Min),
     "header: PieceNameTableOffset -2147483648 lies before the start of the file", "piece "},
    {"start table at the largest offset", setField(Field::ScriptStartTableOffset, Max),
     "header: ScriptStartTableOffset 2147483647 has no 32-bit byte position", Pieces},
    {"piece name at the largest offset", [](CobImage& im, const CobLayout& at) { im.put32(at.pieceNameTable, Max); },
     "piece name table, entry 0 (offset 84): name offset 2147483647 has no 32-bit byte position", "piece "},
    {"script name at the largest offset",
     [](CobImage& im, const CobLayout& at) { im.put32(at.scriptNameTable + 4, Max); },
     "script name table, entry 1 (offset 80): name offset 2147483647 has no 32-bit byte position", Pieces},
    {"piece table inside the header", setField(Field::PieceNameTableOffset, 0), "",
     // entries 4, 2, 3: the name at 4 is the byte 2 of ScriptCount, then empty names
     "piece \x02,,;\r\nFirst()\r\n\t{\r\n\tSHOW \x02;\r\n\t}\r\n\r\nSecond()\r\n\t{\r\n\tHIDE ;\r\n\t}\r\n\r\n"},
    {"piece table on the script start table", setField(Field::PieceNameTableOffset, 68), "",
     // entries 0, 3, 96: the version byte, an empty name, "First"
     "piece \x04,,First;\r\nFirst()\r\n\t{\r\n\tSHOW \x04;\r\n\t}\r\n\r\nSecond()\r\n\t{\r\n\tHIDE ;\r\n\t}\r\n\r\n"},
    {"script names read from the start table", setField(Field::ScriptNameTableOffset, 68), "",
     Pieces + "\r\n\x04()\r\n\t{\r\n\tSHOW base;\r\n\t}\r\n\r\n()\r\n\t{\r\n\tHIDE turret;\r\n\t}\r\n\r\n"},
    {"starts read from the name table: beyond the end", setField(Field::ScriptStartTableOffset, 76), "",
     Pieces + "\r\n" + emptyScript("First") + emptyScript("Second")},
    {"piece table beyond the end", setField(Field::PieceNameTableOffset, 1000), "",
     "piece \x04,\x04,\x04;\r\nFirst()\r\n\t{\r\n\tSHOW \x04;\r\n\t}\r\n\r\nSecond()\r\n\t{\r\n\tHIDE "
     "\x04;\r\n\t}\r\n\r\n"},
    {"script name beyond the end", [](CobImage& im, const CobLayout& at) { im.put32(at.scriptNameTable, Max - 1); }, "",
     Pieces + "\r\n()\r\n\t{\r\n\tSHOW base;\r\n\t}\r\n\r\n" + Second},
    {"code at the largest offset", setField(Field::CodeOffset, Max),
     "script start table, entry 0 (offset 68): start index 0 with CodeOffset 2147483647 overflows a 32-bit byte "
     "position",
     Pieces},
    {"code inside the header", setField(Field::CodeOffset, 0), "",
     // First reads the words 4, 2, 3; Second the header's words 3 to 5, as
     // far as the code block's six words reach from offset 0.
     Pieces + "\r\n" + emptyScript("First") + emptyScript("Second")},
    {"code beyond the end", setField(Field::CodeOffset, 1000), "",
     Pieces + "\r\n" + emptyScript("First") + emptyScript("Second")},

    // Script starts.
    {"largest start index overflows", setStarts(0, Max),
     "script start table, entry 1 (offset 72): start index 2147483647 with CodeOffset 44 overflows a 32-bit byte "
     "position",
     Pieces},
    {"most negative start index overflows", setStarts(Min, 3),
     "script start table, entry 0 (offset 68): start index -2147483648 with CodeOffset 44 overflows a 32-bit byte "
     "position",
     Pieces},
    {"starts run backwards", setStarts(3, 0), "", Pieces + "\r\n" + emptyScript("First") + Second},
    {"starts repeat", setStarts(0, 0), "", Pieces + "\r\n" + emptyScript("First") + SecondWithBoth},
    {"negative start reads the header as code", setStarts(-11, 3), "",
     // the header's words are no instructions; SHOW follows at word 11
     Whole},
    {"negative start before the file", setStarts(-12, 3),
     "script 0 (First): start position -3 lies before the start of the file", Pieces},

    // CodeEnd, the bound of the last script.
    {"CodeEnd before the first script", setField(Field::CodeEnd, 0), "",
     Pieces + "\r\n" + First + emptyScript("Second")},
    {"CodeEnd inside the last word", setField(Field::CodeEnd, 65), "", Whole},
    {"CodeEnd at the end: tables and names read as code", setField(Field::CodeEnd, BaseSize), "", Whole},
    {"CodeEnd beyond the end", setField(Field::CodeEnd, BaseSize + 4000), "", Whole},
    {"largest CodeEnd", setField(Field::CodeEnd, Max), "", Whole},
    {"most negative CodeEnd", setField(Field::CodeEnd, Min), "", Pieces + "\r\n" + First + emptyScript("Second")},

    // Names without their terminating zero.
    {"piece name runs into the next", [](CobImage& im, const CobLayout&) { im.bytes[113] = '-'; }, "",
     "piece base-turret,turret,barrel;\r\nFirst()\r\n\t{\r\n\tSHOW base-turret;\r\n\t}\r\n\r\n" + Second},
    {"script name runs into the piece names", [](CobImage& im, const CobLayout&) { im.bytes[108] = '-'; }, "",
     Pieces + "\r\n" + First + "Second-base()\r\n\t{\r\n\tHIDE turret;\r\n\t}\r\n\r\n"},
    {"last name runs to the end of the file", [](CobImage& im, const CobLayout&) { im.bytes.back() = '!'; }, "",
     "piece base,turret,barrel!;\r\n" + First + Second},
    {"no zero after any name",
     [](CobImage& im, const CobLayout&) {
         for (std::size_t i = 96; i < im.bytes.size(); ++i)
             if (im.bytes[i] == '\0') im.bytes[i] = '.';
     },
     "",
     "piece base.turret.barrel.,turret.barrel.,barrel.;\r\nFirst.Second.base.turret.barrel.()\r\n\t{\r\n\tSHOW "
     "base.turret.barrel.;\r\n\t}\r\n\r\nSecond.base.turret.barrel.()\r\n\t{\r\n\tHIDE turret.barrel.;\r\n\t}\r\n\r\n"},
};

class HostileFiles : public ::testing::TestWithParam<Hostile> {};

// Cases show by their names in test listings.
void PrintTo(const Hostile& c, std::ostream* os) { *os << c.what; }

TEST_P(HostileFiles, GetTheirFixedAnswer) {
    CobBuilder b = baseFile();
    b.patch(GetParam().edit);
    const Translation t = translate(b);
    EXPECT_EQ(t.error, GetParam().error);
    EXPECT_EQ(t.text, Banner + GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Table, HostileFiles, ::testing::ValuesIn(Cases), caseName<Hostile>);

TEST(HostileFileBase, IsTheLayoutTheTableAssumes) {
    const CobLayout at = baseFile().layout();
    EXPECT_EQ(baseFile().build().size(), static_cast<std::size_t>(BaseSize));
    EXPECT_EQ(at.scriptStartTable, 68);
    EXPECT_EQ(at.scriptNameTable, 76);
    EXPECT_EQ(at.pieceNameTable, 84);
    EXPECT_EQ(at.scriptNameOffsets, (std::vector<std::int32_t>{96, 102}));
    EXPECT_EQ(at.pieceNameOffsets, (std::vector<std::int32_t>{109, 114, 121}));
    EXPECT_EQ(translate(baseFile()).text, Banner + Whole);
}

// Files shorter than the header: the missing bytes read as 0.
TEST(ShortFiles, ZerosOfEveryLengthAreRefusedAsVersion0) {
    for (std::size_t size = 0; size < 44; ++size) {
        const Translation t = translate(std::string(size, '\0'));
        EXPECT_EQ(t.error, "") << size;
        EXPECT_EQ(t.text, "") << size;
    }
}

TEST(ShortFiles, EveryPrefixOfTheHeaderHasItsAnswer) {
    // The first n bytes of the base file. From byte 5 on the script count
    // is 2, from byte 9 on the piece count 3, and the tables that lie beyond
    // the short file read as zeros.
    const std::string noCode = "()\r\n\t{\r\n\t}\r\n\r\n";
    struct Range {
        std::size_t from, to;
        std::string error, text;
    };
    const Range ranges[] = {
        {0, 0, "", ""}, // version 0
        {1, 4, "header: ScriptCount is 0, but a file has at least 1", Banner},
        // no pieces: no piece line; the tables at offset 0 give the first
        // script the start index 4 (the version) and the name at offset 4
        {5, 8, "", Banner + "\x02" + noCode + noCode},
        // all tables in the header: names at offsets 4, 2 and 3
        {9, 28, "", Banner + "piece \x02,,;\r\n\x02" + noCode + noCode},
        // the script name table lies beyond the end: names at offset 0
        {29, 32, "", Banner + "piece \x02,,;\r\n\x04" + noCode + "\x04" + noCode},
        // the piece name table too
        {33, 43, "", Banner + "piece \x04,\x04,\x04;\r\n\x04" + noCode + "\x04" + noCode},
    };
    const std::string file = baseFile().build();
    for (const Range& r : ranges)
        for (std::size_t size = r.from; size <= r.to; ++size) {
            const Translation t = translate(file.substr(0, size));
            EXPECT_EQ(t.error, r.error) << size;
            EXPECT_EQ(t.text, r.text) << size;
        }
}

} // namespace
} // namespace quillmar::test
