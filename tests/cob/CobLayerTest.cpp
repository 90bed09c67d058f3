// The format layer: the instruction table, the standard-layout writer, the
// validated view over an image and the diagnostics every mode reports with.
#include "CobBuilder.h"

#include "quillmar/CobError.h"
#include "quillmar/CobView.h"
#include "quillmar/CobWriter.h"
#include "quillmar/Codepage.h"
#include "quillmar/Diagnostic.h"
#include "quillmar/ImageReader.h"
#include "quillmar/Instructions.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace quillmar {
namespace {

std::int32_t wordAt(const std::string& image, std::size_t offset) {
    return ImageReader(image).word(static_cast<std::int64_t>(offset));
}

TEST(Instructions, EveryRowIsFoundByItsWordAndNothingElseIs) {
    std::set<std::string_view> names;
    for (const InstructionInfo& row : instructionTable()) {
        EXPECT_EQ(findInstruction(row.word), &row) << row.name;
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        EXPECT_EQ(row.operandKinds().size(), row.operandCount);
    }
    for (const std::int32_t unknown : {0, 0x10000000, 0x10009000, 0x10034002, 0x6C697542, -1})
        EXPECT_EQ(findInstruction(unknown), nullptr) << unknown;
}

TEST(Instructions, OperandsAndStackEffectsOfTheIrregularRows) {
    struct Row {
        std::int32_t word;
        int length, pops, pushes;
    };
    for (const Row& expected :
         {Row{word::Move, 3, 2, 0}, Row{word::StopSpin, 3, 1, 0}, Row{word::PushConstant, 2, 0, 1},
          Row{word::Get, 1, 5, 1}, Row{word::AttachUnit, 1, 3, 0}, Row{word::PlaySound, 2, 1, 0},
          Row{word::StartScript, 3, InstructionInfo::VariablePops, 0}, Row{word::JumpIfZero, 2, 1, 0}}) {
        const InstructionInfo* row = findInstruction(expected.word);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->length(), expected.length) << row->name;
        EXPECT_EQ(row->pops, expected.pops) << row->name;
        EXPECT_EQ(row->pushes, expected.pushes) << row->name;
    }
    EXPECT_EQ(findInstruction(word::Jump)->operands[0], OperandKind::Target);
    EXPECT_EQ(findInstruction(word::CallScript)->operands[1], OperandKind::ArgumentCount);
}

TEST(Instructions, OnlyTheJumpsAndReturnLeaveTheStraightLine) {
    struct Flags {
        bool branch, conditional, returns, terminator;
    };
    const std::map<std::string_view, Flags> leaving = {
        {"JUMP", {true, false, false, true}},
        {"JUMP_IF_ZERO", {true, true, false, false}},
        {"RETURN", {false, false, true, true}},
    };
    for (const InstructionInfo& row : instructionTable()) {
        const auto it = leaving.find(row.name);
        const Flags expected = it == leaving.end() ? Flags{} : it->second;
        EXPECT_EQ(row.isBranch(), expected.branch) << row.name;
        EXPECT_EQ(row.isConditionalBranch(), expected.conditional) << row.name;
        EXPECT_EQ(row.isReturn(), expected.returns) << row.name;
        EXPECT_EQ(row.isTerminator(), expected.terminator) << row.name;
    }
}

TEST(Instructions, UnitValueNamesBothWays) {
    EXPECT_EQ(unitValueName(7), "PIECE_XZ");
    EXPECT_EQ(unitValueName(82), "HEADING");
    EXPECT_EQ(unitValueName(21), "");
    EXPECT_EQ(unitValueNumber("piece_xz"), 7);
    EXPECT_EQ(unitValueNumber("Veteran_Level"), 32);
    EXPECT_EQ(unitValueNumber("PIECE_XY"), -1);
    EXPECT_EQ(axisKeyword(2), "z-axis");
    EXPECT_EQ(axisKeyword(3), "");
}

CobUnit smallUnit() {
    CobUnit unit;
    unit.pieces = {"base", "turret"};
    unit.scripts = {{"Create", {word::PushConstant, 0, word::Return}}, {"Go", {word::PushConstant, 1, word::Return}}};
    unit.staticCount = 2;
    return unit;
}

TEST(Writer, StandardLayoutWordByWord) {
    CobLayout at;
    const std::string image = writeCob(smallUnit(), &at);
    // Header 44, code 6 words (68), start table 2 (76), name table 2 (84),
    // piece table 2 (92), then "Create" "Go" "base" "turret".
    const std::int32_t header[11] = {4, 2, 2, 6, 2, 0, 68, 76, 84, 44, 92};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(wordAt(image, 4 * i), header[i]) << "word " << i;
    EXPECT_EQ(wordAt(image, 68), 0);
    EXPECT_EQ(wordAt(image, 72), 3);
    EXPECT_EQ(image.substr(92), std::string("Create\0Go\0base\0turret\0", 22));
    EXPECT_EQ(at.pieceNameOffsets, (std::vector<std::int32_t>{102, 107}));
}

TEST(Writer, SoundsMakeVersionSixWithTheirTableAfterThePieces) {
    CobUnit unit = smallUnit();
    unit.sounds = {"boom", "Boom"};
    CobLayout at;
    const std::string image = writeCob(unit, &at);
    EXPECT_EQ(wordAt(image, 0), 6);
    EXPECT_EQ(wordAt(image, 36), 52); // the code starts after the longer header
    EXPECT_EQ(wordAt(image, 44), at.pieceNameTable + 8);
    EXPECT_EQ(wordAt(image, 48), 2);
    EXPECT_EQ(image.substr(static_cast<std::size_t>(at.soundNameOffsets[0])), std::string("boom\0Boom\0", 10));

    const CobView view = CobView::read(image);
    ASSERT_EQ(view.soundCount(), 2u);
    EXPECT_EQ(view.soundName(1), "Boom");
}

TEST(View, ReadsBackWhatTheWriterWrote) {
    DiagnosticList warnings;
    const std::string image = writeCob(smallUnit());
    const CobView view = CobView::read(image, &warnings);
    EXPECT_TRUE(warnings.items.empty());
    ASSERT_EQ(view.scriptCount(), 2u);
    EXPECT_EQ(view.scriptName(1), "Go");
    EXPECT_EQ(view.pieceName(1), "turret");
    EXPECT_EQ(view.staticCount(), 2);
    EXPECT_EQ(view.codeWordCount(), 6u);
    EXPECT_EQ(view.scriptRange(1).first, 3u);
    EXPECT_EQ(view.scriptRange(1).end, 6u);
    EXPECT_EQ(view.codeWord(4), 1);
}

TEST(View, WhatLiesBeyondTheEndIsAWarningAndReadsAsZeros) {
    std::string image = writeCob(smallUnit());
    test::CobImage edit{image};
    edit.setField(test::Field::CodeEnd, 100);
    edit.setField(test::Field::PieceNameTableOffset, static_cast<std::int32_t>(image.size()) - 4);
    DiagnosticList warnings;
    const CobView view = CobView::read(edit.bytes, &warnings);
    ASSERT_EQ(warnings.items.size(), 3u);
    EXPECT_EQ(warnings.items[0].describe(),
              "piece name table, entry 1 (offset 114): lies beyond the end of the file (114 bytes); 1 of 2 entries "
              "read as 0 (PieceNameTableOffset 110)");
    EXPECT_EQ(warnings.items[1].place.name, "piece name table");
    EXPECT_EQ(warnings.items[2].describe(),
              "header: CodeEnd: the code block of 100 words from offset 44 runs beyond the end of the file; 17 words "
              "are read");
    EXPECT_EQ(view.scriptRange(1).end, 17u);
    EXPECT_EQ(view.pieceName(1), "\x04"); // offset 0: the name at the start of the file
}

TEST(View, RefusesWhatCannotBeRead) {
    const std::string good = writeCob(smallUnit());
    auto withField = [&](test::Field field, std::int32_t value) {
        test::CobImage edit{good};
        edit.setField(field, value);
        return edit.bytes;
    };
    const std::pair<std::string, std::string> cases[] = {
        {std::string(), "the file is empty"},
        {withField(test::Field::Version, 5), "refused version 5; accepted versions are 4 and 6"},
        {withField(test::Field::ScriptCount, -1), "header: ScriptCount is -1, but a count cannot be negative"},
        {withField(test::Field::PieceCount, 1000), "header: PieceCount 1000 is larger than the file (114 bytes)"},
        {withField(test::Field::CodeOffset, -8), "header: CodeOffset -8 lies before the start of the file"},
    };
    for (const auto& [image, message] : cases) {
        try {
            CobView::read(image);
            ADD_FAILURE() << "no error for " << message;
        } catch (const CobError& e) {
            EXPECT_EQ(e.what(), message);
        }
    }
}

TEST(View, RefusedVersionSaysWhenTheFileIsText) {
    EXPECT_EQ(
        refusedVersion("// Beta").message,
        "refused version 1109405487 (\"// B\"); accepted versions are 4 and 6; this does not look like a COB file");
    EXPECT_EQ(refusedVersion(std::string("\x05\0\0\0", 4)).message, "refused version 5; accepted versions are 4 and 6");
    EXPECT_EQ(refusedVersion("\x1b[2Jabc").message, "refused version 1244814107; accepted versions are 4 and 6");
}

TEST(Diagnostics, SourceErrorsRenderWithTheLineAndACaret) {
    Diagnostic error{Severity::Error, DiagnosticPlace::source("unit.bos", 3, 7, "\tmove bsae to x-axis [1] now;"),
                     "unknown piece 'bsae'"};
    error.place.includedFrom = {{"main.bos", 12}};
    EXPECT_EQ(error.render(), "in file included from main.bos:12:\n"
                              "unit.bos:3:7: error: unknown piece 'bsae'\n"
                              "\tmove bsae to x-axis [1] now;\n"
                              "\t     ^\n");
    const Diagnostic warning{Severity::Warning, DiagnosticPlace::scriptWord(2, "Go", 14), "stack not empty"};
    EXPECT_EQ(warning.render(), "script 2 (Go), word 14: stack not empty\n");
}

TEST(Diagnostics, ALongLineShowsAnExcerptAroundTheColumn) {
    const std::string line = std::string(1000, 'a') + "bsae" + std::string(1000, 'z');
    const auto rendered = [&](int column) {
        const Diagnostic d{Severity::Error, DiagnosticPlace::source("unit.bos", 1, column, line), "unknown piece"};
        const std::string text = d.render();
        return text.substr(text.find('\n') + 1);
    };
    // 100 characters, the column 50 into them, "..." where the line goes on.
    EXPECT_EQ(rendered(1001),
              "..." + std::string(50, 'a') + "bsae" + std::string(46, 'z') + "...\n" + std::string(53, ' ') + "^\n");
    EXPECT_EQ(rendered(3), std::string(100, 'a') + "...\n  ^\n");
    // Just past the end, where a missing ';' is reported.
    EXPECT_EQ(rendered(2005), "..." + std::string(50, 'z') + "\n" + std::string(53, ' ') + "^\n");

    // A line of 50 MB with its column in the middle stays a few lines, and
    // the place keeps no copy of it; a place given the whole line shows the
    // same.
    const std::string huge(50u << 20, 'x');
    const std::string shown = "unit.bos:1:26214400: error: expected ';'\n..." + std::string(100, 'x') + "...\n" +
                              std::string(53, ' ') + "^\n";
    const Diagnostic d{Severity::Error, DiagnosticPlace::source("unit.bos", 1, 25 << 20, huge), "expected ';'"};
    EXPECT_EQ(d.render(), shown);
    EXPECT_EQ(d.place.sourceLine.size(), 100u);
    Diagnostic whole{Severity::Error, DiagnosticPlace::source("unit.bos", 1, 25 << 20), "expected ';'"};
    whole.place.sourceLine = huge;
    EXPECT_EQ(whole.render(), shown);

    // A line of at most 100 bytes is shown whole; the caret counts
    // characters, not their bytes.
    const std::string accents = "\tpiece t\xC3\xAAte;";
    const Diagnostic short_{Severity::Error, DiagnosticPlace::source("u.bos", 1, 12, accents), "m"};
    EXPECT_EQ(short_.render(), "u.bos:1:12: error: m\n" + accents + "\n\t          ^\n");
}

TEST(Diagnostics, ControlCharactersInSourcesAndNamesAreEscaped) {
    // ESC, BEL, CR and NUL before the column; the caret pads their escapes.
    Diagnostic d{Severity::Error, DiagnosticPlace::source("a\x1b[2J.bos", 2, 10, std::string("\x1b[31m\a\r\0\tx", 10)),
                 "cannot find include file 'h\x07.h'"};
    d.place.includedFrom = {{"main\r.bos", 4}};
    EXPECT_EQ(d.render(), "in file included from main\\x0d.bos:4:\n"
                          "a\\x1b[2J.bos:2:10: error: cannot find include file 'h\\x07.h'\n"
                          "\\x1b[31m\\x07\\x0d\\x00\tx\n"
                          "    "
                          "    "
                          "    "
                          "    "
                          "    "
                          "\t^\n");
    EXPECT_EQ(d.describe().find('\x1b'), std::string::npos);
}

TEST(Codepage, EachBytesCodePointIsTheOneItsUtf8FormSpells) {
    for (int byte = 0; byte < 256; ++byte) {
        const std::u8string utf8(std::u8string_view(
            reinterpret_cast<const char8_t*>(cp1252ToUtf8(std::string(1, static_cast<char>(byte))).c_str())));
        char32_t decoded = utf8[0];
        if (utf8.size() == 2) decoded = ((utf8[0] & 0x1Fu) << 6) | (utf8[1] & 0x3Fu);
        if (utf8.size() == 3) decoded = ((utf8[0] & 0x0Fu) << 12) | ((utf8[1] & 0x3Fu) << 6) | (utf8[2] & 0x3Fu);
        EXPECT_EQ(cp1252CodePoint(static_cast<unsigned char>(byte)), decoded) << byte;
    }
    EXPECT_EQ(cp1252CodePoint(0x80), u'\u20AC');
    EXPECT_EQ(cp1252CodePoint(0x81), u'\u0081');
}

TEST(Diagnostics, MessageTextEscapesWhatATerminalWouldObey) {
    EXPECT_EQ(messageText("a\nb\x1b[31m\"\\"), "a\\x0ab\\x1b[31m\\\"\\\\");
    EXPECT_EQ(messageText("b\xE9ton\x81"), "b\xC3\xA9ton\\x81");
    EXPECT_EQ(messageText("abcdef", 3), "abc...");
    // File names are UTF-8: their characters stay, their controls and broken bytes do not.
    EXPECT_EQ(messageTextUtf8("C:\\d\xC3\xA9j\xC3\xA0/\"x\"\n\xC2\x9B\xFF.cob"),
              "C:\\d\xC3\xA9j\xC3\xA0/\"x\"\\x0a\\x9b\\xff.cob");
    EXPECT_EQ(messageTextUtf8("abcdef", 3), "abc...");
}

} // namespace
} // namespace quillmar
