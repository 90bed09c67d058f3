// The round trip on generated units: compile, decompile, compile again gives
// the very same bytes, and the self-check finds every script exact.
#include "DecompileHelpers.h"
#include "RandomUnit.h"
#include "ScriptTree.h"
#include "Verify.h"

#include "quillmar/Compiler.h"

#include <gtest/gtest.h>

namespace quillmar::test {
namespace {

std::string compiled(const std::string& source, DiagnosticList& diagnostics) {
    const CompileResult result = compileBos(source, "unit.bos", CompileOptions{}, diagnostics);
    return result.ok ? result.image : std::string();
}

// Decompiled with the self-check comparing trees as well as words, so that
// a lift and a parse that part on any script of a generated unit show.
Decompiled checked(const std::string& image, unsigned threads = 1) {
    DecompileOptions options;
    options.compareTrees = true;
    options.threads = threads;
    Decompiled d;
    d.result = decompileCob(image, options, &d.warnings);
    return d;
}

// Generated units made under each setting real compilers differ in: the
// text says the settings it needs, and compiles to the same bytes alone.
TEST(RoundTrip, GeneratedUnitsCompileBackToTheSameBytes) {
    const struct {
        const char* pragmas;
        std::uint64_t seeds;
    } settings[] = {
        {"", 300},
        {"#pragma quillmar linear=65536\n", 60},
        {"#pragma quillmar linear=81920\n#pragma quillmar circle=65535\n", 60},
        {"#pragma quillmar rounding=nearest\n", 60},
        {"#pragma quillmar logic=flat\n", 60},
        {"#pragma quillmar tail=code-block\n", 60},
        {"#pragma quillmar tail=per-script\n", 60},
    };
    for (const auto& [pragmas, seeds] : settings)
        for (std::uint64_t seed = 1; seed <= seeds; ++seed) {
            SCOPED_TRACE(std::string(pragmas) + "seed " + std::to_string(seed));
            DiagnosticList first;
            // Every other unit also holds what newer and rarer sources do.
            RandomUnitOptions unit;
            unit.dialect = seed % 2 == 0;
            const std::string image = compiled(pragmas + randomUnitSource(seed, unit), first);
            ASSERT_FALSE(image.empty()) << (first.items.empty() ? "" : first.items.front().render());
            const Decompiled d = checked(image);
            EXPECT_TRUE(d.result.verified);
            EXPECT_EQ(d.result.exact, d.result.scripts);
            for (const Diagnostic& w : d.warnings.items) ADD_FAILURE() << w.describe();
            DiagnosticList second;
            const std::string again = compiled(d.result.text, second);
            EXPECT_TRUE(again == image) << d.result.text;
            if (HasFailure()) return;
        }
}

TEST(DecompileParallel, TheSameTextAndCheckOnAnyThreads) {
    RandomUnitOptions unit;
    unit.helperScripts = 300;
    DiagnosticList diagnostics;
    const std::string image = compiled(randomUnitSource(11, unit), diagnostics);
    ASSERT_FALSE(image.empty());
    const Decompiled one = decompile(image, true);
    const Decompiled seven = checked(image, 7);
    EXPECT_EQ(seven.result.text, one.result.text);
    EXPECT_EQ(one.result.exact, one.result.scripts);
    EXPECT_EQ(seven.result.exact, seven.result.scripts);
    for (const Diagnostic& w : seven.warnings.items) ADD_FAILURE() << w.describe();
}

TEST(RoundTrip, SelfCheckNamesTheScriptAndWordThatDiffer) {
    // Odd ends in an if's return with no PUSH_CONSTANT 0, RETURN after it,
    // which its source gets under the sound rule the user asks for.
    const std::string image = CobBuilder()
                                  .pieces({"base"})
                                  .script("Go", implicitReturn())
                                  .script("Odd", words({push(1), ops({op::IfNot, 10}), push(1), ops({op::Return})}))
                                  .build();
    DecompileOptions options;
    options.settings.tail = Tail::Sound;
    Decompiled d;
    d.result = decompileCob(image, options, &d.warnings);
    EXPECT_TRUE(d.result.verified);
    EXPECT_EQ(d.result.exact, 1u);
    const std::string w = warningWith(d.warnings, "does not compile back");
    EXPECT_NE(w.find("script 1 (Odd), word 7:"), std::string::npos) << w;
}

// Trees that part are reported as words that differ are, naming the script,
// the word of the lifted node where they part and both nodes: here a
// return lifted as it once was, without the 0 it returns, while its words
// and so the counts come back.
TEST(RoundTrip, TheTreeComparisonNamesTheScriptAndTheNodesWhereTheyPart) {
    const std::string image =
        CobBuilder()
            .pieces({"base"})
            .statics(1)
            .script("Go", words({stat(0), ops({op::IfNot, 7}), push(0), ops({op::Return}), implicitReturn()}))
            .build();
    const CobView view = CobView::read(image);
    const UnitNames names(view);
    const Settings settings{};
    decompile::ScriptLift lift(view, names);
    decompile::ScriptPrinter printer(view, names, DefaultTextLimit);
    syntax::Tree tree;
    decompile::LiftedScript lifted;
    ASSERT_TRUE(lift.lift(0, {}, settings, tree, lifted));
    std::string text;
    names.writeHead(0, 0, 0, text);
    printer.print(tree, lifted, settings, text);
    text += "}\r\n";
    EXPECT_EQ(text, "Go()\r\n{\r\n\tif (s0)\r\n\t{\r\n\t\treturn;\r\n\t}\r\n}\r\n");

    LiftedTrees kept;
    kept.clear(0);
    keepLifted(tree, lifted.body, lift, 0, kept);
    EXPECT_EQ(syntax::dump(kept.tree, kept.scripts[0].root), "(Block (If (Static 0) (Block (Return (Constant 0)))))");
    for (syntax::NodeId id = 0; id < kept.tree.size(); ++id)
        if (kept.tree[id].kind == syntax::Kind::Return) kept.tree[id].count = 0;

    std::string declarations;
    names.writeDeclarations(declarations, DefaultTextLimit);
    const std::vector<std::vector<std::int32_t>> expected(1);
    const std::vector<std::uint8_t> rebuilt{1}, equivalent{0};
    const StretchContext context{view, names, declarations, settings, expected, rebuilt, {}};
    const std::size_t starts[] = {0, text.size()};
    std::vector<std::int64_t> differs(1);
    std::string room;
    std::vector<std::vector<StretchCheck>> checks(1);
    checks[0].push_back(checkStretch(context, text, starts, 0, 1, {}, differs.data(), room, &kept));
    DecompileResult result;
    DiagnosticList warnings;
    reportChecks(view, differs, rebuilt, equivalent, checks, result, &warnings);
    EXPECT_EQ(result.exact, 1u);
    ASSERT_EQ(warnings.items.size(), 1u);
    EXPECT_EQ(warnings.items[0].describe(),
              "script 0 (Go), word 6: the rebuilt source parses to another tree than its words lift to; where they "
              "part, the words give (Return) and the text (Return (Constant 0))");
}

// The check's comparison on one script, Go: `push 5, sleep` and its tail in
// the file (or the words given instead), against what each text compiles
// to. The index is of the first word that differs, -1 for none.
TEST(RoundTrip, TheCheckFindsTheFirstWordThatDiffers) {
    const std::string image =
        CobBuilder().pieces({"base"}).script("Go", words({push(5), ops({op::Sleep}), implicitReturn()})).build();
    const CobView view = CobView::read(image);
    const UnitNames names(view);
    const Settings settings{};
    std::string declarations;
    names.writeDeclarations(declarations, DefaultTextLimit);
    const std::vector<std::uint8_t> rebuilt{1};
    struct Case {
        std::string body;
        Words instead; // the words the text should compile to, where not the file's
        std::int64_t differs;
    };
    const Case cases[] = {
        {"\tsleep 5;\r\n", {}, -1},
        {"\tsleep 6;\r\n", {}, 1},                                          // a constant operand
        {"\tsleep 5;\r\n\tsleep 5;\r\n", {}, 4},                            // more words where the tail was
        {"\tturn base to x-axis <5> speed <1>;\r\n", {}, 1},                // as long, another instruction
        {"", {}, 1},                                                        // fewer: the tail's constant
        {"\tsleep 5;\r\n", words({push(5), ops({op::Sleep}), push(0)}), 5}, // the words end before the text's
        // Words that end inside an instruction: the compiled ones go on.
        {"\tsleep 5;\r\n", words({push(5), ops({op::Sleep, word::PushConstant})}), 4},
        {"\tsleep 5;\r\n", words({push(5), ops({op::Sleep}), implicitReturn(), push(1)}), 6},
        // A jump's target, counted from the script's start.
        {"\tif (5)\r\n\t{\r\n\t\tsleep 5;\r\n\t}\r\n",
         words({push(5), ops({op::IfNot, 7}), push(5), ops({op::Sleep}), implicitReturn()}), -1},
        {"\tif (5)\r\n\t{\r\n\t\tsleep 5;\r\n\t}\r\n",
         words({push(5), ops({op::IfNot, 8}), push(5), ops({op::Sleep}), implicitReturn()}), 3},
        // After a jump the words compare as they are again; words that end
        // inside a jump.
        {"\tif (5)\r\n\t{\r\n\t\tsleep 5;\r\n\t}\r\n",
         words({push(5), ops({op::IfNot, 7}), push(6), ops({op::Sleep}), implicitReturn()}), 5},
        {"\tif (5)\r\n\t{\r\n\t\tsleep 5;\r\n\t}\r\n", words({push(5), ops({op::IfNot})}), 3},
        // A call: the instruction, the script by its place in the file, the
        // count of arguments.
        {"\tstart-script Go();\r\n", words({ops({op::StartScript, 0, 0}), implicitReturn()}), -1},
        {"\tstart-script Go();\r\n", words({ops({op::CallScript, 0, 0}), implicitReturn()}), 0},
        {"\tstart-script Go();\r\n", words({ops({op::StartScript, 1, 0}), implicitReturn()}), 1},
        {"\tstart-script Go();\r\n", words({ops({op::StartScript, 0, 1}), implicitReturn()}), 2},
    };
    for (const Case& c : cases) {
        const std::vector<std::vector<std::int32_t>> expected{c.instead};
        const StretchContext context{view, names, declarations, settings, expected, rebuilt, {}};
        const std::string text = "\r\nGo()\r\n{\r\n" + c.body + "}\r\n";
        const std::size_t starts[] = {0, text.size()};
        std::int64_t differs = 0;
        std::string room;
        const StretchCheck check = checkStretch(context, text, starts, 0, 1, {}, &differs, room);
        EXPECT_FALSE(check.error) << c.body;
        EXPECT_EQ(differs, c.differs) << c.body;
    }
}

// A stretch of one script, Go, that calls Far, which lies elsewhere: Far
// is declared to its compile and compares by name. Where the stretch does
// not compile so, it is compiled again with the text `Far(){}` right after
// its own, whose result is what the check tells: a text whose end runs on
// into that one compiles, or fails, as it does with it.
TEST(RoundTrip, AStretchCallsAScriptElsewhere) {
    const std::string image = CobBuilder()
                                  .pieces({"base"})
                                  .script("Go", words({ops({op::CallScript, 1, 0}), implicitReturn()}))
                                  .script("Far", words({implicitReturn()}))
                                  .build();
    const CobView view = CobView::read(image);
    const UnitNames names(view);
    const Settings settings{};
    std::string declarations;
    names.writeDeclarations(declarations, DefaultTextLimit);
    const std::vector<std::vector<std::int32_t>> expected(2);
    const std::vector<std::uint8_t> rebuilt{1, 1};
    const auto stub = [&](std::size_t script, bool called, std::string& out) {
        if (called) return names.writeStub(script, 0, 0, out);
        names.writeHead(script, 0, 0, out);
        out += "}\r\n";
    };
    const StretchContext context{view, names, declarations, settings, expected, rebuilt, StretchContext::Stub(stub)};
    const std::uint32_t calls[] = {1, 0, 1};
    struct Case {
        std::string body;
        std::int64_t differs;
        const char* error; // empty where the stretch compiles
    };
    const Case cases[] = {
        {"\tcall-script Far();\r\n}\r\n", -1, ""},
        {"\tstart-script Far();\r\n}\r\n", 0, ""},
        {"\tcall-script Nowhere();\r\n}\r\n", NotCompiled, "unknown script 'Nowhere'"},
        {"}\r\nstatic-var", NotCompiled, "expected '(' after the script's name, found '-'"},
        {"}\r\nBar", 0, ""}, // a script BarFar, and Go without its call
    };
    for (const Case& c : cases) {
        const std::string text = "\r\nGo()\r\n{\r\n" + c.body;
        const std::size_t starts[] = {0, text.size()};
        std::int64_t differs = 0;
        std::string room;
        const StretchCheck check = checkStretch(context, text, starts, 0, 1, calls, &differs, room);
        EXPECT_EQ(differs, c.differs) << c.body;
        EXPECT_EQ(check.error ? check.error->message : "", c.error) << c.body;
        if (check.error) {
            EXPECT_EQ(check.errorScript, 0u) << c.body;
        }
    }
}

TEST(RoundTrip, ScriptsElsewhereAndSoundsInAnotherOrderStillCompare) {
    // Go jumps within itself and plays the file's second sound; it stands
    // after a padding script, and the sound table lists "b" first.
    const std::string image =
        CobBuilder()
            .version(6)
            .pieces({"base"})
            .sounds({"b", "a"})
            .script("Pad", words({push(1), ops({op::Sleep}), implicitReturn()}))
            .script("Go", words({push(1), ops({op::IfNot, 10}), push(5), ops({word::PlaySound, 1}), implicitReturn()}))
            .build();
    const Decompiled d = decompile(image, true);
    // Their words come back; the file's sound table does not.
    EXPECT_EQ(d.result.exact, 0u);
    EXPECT_EQ(d.result.equivalent, 2u);
    ASSERT_EQ(d.warnings.items.size(), 1u);
    EXPECT_EQ(d.warnings.items[0].message, "the sound table lists 2 sounds; the rebuilt file lists each sound the code "
                                           "plays once, 1 in the order the code first plays them");
}

TEST(RoundTrip, SoundTablesThatDoNotComeBackMakeNoScriptExact) {
    const auto plays = [](std::vector<std::string> sounds, std::int32_t version, Words code) {
        const std::string image = CobBuilder()
                                      .version(version)
                                      .pieces({"base"})
                                      .sounds(std::move(sounds))
                                      .script("Go", words({code, implicitReturn()}))
                                      .build();
        return decompile(image, true);
    };
    const Words second = words({push(5), ops({word::PlaySound, 1})});
    // The same name twice, a sound nothing plays, a version 6 file without one.
    for (const Decompiled& d : {plays({"boom", "boom"}, 6, second), plays({"boom", "click"}, 6, {}), plays({}, 6, {}),
                                plays({"boom"}, 6, {})}) {
        EXPECT_EQ(d.result.exact, 0u);
        EXPECT_EQ(d.result.equivalent, 1u);
        EXPECT_EQ(d.warnings.items.size(), 1u);
    }
    const Decompiled same = plays({"boom", "click"}, 6, words({push(5), ops({word::PlaySound, 0}), second}));
    EXPECT_EQ(same.result.exact, 1u);
    EXPECT_TRUE(same.warnings.items.empty()) << same.warnings.items.front().describe();
}

} // namespace
} // namespace quillmar::test
