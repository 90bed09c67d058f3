// The format layer: the instruction table, the standard-layout writer, the
// validated view over an image and the diagnostics every mode reports with.
#include "CobBuilder.h"

#include "quillmar/CobError.h"
#include "quillmar/CobView.h"
#include "quillmar/CobWriter.h"
#include "quillmar/Codepage.h"
#include "quillmar/Diagnostic.h"
#include "quillmar/EntryPoints.h"
#include "quillmar/ImageReader.h"
#include "quillmar/Instructions.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

namespace quillmar {
namespace {

// Takes a byte offset, not a word index: header word 6 is read with offset 24. Tests of the layout
// go through this helper, so they check raw words without relying on CobView.
std::int32_t wordAt(const std::string& image, std::size_t offset) {
    return ImageReader(image).word(static_cast<std::int64_t>(offset));
}

// The lookup is checked against the table it searches, so a row added to the table is covered
// without touching this test.
TEST(Instructions, EveryRowIsFoundByItsWordAndNothingElseIs) {
    std::set<std::string_view> names;
    for (const InstructionInfo& row : instructionTable()) {
        // Compares addresses, not contents: findInstruction must hand back the row inside the
        // table itself. Two rows with the same word would fail here too, because one lookup can
        // return just one of them.
        EXPECT_EQ(findInstruction(row.word), &row) << row.name;
        // insert gives false for a name seen before, so two rows cannot share a name. The flag
        // test below finds its exceptions by name and relies on this.
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        EXPECT_EQ(row.operandKinds().size(), row.operandCount);
    }
    // A word outside the table gives null, not the nearest row. Zero and -1 are included because
    // code blocks hold such values as plain operands.
    for (const std::int32_t unknown : {0, 0x10000000, 0x10009000, 0x10034002, 0x6C697542, -1})
        EXPECT_EQ(findInstruction(unknown), nullptr) << unknown;
}

TEST(Instructions, OperandsAndStackEffectsOfTheIrregularRows) {
    struct Row {
        std::int32_t word;
        // length counts the instruction's own word plus its operands in the code, while pops and
        // pushes count stack values. The two are unrelated: Get is 1 word long yet pops 5 values
        // and pushes 1, and PushConstant is 2 words long and pops none.
        int length, pops, pushes;
    };
    // StartScript holds the marker VariablePops instead of a count, so code that adds up stack
    // effects has to treat that row apart before it uses pops as a number.
    for (const Row& expected :
         {Row{word::Move, 3, 2, 0}, Row{word::StopSpin, 3, 1, 0}, Row{word::PushConstant, 2, 0, 1},
          Row{word::Get, 1, 5, 1}, Row{word::AttachUnit, 1, 3, 0}, Row{word::PlaySound, 2, 1, 0},
          Row{word::StartScript, 3, InstructionInfo::VariablePops, 0}, Row{word::JumpIfZero, 2, 1, 0}}) {
        const InstructionInfo* row = findInstruction(expected.word);
        // Stops the test on a missing row, since the next lines dereference the pointer.
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->length(), expected.length) << row->name;
        EXPECT_EQ(row->pops, expected.pops) << row->name;
        EXPECT_EQ(row->pushes, expected.pushes) << row->name;
    }
    EXPECT_EQ(findInstruction(word::Jump)->operands[0], OperandKind::Target);
    // Operand order matters to whoever decodes a call: the argument count is the second operand,
    // at index 1.
    EXPECT_EQ(findInstruction(word::CallScript)->operands[1], OperandKind::ArgumentCount);
}

TEST(Instructions, OnlyTheJumpsAndReturnLeaveTheStraightLine) {
    struct Flags {
        bool branch, conditional, returns, terminator;
    };
    // Lists just the exceptions. JUMP_IF_ZERO branches but is no terminator, because execution can
    // go on with the next instruction; RETURN ends the line without being a branch.
    const std::map<std::string_view, Flags> leaving = {
        {"JUMP", {true, false, false, true}},
        {"JUMP_IF_ZERO", {true, true, false, false}},
        {"RETURN", {false, false, true, true}},
    };
    for (const InstructionInfo& row : instructionTable()) {
        const auto it = leaving.find(row.name);
        // Flags{} is value-initialised, so a row that is not in the map must answer false to the
        // four questions. A new branching instruction fails here until it is listed.
        const Flags expected = it == leaving.end() ? Flags{} : it->second;
        EXPECT_EQ(row.isBranch(), expected.branch) << row.name;
        EXPECT_EQ(row.isConditionalBranch(), expected.conditional) << row.name;
        EXPECT_EQ(row.isReturn(), expected.returns) << row.name;
        EXPECT_EQ(row.isTerminator(), expected.terminator) << row.name;
    }
}

TEST(EntryPoints, FixedNamesAndWeaponFamiliesIgnoringCase) {
    // For a weapon script the spelling is that of the family, not of the name asked for:
    // "aimweapon16" gives "Aim". The number runs from 1 to 16 without a leading zero. A family or
    // a suffix alone is no entry point, and neither is a name with text after the suffix.
    const std::pair<const char*, const char*> cases[] = {
        {"Create", "Create"},
        {"KILLED", "Killed"},
        {"aimweapon16", "Aim"},
        {"AimFromTertiary", "AimFrom"},
        {"QueryPrimary", "Query"},
        {"FireSecondary", "Fire"},
        {"AimWeapon1", "Aim"},
        {"AimWeapon17", nullptr},
        {"AimWeapon0", nullptr},
        {"AimWeapon01", nullptr},
        {"Aim", nullptr},
        {"Primary", nullptr},
        {"AimPrimaryX", nullptr},
        {"RestoreAfterDelay_12", nullptr},
        {"", nullptr},
    };
    for (const auto& [name, spelling] : cases) {
        const EntryPoint* e = findEntryPoint(name);
        // A null on either side becomes "none" before the comparison, because a std::string must
        // not be built from a null pointer.
        EXPECT_EQ(e ? std::string(e->spelling) : std::string("none"), spelling ? spelling : "none") << name;
    }
}

// Number to name gives the upper-case spelling, name to number ignores case. A number without a
// name gives an empty string and an unknown name gives -1, so callers have to test for these
// instead of expecting an error.
TEST(Instructions, UnitValueNamesBothWays) {
    EXPECT_EQ(unitValueName(7), "PIECE_XZ");
    EXPECT_EQ(unitValueName(82), "HEADING");
    EXPECT_EQ(unitValueName(21), "");
    EXPECT_EQ(unitValueNumber("piece_xz"), 7);
    EXPECT_EQ(unitValueNumber("Veteran_Level"), 32);
    EXPECT_EQ(unitValueNumber("PIECE_XY"), -1);
    // Names that share a length and a first letter.
    EXPECT_EQ(unitValueNumber("standingmoveorders"), 2);
    EXPECT_EQ(unitValueNumber("STANDINGFIREORDERS"), 3);
    EXPECT_EQ(unitValueNumber("UNIT_HEIGHT"), 11);
    EXPECT_EQ(unitValueNumber("unit_allied"), 74);
    EXPECT_EQ(unitValueNumber("UNIT_BUILD_PERCENT_LEFT"), 73);
    // Near misses that a lookup by length, first letter or prefix could let through: an empty
    // name, a name that begins with no letter, and names one character longer than a known one.
    // UNIT_BUILD_PERCENT_LEFT is 73, but with a trailing underscore it is unknown.
    for (const char* none : {"", "_HEALTH", "1HEALTH", "UNIT_BUILD_PERCENT_LEFT_", "HEALTHY"})
        EXPECT_EQ(unitValueNumber(none), -1) << none;
    EXPECT_EQ(axisKeyword(2), "z-axis");
    EXPECT_EQ(axisKeyword(3), "");
}

// The unit behind most of the byte offsets in this file. Its image is 114 bytes: header 44, code
// 24, three tables of 8 and 22 bytes of names. A change to a name, a script's length or a count
// moves the literal offsets and the sizes quoted in expected messages further down.
CobUnit smallUnit() {
    CobUnit unit;
    unit.pieces = {"base", "turret"};
    unit.scripts = {{"Create", {word::PushConstant, 0, word::Return}}, {"Go", {word::PushConstant, 1, word::Return}}};
    unit.staticCount = 2;
    return unit;
}

TEST(Writer, StandardLayoutWordByWord) {
    // Filled by writeCob with the offsets it chose, so a test can look up a position instead of
    // computing it again.
    CobLayout at;
    const std::string image = writeCob(smallUnit(), &at);
    // Header 44, code 6 words (68), start table 2 (76), name table 2 (84),
    // piece table 2 (92), then "Create" "Go" "base" "turret".
    const std::int32_t header[11] = {4, 2, 2, 6, 2, 0, 68, 76, 84, 44, 92};
    // The code comes right after the header, but its offset stands late in it, in word 9 (44).
    // Words 6 to 8 hold the start, script name and piece name tables.
    for (int i = 0; i < 11; ++i) EXPECT_EQ(wordAt(image, 4 * i), header[i]) << "word " << i;
    EXPECT_EQ(wordAt(image, 68), 0);
    // Script starts are word indexes into the code block, not byte offsets: the second script
    // starts at 3 because the first is three words long.
    EXPECT_EQ(wordAt(image, 72), 3);
    // The length 22 is needed because the literal holds NULs; without it the string would end
    // after "Create". It counts 7 + 3 + 5 + 7 bytes, including the NUL that closes the last name.
    EXPECT_EQ(image.substr(92), std::string("Create\0Go\0base\0turret\0", 22));
    // Names start at 92, so the first piece name is at 92 + 7 + 3 = 102 and the second 5 bytes
    // later, at 107.
    EXPECT_EQ(at.pieceNameOffsets, (std::vector<std::int32_t>{102, 107}));
}

TEST(Writer, SoundsMakeVersionSixWithTheirTableAfterThePieces) {
    CobUnit unit = smallUnit();
    // The two names differ only in case and must stay two entries, unlike names that are looked up
    // ignoring case.
    unit.sounds = {"boom", "Boom"};
    CobLayout at;
    const std::string image = writeCob(unit, &at);
    EXPECT_EQ(wordAt(image, 0), 6);
    EXPECT_EQ(wordAt(image, 36), 52); // the code starts after the longer header
    // The piece table has two entries of 4 bytes, so the sound table starts 8 bytes after it.
    // Version 6 adds this offset and the sound count at the end of the header.
    EXPECT_EQ(wordAt(image, 44), at.pieceNameTable + 8);
    EXPECT_EQ(wordAt(image, 48), 2);
    // Taken to the end of the image, which also shows that nothing follows the sound names.
    EXPECT_EQ(image.substr(static_cast<std::size_t>(at.soundNameOffsets[0])), std::string("boom\0Boom\0", 10));

    const CobView view = CobView::read(image);
    ASSERT_EQ(view.soundCount(), 2u);
    EXPECT_EQ(view.soundName(1), "Boom");
}

TEST(View, ReadsBackWhatTheWriterWrote) {
    DiagnosticList warnings;
    const std::string image = writeCob(smallUnit());
    const CobView view = CobView::read(image, &warnings);
    // An image in the standard layout must not cause warnings, or users would see them for files
    // this program wrote itself.
    EXPECT_TRUE(warnings.items.empty());
    ASSERT_EQ(view.scriptCount(), 2u);
    EXPECT_EQ(view.scriptName(1), "Go");
    EXPECT_EQ(view.pieceName(1), "turret");
    EXPECT_EQ(view.staticCount(), 2);
    EXPECT_EQ(view.codeWordCount(), 6u);
    // A range is in words, with an exclusive end. The first script ends where the second starts,
    // and the last one ends with the code block: 3 to 6 here.
    EXPECT_EQ(view.scriptRange(1).first, 3u);
    EXPECT_EQ(view.scriptRange(1).end, 6u);
    // Indexes count from the start of the code block, so word 4 is the operand of the second
    // script's PushConstant.
    EXPECT_EQ(view.codeWord(4), 1);
}

TEST(View, WhatLiesBeyondTheEndIsAWarningAndReadsAsZeros) {
    std::string image = writeCob(smallUnit());
    test::CobImage edit{image};
    // 100 words from offset 44 would need 444 bytes, far more than the image has.
    edit.setField(test::Field::CodeEnd, 100);
    // Puts the piece table at 110 of 114 bytes, so entry 0 still fits and entry 1 starts exactly
    // at the end. Entry 0 then takes the last four bytes, "ret" and a NUL, as a name offset, and
    // that value lies outside the file too.
    edit.setField(test::Field::PieceNameTableOffset, static_cast<std::int32_t>(image.size()) - 4);
    DiagnosticList warnings;
    const CobView view = CobView::read(edit.bytes, &warnings);
    ASSERT_EQ(warnings.items.size(), 3u);
    EXPECT_EQ(warnings.items[0].describe(),
              "piece name table, entry 1 (offset 114): lies beyond the end of the file (114 bytes); 1 of 2 entries "
              "read as 0 (PieceNameTableOffset 110)");
    EXPECT_EQ(warnings.items[1].place.name, "piece name table");
    // From 44 to 114 there are 70 bytes, which hold 17 whole words; the 2 bytes left over are not
    // counted.
    EXPECT_EQ(warnings.items[2].describe(),
              "header: CodeEnd: the code block of 100 words from offset 44 runs beyond the end of the file; 17 words "
              "are read");
    EXPECT_EQ(view.scriptRange(1).end, 17u);
    // The missing entry reads as 0, so the name begins at the version word, bytes 04 00 00 00, and
    // ends at its first zero byte.
    EXPECT_EQ(view.pieceName(1), "\x04"); // offset 0: the name at the start of the file
}

TEST(View, RefusesWhatCannotBeRead) {
    const std::string good = writeCob(smallUnit());
    // Works on a fresh copy, so a case carries one wrong field and its message cannot come from
    // another.
    auto withField = [&](test::Field field, std::int32_t value) {
        test::CobImage edit{good};
        edit.setField(field, value);
        return edit.bytes;
    };
    // A piece count is compared with the file size before the table is read: each piece needs an
    // entry, so 1000 pieces cannot fit in 114 bytes. Negative counts and offsets before the file
    // are refused under the default rule, where a table past the end is only a warning.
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
            // Reached only when read returns normally; without it a missing error would pass
            // unnoticed.
            ADD_FAILURE() << "no error for " << message;
        } catch (const CobError& e) {
            EXPECT_EQ(e.what(), message);
        }
    }
}

// The listing's rule: no error is thrown; the first fault by the listing's
// checks, in the listing's order, is kept with the step it stops at.
TEST(View, TheListingsRuleKeepsItsFirstFaultAndTheStepItStopsAt) {
    const std::string good = writeCob(smallUnit()); // tables at 68, 76, 84; 114 bytes
    using Step = CobFault::Step;
    struct Case {
        const char* what;
        // A function rather than a field and a value, since some cases change several fields, one
        // word inside a table or the whole image.
        std::function<void(test::CobImage&)> edit;
        Step step;
        std::size_t entry;
        const char* message; // empty: no fault
    };
    // put32 takes byte offsets: 72, 80 and 88 are the second entries of the start, script name and
    // piece name tables. The messages show positions one above the offset: CodeOffset -8 gives
    // position -7, and 2147483647 has none because adding 1 leaves 32 bits. A start index of
    // 536870912 overflows by itself, as four times it is 2147483648.
    const Case cases[] = {
        {"refused version", [](test::CobImage& im) { im.setField(test::Field::Version, 5); }, Step::Version, 0,
         "refused version 5; accepted versions are 4 and 6"},
        {"empty file", [](test::CobImage& im) { im.bytes.clear(); }, Step::Version, 0,
         "refused version 0; accepted versions are 4 and 6"},
        {"pieces before scripts",
         [](test::CobImage& im) {
             // Both counts are wrong, so the message tells which check runs first: the piece count
             // is examined before the script count.
             im.setField(test::Field::ScriptCount, -1);
             im.setField(test::Field::PieceCount, -1);
         },
         Step::PieceCount, 0, "header: PieceCount is -1, but a count cannot be negative"},
        {"piece table at the largest offset",
         [](test::CobImage& im) { im.setField(test::Field::PieceNameTableOffset, 0x7FFFFFFF); }, Step::PieceTable, 0,
         "header: PieceNameTableOffset 2147483647 has no 32-bit byte position"},
        {"no pieces: the piece table is not read",
         [](test::CobImage& im) {
             // With no pieces the table offset is not used, so even -4 must not count as a fault.
             im.setField(test::Field::PieceCount, 0);
             im.setField(test::Field::PieceNameTableOffset, -4);
         },
         Step::Version, 0, ""},
        {"second piece name before the file", [](test::CobImage& im) { im.put32(88, -1); }, Step::PieceName, 1,
         "piece name table, entry 1 (offset 88): name offset -1 lies before the start of the file"},
        {"no script", [](test::CobImage& im) { im.setField(test::Field::ScriptCount, 0); }, Step::Scripts, 0,
         "header: ScriptCount is 0, but a file has at least 1"},
        {"start table at the largest offset",
         [](test::CobImage& im) { im.setField(test::Field::ScriptStartTableOffset, 0x7FFFFFFF); }, Step::Scripts, 0,
         "header: ScriptStartTableOffset 2147483647 has no 32-bit byte position"},
        {"start index overflows", [](test::CobImage& im) { im.put32(72, 0x20000000); }, Step::Scripts, 0,
         "script start table, entry 1 (offset 72): start index 536870912 with CodeOffset 44 overflows a 32-bit byte "
         "position"},
        {"script name at the largest offset", [](test::CobImage& im) { im.put32(80, 0x7FFFFFFF); }, Step::Scripts, 0,
         "script name table, entry 1 (offset 80): name offset 2147483647 has no 32-bit byte position"},
        {"first script before the file", [](test::CobImage& im) { im.setField(test::Field::CodeOffset, -8); },
         Step::Scripts, 0, "script 0 (Create): start position -7 lies before the start of the file"},
        // The view's own rule refuses these; the listing reads on.
        {"negative statics", [](test::CobImage& im) { im.setField(test::Field::StaticVarCount, -1); }, Step::Version, 0,
         ""},
        {"negative sound count",
         [](test::CobImage& im) {
             // Read as version 6, byte 48 is the sound count, though in this image it is the
             // second code word. CodeOffset moves to 52 so that the code starts after the longer
             // header and the changed word is not read as code.
             im.setField(test::Field::Version, 6);
             im.setField(test::Field::CodeOffset, 52);
             im.put32(48, -1);
         },
         Step::Version, 0, ""},
    };
    for (const Case& c : cases) {
        // Each case edits its own copy of the image; a shared one would carry faults over into
        // later cases.
        test::CobImage edit{good};
        c.edit(edit);
        const CobView view = CobView::read(edit.bytes, nullptr, ReadingRule::Listing);
        // An empty message marks a case without a fault. Its step and entry are just placeholders
        // and are not compared.
        if (*c.message == '\0') {
            // The streamed text is evaluated only if the check fails, and then fault() is not
            // null, so the dereference is reached only with a fault present.
            EXPECT_EQ(view.fault(), nullptr) << c.what << ": " << view.fault()->message;
            continue;
        }
        ASSERT_NE(view.fault(), nullptr) << c.what;
        EXPECT_EQ(view.fault()->step, c.step) << c.what;
        EXPECT_EQ(view.fault()->entry, c.entry) << c.what;
        EXPECT_EQ(view.fault()->message, c.message) << c.what;
    }
    // The counterpart of the edited cases: the unchanged image gives no fault, so the faults above
    // come from the edits.
    EXPECT_EQ(CobView::read(good, nullptr, ReadingRule::Listing).fault(), nullptr);
}

// The warnings are the view's own, also where the listing's rule goes on
// after a fault of the view's own or stops where the view reads on.
TEST(View, TheListingsRuleWarnsAsTheViewsOwnReadsTheFile) {
    std::string image = writeCob(smallUnit());
    // Leaves 92 bytes, which is just where the names began. The tables stay whole but their
    // offsets now point at or past the end.
    image.resize(image.size() - 22); // the names
    DiagnosticList own, listing;
    (void)CobView::read(image, &own);
    const CobView view = CobView::read(image, &listing, ReadingRule::Listing);
    // A name offset past the end is no fault for the listing's rule, unlike one before the start
    // of the file.
    EXPECT_EQ(view.fault(), nullptr);
    ASSERT_EQ(listing.items.size(), 2u);
    // One warning covers a whole table: it names the first bad entry and gives the number of names
    // concerned, here 2. The piece table gets its own.
    EXPECT_EQ(listing.items[0].describe(), "script name table, entry 0 (offset 76): name offset 92 lies outside the "
                                           "file (92 bytes); the name reads as empty (2 names in all)");
    EXPECT_EQ(listing.items[1].place.name, "piece name table");
    ASSERT_EQ(own.items.size(), listing.items.size());
    // Compares the full text, so the two rules must agree on the order, the offsets and the counts
    // in their warnings.
    for (std::size_t i = 0; i < own.items.size(); ++i) EXPECT_EQ(own.items[i].describe(), listing.items[i].describe());

    // No script is a fault of the listing's; the view reads the piece table and warns.
    test::CobImage noScript{image};
    noScript.setField(test::Field::ScriptCount, 0);
    DiagnosticList warnings;
    EXPECT_EQ(CobView::read(noScript.bytes, &warnings, ReadingRule::Listing).fault()->step, CobFault::Step::Scripts);
    // With a script count of 0 there are no script names to warn about, which leaves just the
    // piece table's warning.
    ASSERT_EQ(warnings.items.size(), 1u);
    EXPECT_EQ(warnings.items[0].place.name, "piece name table");

    // Negative statics stop the view's own reading before its table warnings.
    test::CobImage statics{image};
    statics.setField(test::Field::StaticVarCount, -1);
    // The list still holds the item from the read before, so it is emptied to let the last check
    // speak for this read alone.
    warnings.items.clear();
    EXPECT_EQ(CobView::read(statics.bytes, &warnings, ReadingRule::Listing).fault(), nullptr);
    EXPECT_TRUE(warnings.items.empty());
}

TEST(View, TheListingsRuleReadsTheCodeByByteOffsetsInOnePass) {
    // Code words 44..68: script 0 is words 0-2, script 1 words 3-5.
    const auto read = [](const std::string& image, std::vector<std::vector<std::int32_t>>& scripts) {
        const CobView view = CobView::read(image, nullptr, ReadingRule::Listing);
        // A byte position that scriptWords moves forward as it reads. It has to start at
        // firstWordOffset and be passed on from script to script in order, since a script's words
        // begin where the one before it stopped.
        std::int64_t offset = view.firstWordOffset();
        scripts.clear();
        for (std::size_t i = 0; i < view.scriptCount(); ++i) {
            const CobView::WordRun run = view.scriptWords(i, offset);
            std::vector<std::int32_t> words;
            for (std::size_t k = 0; k < run.count; ++k) words.push_back(run[k]);
            scripts.push_back(words);
        }
        return offset;
    };
    const std::string good = writeCob(smallUnit());
    std::vector<std::vector<std::int32_t>> scripts;
    // The final position is the byte after the last word read: 44 + 6 * 4 = 68.
    EXPECT_EQ(read(good, scripts), 68);
    EXPECT_EQ(scripts, (std::vector<std::vector<std::int32_t>>{{word::PushConstant, 0, word::Return},
                                                               {word::PushConstant, 1, word::Return}}));

    // A start that goes back: the first script stops before it starts, the
    // second reads on from there, and CodeEnd cuts the last.
    test::CobImage back{good};
    // The second script now starts at word 0, where reading begins, so the first gets no words and
    // the position stays at 44.
    back.put32(72, 0);
    back.setField(test::Field::CodeEnd, 5);
    // Five words are read from 44, so the position ends at 44 + 5 * 4 = 64 although the code runs
    // to 68.
    EXPECT_EQ(read(back.bytes, scripts), 64);
    EXPECT_EQ(scripts, (std::vector<std::vector<std::int32_t>>{
                           {}, {word::PushConstant, 0, word::Return, word::PushConstant, 1}}));

    // A last word cut short by the end of the file reads its missing bytes
    // as 0; no word starts beyond it.
    test::CobImage cut{good};
    // A single script has no next start to end at, so just CodeEnd and the end of the file can
    // stop it.
    cut.setField(test::Field::ScriptCount, 1);
    cut.setField(test::Field::CodeOffset, 106);
    // 100 words from 106 would run to byte 506, which leaves the end of the file, at 111, as the
    // limit that counts.
    cut.setField(test::Field::CodeEnd, 100);
    cut.bytes.resize(111); // "base" ends at 106, "turret" starts at 107: "\0tur" and "r"
    // Words start at 106 and 110. The second has one byte in the file and three read as 0, so the
    // position ends at 114, past the file's 111 bytes.
    EXPECT_EQ(read(cut.bytes, scripts), 114);
    EXPECT_EQ(scripts, (std::vector<std::vector<std::int32_t>>{{0x72757400, 'r'}}));
}

// The first four bytes are read as a little-endian number: "// B" is 0x42202F2F, or 1109405487.
// Only when they are readable text are they quoted with the hint. In the last case an ESC among
// them is enough to leave both out, so no control character gets into the message.
TEST(View, RefusedVersionSaysWhenTheFileIsText) {
    EXPECT_EQ(
        refusedVersion("// Beta").message,
        "refused version 1109405487 (\"// B\"); accepted versions are 4 and 6; this does not look like a COB file");
    EXPECT_EQ(refusedVersion(std::string("\x05\0\0\0", 4)).message, "refused version 5; accepted versions are 4 and 6");
    EXPECT_EQ(refusedVersion("\x1b[2Jabc").message, "refused version 1244814107; accepted versions are 4 and 6");
}

TEST(Diagnostics, SourceErrorsRenderWithTheLineAndACaret) {
    // The tab is one column, so the 'b' of "bsae" is at column 7. The caret line repeats the tab
    // and adds five spaces, which keeps the caret in place whatever the tab width.
    Diagnostic error{Severity::Error, DiagnosticPlace::source("unit.bos", 3, 7, "\tmove bsae to x-axis [1] now;"),
                     "unknown piece 'bsae'"};
    error.place.includedFrom = {{"main.bos", 12}};
    EXPECT_EQ(error.render(), "in file included from main.bos:12:\n"
                              "unit.bos:3:7: error: unknown piece 'bsae'\n"
                              "\tmove bsae to x-axis [1] now;\n"
                              "\t     ^\n");
    // A place in a compiled script has no source line, so render gives a single line without a
    // caret, and the severity is not spelled out either.
    const Diagnostic warning{Severity::Warning, DiagnosticPlace::scriptWord(2, "Go", 14), "stack not empty"};
    EXPECT_EQ(warning.render(), "script 2 (Go), word 14: stack not empty\n");
}

TEST(Diagnostics, ALongLineShowsAnExcerptAroundTheColumn) {
    // 1000 + 4 + 1000 characters: the misspelt word starts at column 1001 and the line ends at
    // 2004, so column 2005 is one past its end.
    const std::string line = std::string(1000, 'a') + "bsae" + std::string(1000, 'z');
    const auto rendered = [&](int column) {
        const Diagnostic d{Severity::Error, DiagnosticPlace::source("unit.bos", 1, column, line), "unknown piece"};
        const std::string text = d.render();
        // Drops the first line, which has the place and the message, and keeps the excerpt and the
        // caret.
        return text.substr(text.find('\n') + 1);
    };
    // 100 characters, the column 50 into them, "..." where the line goes on.
    EXPECT_EQ(rendered(1001),
              "..." + std::string(50, 'a') + "bsae" + std::string(46, 'z') + "...\n" + std::string(53, ' ') + "^\n");
    // So near the start there is nothing to cut on the left: no leading dots, and the caret stands
    // after two spaces.
    EXPECT_EQ(rendered(3), std::string(100, 'a') + "...\n  ^\n");
    // Just past the end, where a missing ';' is reported.
    EXPECT_EQ(rendered(2005), "..." + std::string(50, 'z') + "\n" + std::string(53, ' ') + "^\n");

    // A line of 50 MB with its column in the middle stays a few lines, and
    // the place keeps no copy of it; a place given the whole line shows the
    // same.
    const std::string huge(50u << 20, 'x');
    // Column 26214400 has more than 50 characters on both sides, so the excerpt has dots at both
    // ends and the caret stands after 3 + 50 = 53 characters.
    const std::string shown = "unit.bos:1:26214400: error: expected ';'\n..." + std::string(100, 'x') + "...\n" +
                              std::string(53, ' ') + "^\n";
    const Diagnostic d{Severity::Error, DiagnosticPlace::source("unit.bos", 1, 25 << 20, huge), "expected ';'"};
    EXPECT_EQ(d.render(), shown);
    // The line is cut to its excerpt when the place is made, so a diagnostic kept for later does
    // not hold 50 MB.
    EXPECT_EQ(d.place.sourceLine.size(), 100u);
    Diagnostic whole{Severity::Error, DiagnosticPlace::source("unit.bos", 1, 25 << 20), "expected ';'"};
    // Sets the field directly and so bypasses that cut; render has to find the same excerpt by
    // itself.
    whole.place.sourceLine = huge;
    EXPECT_EQ(whole.render(), shown);

    // A line of at most 100 bytes is shown whole; the caret counts
    // characters, not their bytes.
    const std::string accents = "\tpiece t\xC3\xAAte;";
    // The ';' is the 12th character but the 13th byte, because the accented letter takes two
    // bytes. The caret line is the tab and ten spaces.
    const Diagnostic short_{Severity::Error, DiagnosticPlace::source("u.bos", 1, 12, accents), "m"};
    EXPECT_EQ(short_.render(), "u.bos:1:12: error: m\n" + accents + "\n\t          ^\n");
}

TEST(Diagnostics, ControlCharactersInSourcesAndNamesAreEscaped) {
    // ESC, BEL, CR and NUL before the column; the caret pads their escapes.
    Diagnostic d{Severity::Error, DiagnosticPlace::source("a\x1b[2J.bos", 2, 10, std::string("\x1b[31m\a\r\0\tx", 10)),
                 "cannot find include file 'h\x07.h'"};
    d.place.includedFrom = {{"main\r.bos", 4}};
    // Before the 'x' stand ESC, "[31m", BEL, CR, NUL and a tab. Each of the four controls is shown
    // as four characters, so the caret line has 20 spaces and then the tab, which is copied and
    // not escaped.
    EXPECT_EQ(d.render(), "in file included from main\\x0d.bos:4:\n"
                          "a\\x1b[2J.bos:2:10: error: cannot find include file 'h\\x07.h'\n"
                          "\\x1b[31m\\x07\\x0d\\x00\tx\n"
                          "    "
                          "    "
                          "    "
                          "    "
                          "    "
                          "\t^\n");
    // The one-line form has to escape as well, since messages are also shown without the source
    // line.
    EXPECT_EQ(d.describe().find('\x1b'), std::string::npos);
}

TEST(Codepage, EachBytesCodePointIsTheOneItsUtf8FormSpells) {
    for (int byte = 0; byte < 256; ++byte) {
        // The temporary string lives until the end of the statement, by when its bytes are copied.
        // For byte 0 the copy is empty, as c_str() stops at the NUL; utf8[0] then reads the
        // terminator, which is the code point wanted.
        const std::u8string utf8(std::u8string_view(
            reinterpret_cast<const char8_t*>(cp1252ToUtf8(std::string(1, static_cast<char>(byte))).c_str())));
        char32_t decoded = utf8[0];
        // Decodes by hand, independently of the code under test. Byte 0xE9 becomes C3 A9, which
        // gives (3 << 6) | 0x29 = 0xE9.
        if (utf8.size() == 2) decoded = ((utf8[0] & 0x1Fu) << 6) | (utf8[1] & 0x3Fu);
        // The three-byte form: byte 0x80 becomes E2 82 AC, which gives 0x2000 + 0x80 + 0x2C =
        // 0x20AC.
        if (utf8.size() == 3) decoded = ((utf8[0] & 0x0Fu) << 12) | ((utf8[1] & 0x3Fu) << 6) | (utf8[2] & 0x3Fu);
        EXPECT_EQ(cp1252CodePoint(static_cast<unsigned char>(byte)), decoded) << byte;
    }
    EXPECT_EQ(cp1252CodePoint(0x80), u'\u20AC');
    // Windows-1252 assigns no character to 0x81; it maps to the control code of the same number
    // instead of failing.
    EXPECT_EQ(cp1252CodePoint(0x81), u'\u0081');
}

// messageText takes Windows-1252 bytes and also escapes quotes and backslashes, since its text is
// shown between quotes. messageTextUtf8 leaves both as they are, so a path keeps its plain
// backslashes. There C2 9B, a control, is shown as \x9b, and the stray byte FF as \xff.
TEST(Diagnostics, MessageTextEscapesWhatATerminalWouldObey) {
    EXPECT_EQ(messageText("a\nb\x1b[31m\"\\"), "a\\x0ab\\x1b[31m\\\"\\\\");
    // 0xE9 turns into its UTF-8 form, while 0x81 would become a control character and is therefore
    // shown as an escape.
    EXPECT_EQ(messageText("b\xE9ton\x81"), "b\xC3\xA9ton\\x81");
    // The limit counts the characters kept; the three dots come on top of it.
    EXPECT_EQ(messageText("abcdef", 3), "abc...");
    // File names are UTF-8: their characters stay, their controls and broken bytes do not.
    EXPECT_EQ(messageTextUtf8("C:\\d\xC3\xA9j\xC3\xA0/\"x\"\n\xC2\x9B\xFF.cob"),
              "C:\\d\xC3\xA9j\xC3\xA0/\"x\"\\x0a\\x9b\\xff.cob");
    EXPECT_EQ(messageTextUtf8("abcdef", 3), "abc...");
}

} // namespace
} // namespace quillmar
