// What real files hold beyond the standard layout: the settings they were
// made under, found from their words; their compilers' script ends; dead
// words; and the shapes of the newer and rarer compilers.
#include "DecompileHelpers.h"

#include "quillmar/Compiler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace quillmar::test {
namespace {

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(QUILLMAR_DECOMPILE_FIXTURES) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The COB file the text compiles to, with no settings but its own pragmas.
std::string compiled(const std::string& text) {
    DiagnosticList diagnostics;
    const CompileResult result = compileBos(text, "rebuilt.bos", CompileOptions{}, diagnostics);
    if (result.ok) return result.image;
    std::string failed = "<did not compile: ";
    if (!diagnostics.items.empty()) failed += diagnostics.items[0].render();
    return failed + ">";
}

// The text up to the first declaration: its pragmas.
std::string pragmas(const std::string& text) { return text.substr(0, text.find("piece ")); }

Words moves(std::initializer_list<std::int32_t> targets) {
    Words code;
    for (const std::int32_t t : targets) code = words({code, push(t), ops({op::MoveNow, 0, 0})});
    return code;
}

struct UnitsCase {
    const char* name;
    Words code; // Go's body before its tail
    SettingValues given;
    const char* pragmas;
    const char* body;
};

const UnitsCase UnitsCases[] = {
    // [0.333] and [2.718] at 65536 a unit, truncated: at 163840 or 81920 a
    // unit, or rounded to the nearest, one needs four decimals or more.
    {"Linear65536",
     moves({21823, 178126}),
     {},
     "#pragma quillmar linear=65536\r\n",
     "\tmove base to x-axis [0.333] now;\n\tmove base to x-axis [2.718] now;\n"},
    // [0.32] and [0.12] rounded to the nearest; 65536 gives short decimals
    // too ([0.8], [0.3]), and the first of a tie is kept.
    {"Nearest",
     moves({52429, 19661}),
     {},
     "#pragma quillmar rounding=nearest\r\n",
     "\tmove base to x-axis [0.32] now;\n\tmove base to x-axis [0.12] now;\n"},
    {"Linear81920",
     moves({27279, 257310}),
     {},
     "#pragma quillmar linear=81920\r\n",
     "\tmove base to x-axis [0.333] now;\n\tmove base to x-axis [3.141] now;\n"},
    // Whole units read the same under every setting: the defaults stay.
    {"TieKeepsTheDefaults",
     moves({163840, 81920, 0}),
     {},
     "",
     "\tmove base to x-axis [1] now;\n\tmove base to x-axis [0.5] now;\n\tmove base to x-axis [0] now;\n"},
    // What the user gives wins over what the words say.
    {"GivenWins", moves({21823}), SettingValues{std::int64_t{163840}, {}, Rounding::Truncate, {}, {}}, "",
     "\tmove base to x-axis [0.1332] now;\n"},
    // A move's speed lies below its target: both count, and the speed
    // alone needs 65536 a unit.
    {"SpeedBelowTheTarget",
     words({push(21823), push(163840), ops({op::Move, 0, 0})}),
     {},
     "#pragma quillmar linear=65536\r\n",
     "\tmove base to x-axis [2.5] speed [0.333];\n"},
    // No decimal of six places gives 1 back at 10^9 a unit.
    {"RawNumber", moves({1, 2000000000}), SettingValues{std::int64_t{1000000000}, {}, {}, {}, {}},
     "#pragma quillmar linear=1000000000\r\n", "\tmove base to x-axis 1 now;\n\tmove base to x-axis [2] now;\n"},
};

class Units : public testing::TestWithParam<UnitsCase> {};

TEST_P(Units, AreFoundFromTheConstantsAndWrittenAsPragmas) {
    const std::string image =
        CobBuilder().pieces({"base"}).script("Go", words({GetParam().code, implicitReturn()})).build();
    DecompileOptions options;
    options.settings = GetParam().given;
    DiagnosticList warnings;
    const DecompileResult result = decompileCob(image, options, &warnings);
    EXPECT_EQ(pragmas(result.text), GetParam().pragmas);
    EXPECT_EQ(body(result.text, "Go"), GetParam().body);
    EXPECT_EQ(result.exact, 1u);
    EXPECT_EQ(compiled(result.text), image);
}

INSTANTIATE_TEST_SUITE_P(Settings, Units, testing::ValuesIn(UnitsCases),
                         [](const testing::TestParamInfo<UnitsCase>& info) { return std::string(info.param.name); });

// Script ends as the compilers that leave out the tail after any RETURN lay
// them out: Falls ends in an if whose body returns, its jump to the end;
// Empty after a RETURN has no words at all, and so has Last.
TEST(Tails, ScriptsThatRunOnShowTheCodeBlockRule) {
    const std::string image = CobBuilder()
                                  .pieces({"base"})
                                  .statics(1)
                                  .script("Ends", words({push(1), ops({op::Return})}))
                                  .script("Empty", {})
                                  .script("Falls", words({stat(0), ops({op::IfNot, 10}), push(1), ops({op::Return})}))
                                  .script("Tail", words({push(2), ops({op::Sleep}), implicitReturn()}))
                                  .script("Twice", words({push(1), ops({op::Return}), implicitReturn()}))
                                  .script("Last", {})
                                  .build();
    const Decompiled d = decompile(image, true);
    EXPECT_EQ(pragmas(d.result.text), "#pragma quillmar tail=code-block\r\n");
    EXPECT_EQ(d.result.settings.tail, Tail::CodeBlock);
    EXPECT_EQ(body(d.result.text, "Empty"), "");
    EXPECT_EQ(body(d.result.text, "Falls"), "\tif (s0)\n\t{\n\t\treturn (1);\n\t}\n");
    EXPECT_EQ(body(d.result.text, "Tail"), "\tsleep 2;\n");
    // After a RETURN the compiler adds nothing: this return is written.
    EXPECT_EQ(body(d.result.text, "Twice"), "\treturn (1);\n\treturn;\n");
    EXPECT_EQ(d.result.exact, 6u);
    for (const Diagnostic& w : d.warnings.items) ADD_FAILURE() << w.describe();
    EXPECT_EQ(compiled(d.result.text), image);
}

// A script whose last word only holds RETURN's value, as a constant pushed,
// does not end in a RETURN: the empty script after it shows no fault.
TEST(Tails, AConstantOfReturnsValueEndsNoScript) {
    const auto tail = [](Words ends) {
        const std::string image = CobBuilder()
                                      .pieces({"base"})
                                      .script("Ends", std::move(ends))
                                      .script("Empty", {})
                                      .script("Last", implicitReturn())
                                      .build();
        return pragmas(decompile(image).result.text);
    };
    EXPECT_EQ(tail(words({push(1), ops({op::Return})})), "#pragma quillmar tail=code-block\r\n");
    EXPECT_EQ(tail(words({push(1), push(word::Return)})), "");
}

// The same faults where the rule looked at each script's own words: Empty
// keeps its tail after a RETURN, so the file is per-script, not code-block.
TEST(Tails, AnEmptyScriptWithItsTailAfterAReturnShowsThePerScriptRule) {
    const std::string image = CobBuilder()
                                  .pieces({"base"})
                                  .statics(1)
                                  .script("Ends", words({push(1), ops({op::Return})}))
                                  .script("Empty", implicitReturn())
                                  .script("Falls", words({stat(0), ops({op::IfNot, 13}), push(1), ops({op::Return})}))
                                  .script("Last", implicitReturn())
                                  .build();
    const Decompiled d = decompile(image, true);
    EXPECT_EQ(pragmas(d.result.text), "#pragma quillmar tail=per-script\r\n");
    EXPECT_EQ(body(d.result.text, "Empty"), "");
    EXPECT_EQ(body(d.result.text, "Last"), "");
    EXPECT_EQ(d.result.exact, 4u);
    EXPECT_EQ(compiled(d.result.text), image);
}

TEST(Tails, AReturnThatAJumpPassesIsNoTail) {
    // `if (s0) return;` last: its PUSH_CONSTANT 0, RETURN is the if's.
    const std::string image = CobBuilder()
                                  .pieces({"base"})
                                  .statics(1)
                                  .script("Go", words({stat(0), ops({op::IfNot, 7}), push(0), ops({op::Return})}))
                                  .build();
    const Decompiled d = decompile(image, true);
    EXPECT_EQ(body(d.result.text, "Go"), "\tif (s0)\n\t{\n\t\treturn;\n\t}\n");
    EXPECT_EQ(d.result.exact, 1u);
    EXPECT_EQ(compiled(d.result.text), image);
}

TEST(Tails, UnderTheSoundRuleAReturnAtTheEndIsWrittenOut) {
    // `{ hide base; return (2); }` gets the tail; a top-level return does not.
    const std::string image =
        CobBuilder()
            .pieces({"base"})
            .script("Block", words({ops({op::Hide, 0}), push(2), ops({op::Return}), implicitReturn()}))
            .script("Explicit", words({push(3), ops({op::Return})}))
            .script("Plain", implicitReturn())
            .build();
    const Decompiled d = decompile(image, true);
    EXPECT_EQ(pragmas(d.result.text), "");
    EXPECT_EQ(body(d.result.text, "Block"), "\thide base;\n\treturn (2);\n\treturn;\n");
    EXPECT_EQ(body(d.result.text, "Explicit"), "\treturn (3);\n");
    EXPECT_EQ(body(d.result.text, "Plain"), "");
    EXPECT_EQ(d.result.exact, 3u);
    EXPECT_TRUE(d.warnings.items.empty()) << d.warnings.items.front().describe();
    EXPECT_EQ(compiled(d.result.text), image);
}

TEST(DeadWords, AreLeftOutAndShownAsComments) {
    const Decompiled d = decompile(fixture("dead_words.cob"), true);
    EXPECT_EQ(d.result.exact, 1u);
    EXPECT_EQ(d.result.equivalent, 1u);
    EXPECT_EQ(body(d.result.text, "Create"),
              "\tshow base;\n"
              "\t// 14 words after the final RETURN, which no jump reaches, are left out:\n"
              "\t// \"This text was left here by a tool; no jump reaches it.\" 0 0\n");
    EXPECT_EQ(compiled(d.result.text), fixture("dead_words.rebuilt.cob"));
    EXPECT_EQ(compiled(fixture("dead_words.rebuilt.bos")), fixture("dead_words.rebuilt.cob"));
}

TEST(DeadWords, NothingInThemEndsOrExtendsTheComment) {
    // Bytes that would end the line, join the next one to it, or close a
    // quote, after a RETURN that the jump before it passes.
    const std::string text = "a\nb\\\r\n\"*/#x\\";
    Words dead(text.size() / 4 + 1, 0);
    std::memcpy(dead.data(), text.data(), text.size());
    const std::string image = CobBuilder()
                                  .pieces({"base"})
                                  .statics(1)
                                  .script("Go", words({stat(0), ops({op::IfNot, 4}), push(0), ops({op::Return}), dead}))
                                  .script("After", words({push(1), ops({op::Sleep}), implicitReturn()}))
                                  .build();
    const Decompiled d = decompile(image, true);
    const std::string go = body(d.result.text, "Go");
    EXPECT_EQ(go, "\tif (s0)\n\t{\n\t}\n"
                  "\t// 4 words after the final RETURN, which no jump reaches, are left out:\n"
                  "\t// \"a\" 10 \"b\" 92 13 10 34 \"*/#x\" 92 0 0 0 0\n");
    EXPECT_EQ(d.result.equivalent, 1u);
    EXPECT_EQ(d.result.exact, 1u);
    EXPECT_EQ(body(d.result.text, "After"), "\tsleep 1;\n");
}

struct ShapeCase {
    const char* name;
    std::vector<std::string> pieces;
    std::string script;
    Words code;
    const char* body;
    bool exact; // else equivalent
};

const ShapeCase Shapes[] = {
    {"Break",
     {"base"},
     "Go",
     words({push(1), ops({op::IfNot, 15}), push(1), ops({op::IfNot, 10, op::Jump, 15}), push(1),
            ops({op::Sleep, op::Jump, 0}), implicitReturn()}),
     "\twhile (1)\n\t{\n\t\tif (1)\n\t\t{\n\t\t\tbreak;\n\t\t}\n\t\tsleep 1;\n\t}\n",
     true},
    // `if (1) break; else {}`: the break leaves the loop, the then-part's
    // own jump passes the empty else.
    {"BreakBeforeAnEmptyElse",
     {"base"},
     "Go",
     words({push(1), ops({op::IfNot, 17}), push(1), ops({op::IfNot, 12, op::Jump, 17, op::Jump, 12}), push(1),
            ops({op::Sleep, op::Jump, 0}), implicitReturn()}),
     "\twhile (1)\n\t{\n\t\tif (1)\n\t\t{\n\t\t\tbreak;\n\t\t}\n\t\telse\n\t\t{\n\t\t}\n\t\tsleep 1;\n\t}\n",
     true},
    {"AttachToAnExpression",
     {"base"},
     "TransportPickup",
     words({ops({op::CreateLocal}), local(0), push(0), push(1), ops({op::Subtract}), push(0), ops({op::AttachUnit}),
            implicitReturn()}),
     "\tattach-unit unitid to 0 - 1;\n",
     true},
    {"NoPieces", {}, "Killed", words({ops({op::CreateLocal, op::CreateLocal}), implicitReturn()}), "", true},
    {"SweetSpot",
     {"base", "hull"},
     "SweetSpot",
     words({ops({op::CreateLocal}), push(1), ops({op::PopLocal, 0}), implicitReturn()}),
     "\tpiecenum = hull;\n",
     true},
    {"Scale",
     {"base"},
     "Go",
     words({push(2), push(5), ops({word::Scale, 0}), push(3), ops({word::ScaleNow, 0, word::WaitForScale, 0}),
            implicitReturn()}),
     "\tscale base to 5 speed 2;\n\tscale base to 3 now;\n\twait-for-scale base;\n",
     true},
    // `get (heading ...)` would read the unit value HEADING.
    {"ValueNamedLikeAParameter",
     {"base"},
     "AimPrimary",
     words({ops({op::CreateLocal, op::CreateLocal}), local(0), push(2), ops({op::Multiply, op::Get, op::Sleep}),
            local(0), push(1), ops({op::SetValue}), local(1), ops({op::Get, op::Sleep}), implicitReturn()}),
     "\tsleep get ((heading * 2));\n\tset ((heading)) to 1;\n\tsleep get (pitch);\n",
     true},
    // RETURN pops the empty stack: one compiler's bare return.
    {"BareReturn",
     {"base"},
     "Go",
     words({push(1), ops({op::IfNot, 6, op::CreateLocal, op::Return}), push(1), ops({op::Sleep}), implicitReturn()}),
     "\tif (1)\n\t{\n\t\treturn;\n\t}\n\tsleep 1;\n",
     false},
    // Each bare return compiles one word longer: the jump over three moves by three.
    {"BareReturnsMoveTheJumpsOverThem",
     {"base"},
     "Go",
     words({push(1),
            ops({op::IfNot, 10, op::CreateLocal, op::Return, op::CreateLocal, op::Return, op::CreateLocal, op::Return}),
            push(1), ops({op::Sleep}), implicitReturn()}),
     "\tif (1)\n\t{\n\t\treturn;\n\t\treturn;\n\t\treturn;\n\t}\n\tsleep 1;\n",
     false},
    {"BareReturnWithParameters",
     {"base"},
     "Killed",
     words({ops({op::CreateLocal, op::CreateLocal, op::CreateLocal, op::Return})}),
     "\treturn;\n",
     false},
};

class Dialect : public testing::TestWithParam<ShapeCase> {};

TEST_P(Dialect, ShapesOfRealFilesComeBack) {
    const std::string image = CobBuilder().pieces(GetParam().pieces).script(GetParam().script, GetParam().code).build();
    const Decompiled d = decompile(image, true);
    EXPECT_EQ(body(d.result.text, GetParam().script), GetParam().body);
    EXPECT_EQ(d.result.exact, GetParam().exact ? 1u : 0u);
    EXPECT_EQ(d.result.equivalent, GetParam().exact ? 0u : 1u);
    EXPECT_TRUE(d.warnings.items.empty()) << d.warnings.items.front().describe();
    if (GetParam().exact) {
        EXPECT_EQ(compiled(d.result.text), image);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, Dialect, testing::ValuesIn(Shapes),
                         [](const testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace quillmar::test
