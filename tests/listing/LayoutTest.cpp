// The text's frame: banner, piece declaration, headings, braces, empty
// lines, and how the file's tables and names are read.
#include "TranslateHelpers.h"

#include "quillmar/ClsCob.h"
#include "quillmar/CobError.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace quillmar::test {
namespace {

const Words MoveExample = {7, 2 * MoveUnit, 7, MoveUnit / 2, op::Move, 0, 0, 7};

TEST(Layout, WholeTextOfTwoScripts) {
    const Translation t = translate(unit({{"Create", MoveExample}, {"Activate", {op::Show, 1, 0}}}));
    EXPECT_EQ(t.error, "");
    EXPECT_EQ(t.text, Banner + "piece base,turret,barrel;\r\n"
                               "Create()\r\n"
                               "\t{\r\n"
                               "\tMOVE base TO x-axis <0.50> SPEED <2.00>;\r\n"
                               "\t}\r\n"
                               "\r\n"
                               "Activate()\r\n"
                               "\t{\r\n"
                               "\tSHOW turret;\r\n"
                               "\t}\r\n"
                               "\r\n");
}

TEST(Layout, AcceptedVersionsReadAlikeAndOthersGiveEmptyText) {
    auto file = [](std::int32_t version) { return translate(unit({{"Create", MoveExample}}).version(version)); };
    EXPECT_EQ(file(4).text, file(6).text);
    EXPECT_NE(file(4).text, "");
    for (std::int32_t refused : {0, 5, 7, -4}) {
        EXPECT_EQ(file(refused).text, "") << refused;
        EXPECT_EQ(file(refused).error, "") << refused;
    }
    EXPECT_EQ(translate(std::string()).text, "");
    EXPECT_EQ(translate(std::string()).error, "");
}

TEST(Layout, PieceDeclarationForms) {
    auto declaration = [](const CobBuilder& b) { return lines(translate(b).text).at(1); };
    EXPECT_EQ(declaration(CobBuilder().pieces({"base"}).script("Create", {0})), "piece base;");
    EXPECT_EQ(declaration(CobBuilder().pieces({"a", "", "c", ""}).script("Create", {0})), "piece a,,c,;");

    // Two entries with one offset, and a name byte above 127 kept as it is.
    EXPECT_EQ(
        declaration(
            CobBuilder().pieces({"b\xE9ton", "x"}).script("Create", {0}).patch([](CobImage& im, const CobLayout& at) {
                im.put32(at.pieceNameTable + 4, at.pieceNameOffsets[0]);
            })),
        "piece b\xE9ton,b\xE9ton;");
}

TEST(Layout, AUnitWithoutPiecesHasNoPieceLine) {
    const std::string scripts = "Create()\r\n\t{\r\n\tsleep <500>;\r\n\t}\r\n\r\n"
                                "Killed()\r\n\t{\r\n\t}\r\n\r\n";
    CobBuilder wall = CobBuilder().script("Create", words({push(500), {op::Sleep, op::Return}})).script("Killed", {});
    const Translation t = translate(wall);
    EXPECT_EQ(t.error, "");
    EXPECT_EQ(t.text, Banner + scripts);

    // With no pieces the piece table is never read, wherever it lies.
    wall.patch([](CobImage& im, const CobLayout&) { im.setField(Field::PieceNameTableOffset, -4); });
    EXPECT_EQ(translate(wall).text, Banner + scripts);
    EXPECT_EQ(translate(wall).error, "");
}

TEST(Layout, NamesAtAndBeyondTheEndOfTheFile) {
    // The last name runs to the end of the file without a zero byte; a
    // second piece names an offset past the end.
    CobBuilder b = CobBuilder().pieces({"base", "tail"}).script("Create", {0});
    std::string image = b.build();
    image.pop_back(); // drop the zero after "tail"
    const auto at = b.layout();
    CobImage patched{image};
    patched.put32(at.pieceNameTable, static_cast<std::int32_t>(image.size() + 100));
    const Translation t = translate(patched.bytes);
    EXPECT_EQ(t.error, "");
    EXPECT_EQ(lines(t.text).at(1), "piece ,tail;");
}

TEST(Layout, WhatLiesBeyondTheEndGoesToTheWarningsAsTheFormatLayerFindsIt) {
    // The names of the pieces cut off: the piece line reads them as empty.
    CobBuilder b = CobBuilder().pieces({"base", "tail"}).script("Create", {op::Hide, 1, 0});
    std::string image = b.build();
    image.resize(static_cast<std::size_t>(b.layout().pieceNameOffsets[0]));
    DiagnosticList warnings;
    ClsCob cob;
    cob.setWarnings(&warnings);
    cob.setParallelism(3, 1);
    cob.LoadCobImage(image);
    EXPECT_EQ(cob.TxtStr, Banner + "piece ,;\r\nCreate()\r\n\t{\r\n\tHIDE ;\r\n\t}\r\n\r\n");
    ASSERT_EQ(warnings.items.size(), 1u);
    EXPECT_EQ(warnings.items[0].severity, Severity::Warning);
    EXPECT_EQ(warnings.items[0].describe(),
              "piece name table, entry 0 (offset " + std::to_string(b.layout().pieceNameTable) + "): name offset " +
                  std::to_string(image.size()) + " lies outside the file (" + std::to_string(image.size()) +
                  " bytes); the name reads as empty (2 names in all)");

    // A refused version and a fault of the listing's own add none.
    warnings.items.clear();
    cob.LoadCobImage(unit({{"Create", {0}}}).version(5).build());
    EXPECT_EQ(cob.TxtStr, "");
    EXPECT_THROW(cob.LoadCobImage(unit({{"Create", {0}}}).field(Field::ScriptCount, 0).build()), CobError);
    EXPECT_TRUE(warnings.items.empty());
}

TEST(Layout, ScriptWithoutWordsGetsBothBraces) {
    // "Empty" starts where "Next" starts, so no word is read for it.
    const Translation t = translate(unit({{"Empty", {}}, {"Next", {op::Hide, 2, 0}}}));
    EXPECT_EQ(t.error, "");
    EXPECT_EQ(t.text, Banner + "piece base,turret,barrel;\r\n"
                               "Empty()\r\n\t{\r\n\t}\r\n\r\n"
                               "Next()\r\n\t{\r\n\tHIDE barrel;\r\n\t}\r\n\r\n");
}

TEST(Layout, ScriptsAreCutByTheNextStartAndTheLastByCodeEnd) {
    // Start indices 0 and 3 cut the six words 3 + 3; CodeEnd cuts the last
    // script short of the words that follow it.
    CobBuilder b = unit({{"First", {op::Sleep, 0, 0}}, {"Second", {0, 0, 0}}});
    b.patch([](CobImage& im, const CobLayout& at) {
        im.put32(at.codeOffset, 500);
        im.put32(at.codeOffset + 4, op::Sleep);
        im.put32(at.codeOffset + 12, 9);
        im.put32(at.codeOffset + 16, op::Sleep);
        im.setField(Field::CodeEnd, at.codeOffset + 20); // drops the third word of Second
    });
    const auto all = lines(translate(b).text);
    const std::vector<std::string> expected = {"First()",  "\t{", "\tsleep <500>;", "\t}", "",
                                               "Second()", "\t{", "\tsleep <9>;",   "\t}", ""};
    EXPECT_EQ(std::vector<std::string>(all.begin() + 2, all.end()), expected);
}

TEST(Layout, ReadingNeverMovesBack) {
    // B's start is moved back to word 0: A's bound is then reached before
    // its first read, B reads A's words, and C carries on from there.
    CobBuilder b = unit({{"A", {op::Hide, 1, 0}}, {"B", {}}, {"C", {op::Show, 2, 0}}});
    b.patch([](CobImage& im, const CobLayout& at) { im.put32(at.scriptStartTable + 4, 0); });
    const auto all = lines(translate(b).text);
    const std::vector<std::string> expected = {
        "A()", "\t{", "\t}", "", "B()", "\t{", "\tHIDE turret;", "\t}", "", "C()", "\t{", "\tSHOW barrel;", "\t}", ""};
    EXPECT_EQ(std::vector<std::string>(all.begin() + 2, all.end()), expected);
}

TEST(Layout, BoundBeyondTheEndReadsAPartialWordAndNoMore) {
    // The code is the end of the file: HIDE and one byte of its piece number.
    // The missing bytes read as 0, giving piece 2, and no word starts past
    // the end, so the skip carries the walk beyond the last word and the
    // script has no closing brace.
    CobBuilder b = unit({{"Create", {}}});
    b.patch([](CobImage& im, const CobLayout&) {
        im.setField(Field::CodeOffset, static_cast<std::int32_t>(im.bytes.size()));
        im.setField(Field::CodeEnd, 0x7FFFFFFF);
        im.put32(im.bytes.size(), op::Hide);
        im.bytes += '\x02';
    });
    const Translation t = translate(b);
    EXPECT_EQ(t.error, "");
    EXPECT_TRUE(t.text.ends_with("Create()\r\n\t{\r\n\tHIDE barrel;\r\n\r\n")) << t.text;
}

TEST(Layout, LoadCobReadsFilesAndStartsAfreshEachTime) {
    const auto dir = std::filesystem::temp_directory_path() / "quillmar-layout-test";
    std::filesystem::create_directories(dir);
    auto write = [&](const char* name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    };
    const std::string first = write("first.cob", unit({{"Create", MoveExample}}).build());
    const std::string second =
        write("second.cob", CobBuilder().pieces({"hull"}).script("Killed", {op::Hide, 0, 0}).build());

    ClsCob cob;
    cob.LoadCob(first);
    const std::string firstText = cob.TxtStr;
    EXPECT_NE(firstText.find("MOVE base"), std::string::npos);
    cob.LoadCob(second);
    EXPECT_EQ(cob.TxtStr, Banner + "piece hull;\r\nKilled()\r\n\t{\r\n\tHIDE hull;\r\n\t}\r\n\r\n");

    cob.LoadCob(""); // nothing is opened, the text stays
    EXPECT_NE(cob.TxtStr, "");
    EXPECT_THROW(cob.LoadCob((dir / "missing.cob").string()), CobError);
    EXPECT_NE(cob.TxtStr, "");
    EXPECT_THROW(cob.LoadCob(dir.string()), CobError);
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace quillmar::test

namespace quillmar::test {
namespace {

TEST(Layout, SinkGetsTheSameTextInPiecesAtScriptEnds) {
    // Enough scripts for several pieces; the last one fails, so the partial
    // text must come out the same way too.
    CobBuilder b = unit({});
    for (int i = 0; i < 60000; ++i) b.script("Script" + std::to_string(i), {op::Hide, i % 3, 0});
    b.script("Broken", {op::Sleep});

    ClsCob whole;
    EXPECT_THROW(whole.LoadCobImage(b.build()), CobError);

    ClsCob pieced;
    std::vector<std::string> pieces;
    pieced.setTextSink([&](std::string_view text) { pieces.emplace_back(text); });
    EXPECT_THROW(pieced.LoadCobImage(b.build()), CobError);

    ASSERT_GE(pieces.size(), 2u);
    std::string joined;
    for (const std::string& piece : pieces) {
        EXPECT_GE(piece.size(), ClsCob::SinkPiece);
        EXPECT_TRUE(piece.ends_with("\r\n\r\n")); // a whole script
        joined += piece;
    }
    EXPECT_EQ(joined + pieced.TxtStr, whole.TxtStr);
}

} // namespace
} // namespace quillmar::test
