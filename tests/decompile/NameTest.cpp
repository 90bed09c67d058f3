// Names and parameters: the engine's entry points, the calls in the file,
// made-up names that collide with nothing, and names the language cannot take.
#include "DecompileHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quillmar::test {
namespace {

// Builds n CreateLocal words in a row. The parentheses matter: they pick the count-and-value
// constructor, where braces could be read as a list of two words. Put first in a script, the run
// declares its leading locals, which are the candidates for parameters in the tests below.
Words creates(int n) { return Words(static_cast<std::size_t>(n), op::CreateLocal); }

// Each script opens with its locals, and the body then uses them by index, so a wrong name shows
// up in the statement as well as in the head. In Killed, local(1) is the second local and must be
// written as corpsetype.
TEST(Parameters, EntryPointsTakeTheEngineNamesIgnoringCase) {
    const std::string image =
        CobBuilder()
            .pieces({"base", "flare"})
            .script("Killed", words({creates(2), local(1), ops({op::Sleep}), implicitReturn()}))
            .script("aimweapon3", words({creates(2), implicitReturn()}))
            .script("QueryPrimary", words({creates(1), push(1), ops({op::PopLocal, 0}), implicitReturn()}))
            .script("AimFromSecondary",
                    words({creates(1), push(0), ops({op::Return}), push(1), ops({op::Sleep}), implicitReturn()}))
            .script("TransportDrop", words({creates(1), implicitReturn()}))
            .build();
    const std::string text = decompile(image).result.text;
    // The whole text is searched with CRLF line ends, while the strings compared with body() use a
    // bare \n. Keep the two forms apart when adding checks. The \r\n before a name ties the match
    // to the start of a line, so a call to the script cannot satisfy it.
    EXPECT_NE(text.find("\r\nKilled(severity, corpsetype)\r\n{\r\n\tsleep corpsetype;\r\n}"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\r\naimweapon3(heading, pitch)\r\n"), std::string::npos);
    // The pushed 1 is stored in the piece parameter, so it is read as a piece index: piece 0 is
    // base and piece 1 is flare.
    EXPECT_EQ(body(text, "QueryPrimary"), "\tpiecenum = flare;\n");
    // return (0) is written `return;`, whatever the script.
    EXPECT_EQ(body(text, "AimFromSecondary"), "\treturn;\n\tsleep 1;\n");
    // Fewer leading locals than the engine passes: only those are parameters.
    EXPECT_NE(text.find("\r\nTransportDrop(unitid)\r\n"), std::string::npos);
}

// Names near the entry points' in first letter and length, each script
// with two leading locals: only the engine's own take its parameters.
TEST(Parameters, OnlyTheEntryPointsNamesTakeTheEngineParameters) {
    // Each head runs on to the closing brace, so it also pins which locals stay variables. With
    // two locals, a two-parameter entry point leaves no var line, a one-parameter one leaves v1,
    // and an unknown name leaves both. The leftover is v1 and not v0 because the number is the
    // local's index. AimWeapon16 and AimWeapon17 mark the upper end of the accepted weapon
    // numbers.
    const struct {
        const char* name;
        const char* head;
    } cases[] = {
        {"AimWeapon16", "AimWeapon16(heading, pitch__)\r\n{\r\n}"},
        {"aimweapon1", "aimweapon1(heading, pitch__)\r\n{\r\n}"},
        {"AIMFROMTERTIARY", "AIMFROMTERTIARY(piecenum)\r\n{\r\n\tvar v1;\r\n}"},
        {"QueryWeapon10", "QueryWeapon10(piecenum)\r\n{\r\n\tvar v1;\r\n}"},
        {"StartBuilding", "StartBuilding(heading, pitch__)\r\n{\r\n}"},
        {"AimWeapon17", "AimWeapon17()\r\n{\r\n\tvar v0, v1;\r\n}"},
        {"AimWeapon1AndMoreAfter", "AimWeapon1AndMoreAfter()\r\n{\r\n\tvar v0, v1;\r\n}"},
        {"StartBuildings", "StartBuildings()\r\n{\r\n\tvar v0, v1;\r\n}"},
        {"Kill", "Kill()\r\n{\r\n\tvar v0, v1;\r\n}"},
        {"_Killed", "_Killed()\r\n{\r\n\tvar v0, v1;\r\n}"},
    };
    // Pieces named as an engine parameter, and with an underscore after it,
    // which the parameter's name avoids.
    CobBuilder builder;
    // The comparison ignores case, so pitch meets Pitch, pitch_ meets PITCH_, and the first free
    // name is pitch__. No piece is called heading, so that parameter keeps its plain name in the
    // same heads.
    builder.pieces({"base", "Pitch", "PITCH_"});
    // The cases share one image, so several scripts have a parameter called heading or piecenum at
    // once. Parameter names need to be distinct from the file's names, not from those of other
    // scripts.
    for (const auto& c : cases) builder.script(c.name, words({creates(2), implicitReturn()}));
    const std::string text = decompile(builder.build()).result.text;
    for (const auto& c : cases) EXPECT_NE(text.find(std::string("\r\n") + c.head), std::string::npos) << c.name;
}

TEST(Parameters, PieceNamesOnlyForPieceParameters) {
    // The same store into local 0 appears in a query script and in an ordinary one. Go calls
    // script 1 with one argument, which makes Helper's v0 a parameter too, so the difference in
    // output comes from the kind of parameter and not from its being a plain local.
    const std::string image =
        CobBuilder()
            .pieces({"base", "flare"})
            .script("QueryWeapon2", words({creates(1), push(5), ops({op::PopLocal, 0}), push(1), ops({op::Return})}))
            .script("Helper", words({creates(1), push(1), ops({op::PopLocal, 0}), implicitReturn()}))
            .script("Go", words({push(1), ops({op::CallScript, 1, 1}), implicitReturn()}))
            .build();
    const std::string text = decompile(image).result.text;
    // There are two pieces, so 5 names none of them and stays a number. The returned 1 is a valid
    // index and is written as flare.
    EXPECT_EQ(body(text, "QueryWeapon2"), "\tpiecenum = 5;\n\treturn (flare);\n");
    // Piece 1 exists here as well, but v0 is not a piece parameter, so the value stays 1.
    EXPECT_EQ(body(text, "Helper"), "\tv0 = 1;\n");
}

TEST(Parameters, OtherScriptsTakeTheLargestCall) {
    // The operands after a call are the script's index and its argument count. Script 1 is started
    // with one argument and called with three, so the larger count, 3, wins whichever comes first.
    // Script 2 gets two arguments for three locals, and script 3 is never called.
    const std::string image = CobBuilder()
                                  .pieces({"base"})
                                  .script("Go", words({push(1), ops({op::StartScript, 1, 1}), push(1), push(2), push(3),
                                                       ops({op::CallScript, 1, 3}), push(1), push(2),
                                                       ops({op::CallScript, 2, 2}), implicitReturn()}))
                                  .script("Three", words({creates(3), implicitReturn()}))
                                  .script("Fewer", words({creates(3), implicitReturn()}))
                                  .script("Uncalled", words({creates(2), implicitReturn()}))
                                  .build();
    const std::string text = decompile(image).result.text;
    EXPECT_NE(text.find("\r\nThree(v0, v1, v2)\r\n{\r\n}"), std::string::npos) << text;
    // Two arguments cover v0 and v1. The third local stays a variable and keeps its index in its
    // name, v2.
    EXPECT_NE(text.find("\r\nFewer(v0, v1)\r\n{\r\n\tvar v2;\r\n}"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nUncalled()\r\n{\r\n\tvar v0, v1;\r\n}"), std::string::npos) << text;
}

// A call cut short by the end of its script passes nothing: the words
// after it are the next script's.
TEST(Parameters, ACallCutShortByItsScriptsEndPassesNothing) {
    // The CallScript here has its script index but no argument count. The next word in the code is
    // Helper's first CreateLocal, and reading on would take that word as the count.
    const std::string image = CobBuilder()
                                  .pieces({"base"})
                                  .script("Go", words({push(1), ops({op::CallScript, 1})}))
                                  .script("Helper", words({creates(1), implicitReturn()}))
                                  .build();
    const std::string text = decompile(image).result.text;
    // Helper's single local therefore stays a variable and its parameter list stays empty.
    EXPECT_NE(text.find("\r\nHelper()\r\n{\r\n\tvar v0;\r\n}"), std::string::npos) << text;
}

// Many parameters and locals, past the first few dozen, and made-up names
// that a piece's name pushes aside there.
TEST(Parameters, ManyParametersAndLocals) {
    // The call passes 66 arguments, so v0 to v65 are parameters, and the other four of the 70
    // locals, v66 to v69, are variables. In the second case the piece V64 takes the name v64
    // whatever its case, so that one parameter becomes v64_ in the head and in the body while its
    // neighbours are unchanged.
    const struct {
        std::vector<std::string> pieces;
        const char* parametersEnd; // the head's last parameters, then its var
        const char* body;
    } cases[] = {
        {{"base"},
         "v62, v63, v64, v65)\r\n{\r\n\tvar v66, v67, v68, v69;\r\n",
         "\tvar v66, v67, v68, v69;\n\tv69 = v0 + v63 + v64;\n"},
        {{"base", "V64"},
         "v62, v63, v64_, v65)\r\n{\r\n\tvar v66, v67, v68, v69;\r\n",
         "\tvar v66, v67, v68, v69;\n\tv69 = v0 + v63 + v64_;\n"},
    };
    Words call;
    // Appends one push per round, giving the 66 values that the CallScript in Go takes. The loop's
    // bound and the count in that call must stay equal.
    for (int k = 0; k < 66; ++k) call = words({call, push(k)});
    for (const auto& c : cases) {
        // Names the case by its last piece, base or V64, when a check below fails.
        SCOPED_TRACE(c.pieces.back());
        const std::string image =
            CobBuilder()
                .pieces(c.pieces)
                .script("Go", words({call, ops({op::CallScript, 1, 66}), implicitReturn()}))
                .script("Many", words({creates(70), local(0), local(63), ops({op::Add}), local(64),
                                       ops({op::Add, op::PopLocal, 69}), implicitReturn()}))
                .build();
        const std::string text = decompile(image, true).result.text;
        EXPECT_NE(text.find("\r\nMany(v0, v1, v2, "), std::string::npos) << text;
        EXPECT_NE(text.find(c.parametersEnd), std::string::npos) << text;
        EXPECT_EQ(body(text, "Many"), c.body);
    }
}

// Made-up names pushed far aside by the file's: their list is longer than
// the room a head is put together in.
TEST(Parameters, MadeUpNamesLongerThanAHeadsRoom) {
    // For each of v0 to v63 the pieces take the bare name and its forms with trailing underscores
    // up to 23 characters. For v0 that is zero to 21 underscores, so the first free name has 22
    // and is 24 characters long.
    std::vector<std::string> pieces;
    for (int k = 0; k < 64; ++k) {
        const std::string name = std::string("v").append(std::to_string(k));
        for (std::size_t blanks = 0; name.size() + blanks < 24; ++blanks)
            pieces.push_back(name + std::string(blanks, '_'));
    }
    const std::string image =
        CobBuilder()
            .pieces(pieces)
            .script("Go", words({push(1), ops({op::CallScript, 1, 1}), implicitReturn()}))
            .script("Helper", words({creates(2), local(0), ops({op::PopLocal, 1}), implicitReturn()}))
            .build();
    const std::string text = decompile(image, true).result.text;
    // Go passes one argument, so the first local is the parameter and the second a variable, and
    // both carry the long names.
    EXPECT_NE(text.find("\r\nHelper(v0______________________)\r\n{\r\n\tvar v1______________________;\r\n"),
              std::string::npos)
        << text.substr(text.find("Helper"), 200);
    EXPECT_EQ(body(text, "Helper"),
              "\tvar v1______________________;\n\tv1______________________ = v0______________________;\n");
}

// Pieces in statements under names of any length, the file's or made up.
TEST(Names, PiecesInStatementsUnderLongAndMadeUpNames) {
    // The names cover three cases: one longer than sixteen bytes, one with a space that must be
    // replaced, and one of exactly sixteen. The replacement is built from the piece's index, so
    // the second piece becomes piece1.
    const std::string image =
        CobBuilder()
            .pieces({"a_piece_of_more_than_sixteen_bytes", "my piece", "sixteen_bytes_xx"})
            .script("Go", words({ops({word::Show, 0, word::Show, 1, word::Show, 2}), implicitReturn()}))
            .build();
    const Decompiled d = decompile(image, true);
    EXPECT_EQ(body(d.result.text, "Go"), "\tshow a_piece_of_more_than_sixteen_bytes;\n\tshow piece1;\n"
                                         "\tshow sixteen_bytes_xx;\n");
}

// Calls name their scripts under names of any length, the file's or made up.
TEST(Names, CallsUnderLongAndMadeUpNames) {
    // Go is script 0, so the operands 1 to 5 are the scripts below it in order, each with zero
    // arguments. Their names are one, sixteen, seventeen and more bytes long, and the last starts
    // with a digit, so it is called by its index as script5.
    const std::string image =
        CobBuilder()
            .pieces({"base"})
            .script("Go", words({ops({op::CallScript, 1, 0, op::StartScript, 2, 0, op::CallScript, 3, 0}),
                                 ops({op::StartScript, 4, 0, op::CallScript, 5, 0}), implicitReturn()}))
            .script("F", implicitReturn())
            .script("sixteen_bytes_xx", implicitReturn())
            .script("seventeen_bytes_x", implicitReturn())
            .script("a_script_of_more_than_sixteen_bytes", implicitReturn())
            .script("9lives", implicitReturn())
            .build();
    const Decompiled d = decompile(image, true);
    EXPECT_EQ(body(d.result.text, "Go"), "\tcall-script F();\n\tstart-script sixteen_bytes_xx();\n"
                                         "\tcall-script seventeen_bytes_x();\n"
                                         "\tstart-script a_script_of_more_than_sixteen_bytes();\n"
                                         "\tcall-script script5();\n");
    // Verification must succeed even though one script is called under a name the file does not
    // hold.
    EXPECT_TRUE(d.result.verified);
}

TEST(Names, MadeUpNamesAvoidEveryOtherNameIgnoringCase) {
    // Each made-up name meets a piece: s0 becomes s0_, heading becomes heading_ and v0 becomes
    // v0_. Both v1 and V1_ are taken, so the second local of Helper needs two underscores, v1__.
    // The name pitch is free and stays as it is.
    const std::string image =
        CobBuilder()
            .pieces({"V0", "s0", "heading", "v1", "V1_"})
            .statics(1)
            .script("AimPrimary",
                    words({creates(2), local(0), local(1), ops({op::Add}), ops({op::PopStatic, 0}), implicitReturn()}))
            .script("Helper", words({creates(2), local(1), ops({op::PopLocal, 0}), implicitReturn()}))
            .script("Go", words({push(1), push(2), ops({op::CallScript, 1, 2}), implicitReturn()}))
            .build();
    const Decompiled d = decompile(image);
    EXPECT_NE(d.result.text.find("static-var s0_;"), std::string::npos);
    EXPECT_NE(d.result.text.find("\r\nAimPrimary(heading_, pitch)\r\n"), std::string::npos);
    EXPECT_EQ(body(d.result.text, "AimPrimary"), "\ts0_ = heading_ + pitch;\n");
    EXPECT_NE(d.result.text.find("\r\nHelper(v0_, v1__)\r\n"), std::string::npos);
    EXPECT_EQ(body(d.result.text, "Helper"), "\tv0_ = v1__;\n");
    // A made-up name that gives way is not worth a warning. The file's own names are all usable
    // here, so the list stays empty.
    EXPECT_TRUE(d.warnings.items.empty());
}

// One row is one image: its pieces, and its scripts with nothing but an implicit return as their
// code. The warning and the text are matched as substrings, so a row may give just the part that
// matters.
struct BadName {
    // Becomes part of the test's name, so it must be unique among the rows and hold only
    // characters GoogleTest accepts there, with no spaces.
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> scripts;
    const char* warning;
    const char* text; // what the text holds in its place
};

// A replacement is the kind of entry and its index, such as piece0 or script0, and it too must be
// free: with piece1 and Piece1, the second piece cannot be piece1 and becomes piece1_. Of two
// names equal but for case, the earlier keeps its own, and a piece comes before a script. In
// comments, control characters and backslashes appear as hex escapes, so a line break becomes
// \x0D\x0A, while quotes stay as they are.
const BadName BadNames[] = {
    {"Space",
     {"my piece"},
     {"Go"},
     "piece name \"my piece\" is not a name of the language; it is written as piece0",
     "// piece 0 is named \"my piece\" in the file, which the language cannot take\r\npiece piece0;\r\n"},
    {"LeadingDigit",
     {"base"},
     {"9lives"},
     "script name \"9lives\" is not a name of the language",
     "\r\n// script 0 is named \"9lives\" in the file, which the language cannot take\r\nscript0()\r\n{\r\n}\r\n"},
    {"Empty", {""}, {"Go"}, "piece name \"\" is not a name", "piece piece0;"},
    {"Keyword", {"Move"}, {"Go"}, "piece name \"Move\" is a word of the language", "piece piece0;"},
    {"NewerKeyword", {"base"}, {"Break"}, "script name \"Break\" is a word of the language", "\r\nscript0()\r\n"},
    {"SameIgnoringCase",
     {"Base", "base"},
     {"Go"},
     "piece name \"base\" is the same as piece 0's",
     "piece Base, piece1;"},
    {"PieceAndScript", {"go"}, {"Go"}, "script name \"Go\" is the same as piece 0's", "\r\nscript0()\r\n"},
    {"MadeUpNameTaken", {"piece1", "Piece1"}, {"Go"}, "is the same as piece 0's", "piece piece1, piece1_;"},
    // Nothing in a name can end its comment, join the next line to it or
    // start a directive.
    {"LineBreakAndDirective",
     {"base"},
     {"A\r\n#include \"x\""},
     "is not a name of the language",
     "// script 0 is named \"A\\x0D\\x0A#include \"x\"\" in the file, which the language cannot take\r\n"},
    {"TrailingBackslash",
     {"arm\\"},
     {"Go"},
     "is not a name of the language",
     "// piece 0 is named \"arm\\x5C\" in the file"},
};

class Name : public testing::TestWithParam<BadName> {};

// Checks a bad name from three sides: it is reported, the text uses the replacement, and the
// scripts still pass the check under it.
TEST_P(Name, IsReportedAndWrittenUnderAMadeUpName) {
    CobBuilder builder;
    builder.pieces(GetParam().pieces);
    for (const std::string& script : GetParam().scripts) builder.script(script, implicitReturn());
    const Decompiled d = decompile(builder.build(), true);
    EXPECT_NE(warningWith(d.warnings, GetParam().warning), "") << GetParam().warning;
    EXPECT_NE(d.result.text.find(GetParam().text), std::string::npos) << d.result.text;
    // No line may begin with a # sign. This guards the row whose script name holds a line break
    // followed by a directive, and it holds for the other rows too.
    EXPECT_EQ(d.result.text.find("\n#"), std::string::npos) << d.result.text;
    // Exact and equivalent scripts together must account for the whole file, so a renamed script
    // may count as either but may not fail.
    EXPECT_EQ(d.result.exact + d.result.equivalent, d.result.scripts) << d.result.text;
}

INSTANTIATE_TEST_SUITE_P(Invalid, Name, testing::ValuesIn(BadNames),
                         [](const testing::TestParamInfo<BadName>& info) { return std::string(info.param.name); });

TEST(Names, ScriptsOfOneNameAreNotAllExact) {
    // Each stretch of the check compiles alone: the clash shows only in the
    // text as a whole, where the later script takes a made-up name.
    for (const std::vector<std::string>& scripts : {std::vector<std::string>{"A", "A"}, {"Foo", "foo"}}) {
        // The first script calls the second with one argument. The call carries an index, so the
        // file is unambiguous even though both scripts have one name.
        const std::string image =
            CobBuilder()
                .pieces({"base"})
                .script(scripts[0], words({push(1), ops({op::CallScript, 1, 1}), implicitReturn()}))
                .script(scripts[1], words({creates(1), implicitReturn()}))
                .build();
        const Decompiled d = decompile(image, true);
        EXPECT_EQ(d.result.exact, 1u);
        EXPECT_EQ(d.result.equivalent, 1u);
        EXPECT_NE(warningWith(d.warnings, "is the same as script 0's, letter case ignored; it is written as script1"),
                  "");
        // The first script keeps its name, which is how body() finds it. The call has to use
        // script1, since the shared name would mean script 0, the caller itself.
        EXPECT_EQ(body(d.result.text, scripts[0]), "\tcall-script script1(1);\n");
        EXPECT_NE(d.result.text.find("\r\nscript1(v0)\r\n"), std::string::npos) << d.result.text;
    }
}

// Clashes are placed far apart among 300 scripts, and the result must not depend on the number of
// threads.
TEST(Names, EqualNamesFarApartOnManyThreadsAreTheSameAsTheFirst) {
    // Each part of the file looks at its own names on its thread: a name is
    // the same as the first equal one, whichever part or thread holds it.
    CobBuilder builder;
    builder.pieces({"base", "Turret", "turret"});
    // Script 40 clashes with piece 1. Scripts 150, 260 and 299 share a name but for case, so 150
    // is the first and keeps it. The rest are Go and their index, which clash with nothing.
    for (int i = 0; i < 300; ++i) {
        const std::string name = i == 40    ? "TURRET"
                                 : i == 150 ? "Wheel"
                                 : i == 299 ? "wHEEL"
                                 : i == 260 ? "wheel"
                                            : "Go" + std::to_string(i);
        builder.script(name, implicitReturn());
    }
    // One thread gives the plain sequential run, and the larger counts must give the same warnings
    // and names.
    for (const unsigned threads : {1u, 3u, 8u}) {
        DecompileOptions options;
        options.threads = threads;
        DiagnosticList warnings;
        const DecompileResult result = decompileCob(builder.build(), options, &warnings);
        EXPECT_NE(warningWith(warnings, "piece name \"turret\" is the same as piece 1's"), "") << threads;
        EXPECT_NE(warningWith(warnings, "script name \"TURRET\" is the same as piece 1's"), "") << threads;
        EXPECT_NE(warningWith(warnings, "script name \"wheel\" is the same as script 150's"), "") << threads;
        // Script 299 is matched to script 150, the first of the equal names, and not to script
        // 260, which is nearer.
        EXPECT_NE(warningWith(warnings, "script name \"wHEEL\" is the same as script 150's"), "") << threads;
        // The four are turret, TURRET, wheel and wHEEL. The exact count catches a clash reported
        // twice, or one reported for the first holder of a name.
        EXPECT_EQ(std::count_if(warnings.items.begin(), warnings.items.end(),
                                [](const Diagnostic& d) { return d.message.find("the same as") != std::string::npos; }),
                  4)
            << threads;
        EXPECT_NE(result.text.find("piece base, Turret, piece2;"), std::string::npos) << result.text;
        EXPECT_NE(result.text.find("\r\nscript299()\r\n"), std::string::npos);
        EXPECT_NE(result.text.find("\r\nWheel()\r\n"), std::string::npos);
    }
}

} // namespace
} // namespace quillmar::test
