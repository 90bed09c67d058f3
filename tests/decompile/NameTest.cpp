// Names and parameters: the engine's entry points, the calls in the file,
// made-up names that collide with nothing, and names the language cannot take.
#include "DecompileHelpers.h"

#include <gtest/gtest.h>

namespace quillmar::test {
namespace {

Words creates(int n) { return Words(static_cast<std::size_t>(n), op::CreateLocal); }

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
    EXPECT_NE(text.find("\r\nKilled(severity, corpsetype)\r\n{\r\n\tsleep corpsetype;\r\n}"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\r\naimweapon3(heading, pitch)\r\n"), std::string::npos);
    EXPECT_EQ(body(text, "QueryPrimary"), "\tpiecenum = flare;\n");
    // return (0) is written `return;`, whatever the script.
    EXPECT_EQ(body(text, "AimFromSecondary"), "\treturn;\n\tsleep 1;\n");
    // Fewer leading locals than the engine passes: only those are parameters.
    EXPECT_NE(text.find("\r\nTransportDrop(unitid)\r\n"), std::string::npos);
}

TEST(Parameters, PieceNamesOnlyForPieceParameters) {
    const std::string image =
        CobBuilder()
            .pieces({"base", "flare"})
            .script("QueryWeapon2", words({creates(1), push(5), ops({op::PopLocal, 0}), push(1), ops({op::Return})}))
            .script("Helper", words({creates(1), push(1), ops({op::PopLocal, 0}), implicitReturn()}))
            .script("Go", words({push(1), ops({op::CallScript, 1, 1}), implicitReturn()}))
            .build();
    const std::string text = decompile(image).result.text;
    EXPECT_EQ(body(text, "QueryWeapon2"), "\tpiecenum = 5;\n\treturn (flare);\n");
    EXPECT_EQ(body(text, "Helper"), "\tv0 = 1;\n");
}

TEST(Parameters, OtherScriptsTakeTheLargestCall) {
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
    EXPECT_NE(text.find("\r\nFewer(v0, v1)\r\n{\r\n\tvar v2;\r\n}"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nUncalled()\r\n{\r\n\tvar v0, v1;\r\n}"), std::string::npos) << text;
}

TEST(Names, MadeUpNamesAvoidEveryOtherNameIgnoringCase) {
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
    EXPECT_TRUE(d.warnings.items.empty());
}

struct BadName {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> scripts;
    const char* warning;
};

const BadName BadNames[] = {
    {"Space", {"my piece"}, {"Go"}, "piece name \"my piece\" is not a name of the language"},
    {"LeadingDigit", {"base"}, {"9lives"}, "script name \"9lives\" is not a name of the language"},
    {"Empty", {""}, {"Go"}, "piece name \"\" is not a name"},
    {"Keyword", {"Move"}, {"Go"}, "piece name \"Move\" is a word of the language"},
    {"SameIgnoringCase", {"Base", "base"}, {"Go"}, "piece name \"base\" is the same as piece 0's"},
    {"PieceAndScript", {"go"}, {"Go"}, "script name \"Go\" is the same as piece 0's"},
};

class Name : public testing::TestWithParam<BadName> {};

TEST_P(Name, IsReportedAndWrittenAsItStands) {
    CobBuilder builder;
    builder.pieces(GetParam().pieces);
    for (const std::string& script : GetParam().scripts) builder.script(script, implicitReturn());
    const Decompiled d = decompile(builder.build());
    EXPECT_NE(warningWith(d.warnings, GetParam().warning), "") << GetParam().warning;
    EXPECT_NE(d.result.text.find(GetParam().pieces.back()), std::string::npos);
    EXPECT_NE(d.result.text.find("\r\n" + GetParam().scripts.back() + "()\r\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Invalid, Name, testing::ValuesIn(BadNames),
                         [](const testing::TestParamInfo<BadName>& info) { return std::string(info.param.name); });

} // namespace
} // namespace quillmar::test
