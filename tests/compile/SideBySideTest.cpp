// Scripts read and lowered on several threads: the same file and the same
// diagnostics as on one, and one thread wherever anything is reported or
// the source is unusual in its shape.
#include "CompileHelpers.h"
#include "RandomUnit.h"

#include <gtest/gtest.h>

namespace quillmar::test {
namespace {

using namespace word;

CompileOptions threads(unsigned count, CompileOptions options = {}) {
    options.threads = count;
    options.sideBySideBytes = 0; // small sources too, in batches of a few scripts
    return options;
}

std::vector<std::string> rendered(const Compiled& c) {
    std::vector<std::string> out;
    for (const Diagnostic& d : c.diagnostics.items) out.push_back(d.render());
    return out;
}

// Compiles `source` on one thread and on four; what they give must agree.
// Returns the compile on four.
Compiled bothWays(const std::string& source, const CompileOptions& options = {}) {
    const Compiled one = compile(source, {}, options);
    Compiled four = compile(source, {}, threads(4, options));
    EXPECT_FALSE(one.result.sideBySide);
    EXPECT_EQ(four.result.ok, one.result.ok);
    EXPECT_EQ(four.result.image, one.result.image);
    EXPECT_EQ(rendered(four), rendered(one));
    EXPECT_EQ(four.result.unit.scripts.size(), one.result.unit.scripts.size());
    for (std::size_t i = 0; i < std::min(four.result.unit.scripts.size(), one.result.unit.scripts.size()); ++i) {
        EXPECT_EQ(four.result.unit.scripts[i].name, one.result.unit.scripts[i].name) << i;
        EXPECT_EQ(four.result.unit.scripts[i].start, one.result.unit.scripts[i].start) << i;
    }
    EXPECT_EQ(four.result.unit.sounds, one.result.unit.sounds);
    return four;
}

// Many small scripts, so that they fall into many batches: each calls the
// one after it (declared later, in a batch read later) and plays a sound
// whose number is taken where the unit first uses it.
std::string manyScripts(int count) {
    std::string source = "piece base;\nstatic-var s;\n";
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        source.append("S").append(n).append("(a)\n{\n\twhile (s < ").append(n).append(")\n\t{\n\t\tcall-script S");
        source.append(std::to_string((i + 1) % count)).append("(s);\n\t\tplay-sound(\"sound");
        source.append(std::to_string(i % 7)).append("\", 1);\n\t\tif (a) break;\n\t}\n}\n");
    }
    return source;
}

// `scripts` put before the first of manyScripts, after the declarations.
std::string first(std::string many, const std::string& scripts) { return many.insert(many.find("S0("), scripts); }

TEST(SideBySide, GivesTheFileOfOneThread) {
    struct Case {
        const char* name;
        std::string source;
        CompileOptions options;
    };
    const auto random = [](std::uint64_t seed, bool dialect, bool sounds) {
        RandomUnitOptions o;
        o.helperScripts = 150;
        o.dialect = dialect;
        o.sounds = sounds;
        return randomUnitSource(seed, o);
    };
    const std::string many = manyScripts(300);
    const std::vector<Case> cases = {
        {"random units", random(1, false, true), {}},
        {"with the newer forms", random(2, true, true), {}},
        {"without sounds", random(3, true, false), {}},
        {"logic=flat", "#pragma quillmar logic=flat\n" + random(6, true, true), {}},
        {"calls, loops and sounds across batches", manyScripts(400), {}},
        {"tail=code-block", "#pragma quillmar tail=code-block\n" + many, {}},
        {"tail=per-script", "#pragma quillmar tail=per-script\n" + many, {}},
        // Read by this thread and handed over as tokens, not as text.
        {"a directive after the first script", many + "#define LATE 1\nLate() { sleep LATE; }\n", {}},
        {"a macro that holds a brace", "#define BLOCK { sleep 1; }\n" + many + "Late() BLOCK\n", {}},
        // It gets its tail: the block before it does not end in RETURN.
        {"an empty first script under tail=code-block",
         "#pragma quillmar tail=code-block\n" + first(many, "First() { }\n"),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Compiled four = bothWays(c.source, c.options);
        EXPECT_TRUE(four.result.ok);
        EXPECT_TRUE(four.result.sideBySide);
    }
}

TEST(SideBySide, MovesJumpTargetsAndSettlesNamesAsBatchesJoin) {
    // Script 399 ends in a while whose targets count from where it lands in
    // the code block, and calls S0, settled as its batch joins.
    const Compiled c = bothWays(manyScripts(400));
    ASSERT_TRUE(c.result.sideBySide);
    const std::int32_t start = c.result.unit.scripts[399].start;
    EXPECT_EQ(c.result.code(399), (Words{CreateLocalVar,
                                         PushStatic,
                                         0,
                                         PushConstant,
                                         399,
                                         Less,
                                         JumpIfZero,
                                         start + 25, // while (s < 399)
                                         PushStatic,
                                         0,
                                         CallScript,
                                         0,
                                         1, // call-script S0(s);
                                         PushConstant,
                                         1,
                                         PlaySound,
                                         0, // play-sound("sound0", 1);
                                         PushLocal,
                                         0,
                                         JumpIfZero,
                                         start + 23,
                                         Jump,
                                         start + 25, // if (a) break;
                                         Jump,
                                         start + 1,
                                         PushConstant,
                                         0,
                                         Return}));
}

TEST(SideBySide, AnythingReportedOrUnusualGivesTheOneThreadCompile) {
    const std::string many = manyScripts(300);
    CompileOptions continuing;
    continuing.previousEndsInReturn = true;
    std::string lonelyBraces;
    for (int i = 0; i < 20000; ++i) lonelyBraces += "x\n}\n";
    const struct {
        const char* name;
        std::string source;
        CompileOptions options;
    } cases[] = {
        {"an error in a late script", many + "Late() { sleep ; }\n", {}},
        {"a warning", many + "Late() { if (1) { var x; } }\n", {}},
        {"a call with more arguments than parameters", first(many, "Go() { call-script S1(1, 2); }\n"), {}},
        {"an unknown script", many + "Late() { start-script Nowhere(); }\n", {}},
        {"a script declared twice", many + "S7() { }\n", {}},
        {"a script named as a piece", many + "base() { }\n", {}},
        {"a script named as a unit value", first(many, "My_Id() { }\nGo() { return get(MY_ID); }\n"), {}},
        {"a piece declared after a script", first(many, "Go() { show late; }\n") + "piece late;\n", {}},
        {"a statement between scripts", many + "sleep 1;\n", {}},
        {"a script cut off", many + "Late() { sleep 1;\n", {}},
        {"an unknown byte", many + "Late() { sleep 1 @; }\n", {}},
        {"a pragma after the first declaration", many + "#pragma quillmar tail=sound\n", {}},
        // The text is cut after lines that are a lone '}', here also in the
        // comment: the stretch that ends there ends in an open comment.
        {"a comment that holds lines of a lone '}'", many + "/*\n" + lonelyBraces + "*/\n", {}},
        {"an empty script under tail=code-block", "#pragma quillmar tail=code-block\n" + many + "Late() { }\n", {}},
        {"an empty first script after a block that ends in RETURN",
         "#pragma quillmar tail=code-block\n" + first(many, "First() { }\n"), continuing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Compiled four = bothWays(c.source, c.options);
        EXPECT_FALSE(four.result.sideBySide);
    }
}

TEST(SideBySide, OneThreadOrASmallSourceIsTheOneThreadCompile) {
    const std::string source = manyScripts(50);
    EXPECT_FALSE(compile(source, {}, threads(1)).result.sideBySide);
    CompileOptions small = threads(4);
    small.sideBySideBytes = source.size() + 1;
    EXPECT_FALSE(compile(source, {}, small).result.sideBySide);
    small.sideBySideBytes = source.size();
    EXPECT_TRUE(compile(source, {}, small).result.sideBySide);
    CompileOptions observed = threads(4);
    observed.scriptTree = [](const syntax::Tree&, syntax::NodeId, std::string_view) {};
    EXPECT_FALSE(compile(source, {}, observed).result.sideBySide);
}

} // namespace
} // namespace quillmar::test
