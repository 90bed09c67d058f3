// The language's table of statements against both directions: each row, with
// its operands filled in, is the statement written out here; the compiler
// turns that into the instruction, and the decompiler writes it back.
#include "DecompileHelpers.h"
#include "quillmar/Compiler.h"
#include "quillmar/Instructions.h"
#include "quillmar/Language.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quillmar {
namespace {

struct FormCase {
    std::int32_t instruction;
    const char* statement; // every optional part written
};

// Rows are looked up by instruction, so their order is free, but their number must equal that of
// language::StatementForms. Operands must be spelled just as filled() spells them, for example [2]
// for a Linear slot and <30> for an Angular one.
const FormCase Cases[] = {
    {0x10001000, "move base to y-axis [2] speed [2]"},
    {0x1000B000, "move base to y-axis [2] now"},
    {0x10002000, "turn base to y-axis <30> speed <30>"},
    {0x1000C000, "turn base to y-axis <30> now"},
    {0x10003000, "spin base around y-axis speed <30> accelerate <30>"},
    {0x10004000, "stop-spin base around y-axis decelerate <30>"},
    {0x10005000, "show base"},
    {0x10006000, "hide base"},
    {0x10007000, "cache base"},
    {0x10008000, "dont-cache base"},
    {0x1000D000, "shade base"},
    {0x1000E000, "dont-shade base"},
    {0x1000F000, "emit-sfx 3 from base"},
    {0x10011000, "wait-for-turn base around y-axis"},
    {0x10012000, "wait-for-move base along y-axis"},
    {0x10013000, "sleep 3"},
    {0x10067000, "signal 3"},
    {0x10068000, "set-signal-mask 3"},
    {0x10071000, "explode base type 3"},
    {0x10082000, "set ACTIVATION to 3"},
    {0x10083000, "attach-unit 3 to arm"},
    {0x10084000, "drop-unit 3"},
    {0x100A0000, "scale base to 3 speed 3"},
    {0x100A1000, "scale base to 3 now"},
    {0x100A2000, "wait-for-scale base"},
};

// The table's pattern with one spelling for each kind of operand.
std::string filled(std::string_view pattern) {
    // Empty only before the first word, so the test below puts one space between words and none in
    // front. Keyword, Piece, Keyword, Axis, Angular, Keyword thus gives "turn base to y-axis <30>
    // now".
    std::string out;
    for (const language::PatternWord& word : language::patternWords(pattern)) {
        if (!out.empty()) out += ' ';
        switch (word.slot) {
        case language::PatternSlot::Keyword: out += word.text; break;
        case language::PatternSlot::Piece: out += "base"; break;
        case language::PatternSlot::Axis: out += "y-axis"; break;
        case language::PatternSlot::Value: out += "3"; break;
        case language::PatternSlot::Linear: out += "[2]"; break;
        case language::PatternSlot::Angular: out += "<30>"; break;
        case language::PatternSlot::Unit: out += "ACTIVATION"; break;
        case language::PatternSlot::Target: out += "arm"; break;
        }
    }
    return out;
}

// The statement as a line of a script's body.
std::string bodyLine(const char* statement) {
    // Ends in a bare LF although unitWith() writes CR LF, because it is compared with what
    // test::body returns, not with the source.
    std::string line("\t");
    line.append(statement).append(";\n");
    return line;
}

// Declares base and arm because those are the piece names filled() writes. Go is the only script,
// so the tests read its code at index 0.
std::string unitWith(const std::string& statement) {
    return "piece base, arm;\r\nGo()\r\n{\r\n\t" + statement + ";\r\n}\r\n";
}

TEST(StatementForms, EachRowIsTheStatementBothDirectionsWrite) {
    // The loop walks Cases, not the table, so without this check a row added to the table alone
    // would go untested.
    ASSERT_EQ(std::size(language::StatementForms), std::size(Cases)) << "a row without a case here";
    for (const FormCase& c : Cases) {
        const language::StatementForm* form = language::statementForm(c.instruction);
        ASSERT_NE(form, nullptr) << c.statement;
        EXPECT_EQ(filled(form->pattern), c.statement);

        DiagnosticList diagnostics;
        const CompileResult compiled = compileBos(unitWith(c.statement), "unit.bos", {}, diagnostics);
        ASSERT_TRUE(compiled.ok) << c.statement;
        // The instruction is searched for anywhere in the code, since the words that push its
        // values come before it.
        const std::vector<std::int32_t>& code = compiled.code(0);
        EXPECT_NE(std::find(code.begin(), code.end(), c.instruction), code.end()) << c.statement;

        const test::Decompiled back = test::decompile(compiled.image, true);
        EXPECT_EQ(test::body(back.result.text, "Go"), bodyLine(c.statement));
        EXPECT_EQ(back.result.exact, 1u) << c.statement;
    }
}

// The lift takes as many values as the instruction pops, by the row.
TEST(StatementForms, EachRowHasTheInstructionsOperandsAndPops) {
    for (const language::StatementForm& form : language::StatementForms) {
        const InstructionInfo* info = findInstruction(form.instruction);
        ASSERT_NE(info, nullptr) << form.pattern;
        // Only pieces and axes are counted as operands in the code; the default branch counts the
        // other slots as values from the stack. "move base to y-axis [2] speed [2]" gives 1 piece,
        // 1 axis and 2 values. A Target counts as a value too, even though it is spelled as a
        // piece name.
        std::size_t pieces = 0, axes = 0, values = 0;
        for (const language::PatternWord& word : language::patternWords(form.pattern)) switch (word.slot) {
            case language::PatternSlot::Keyword: break;
            case language::PatternSlot::Piece: ++pieces; break;
            case language::PatternSlot::Axis: ++axes; break;
            default: ++values; break;
            }
        const auto kinds = info->operandKinds();
        EXPECT_EQ(pieces, std::count(kinds.begin(), kinds.end(), OperandKind::Piece)) << form.pattern;
        EXPECT_EQ(axes, std::count(kinds.begin(), kinds.end(), OperandKind::Axis)) << form.pattern;
        // zerosAfter makes up the difference where the instruction pops more values than its
        // pattern shows.
        EXPECT_EQ(values + form.zerosAfter, static_cast<std::size_t>(info->pops)) << form.pattern;
        EXPECT_EQ(language::patternOf(form).values, values) << form.pattern;
        // A statement may leave nothing on the stack.
        EXPECT_EQ(info->pushes, 0) << form.pattern;
    }
}

TEST(StatementForms, AnOptionalPartLeftOutIsAZeroThatIsNotWritten) {
    struct Omitted {
        const char* statement;
        const char* withZero;
    };
    for (const Omitted& c :
         {Omitted{"spin base around y-axis speed <30>", "spin base around y-axis speed <30> accelerate 0"},
          Omitted{"stop-spin base around y-axis", "stop-spin base around y-axis decelerate 0"}}) {
        DiagnosticList diagnostics;
        const CompileResult left = compileBos(unitWith(c.statement), "unit.bos", {}, diagnostics);
        // Both compiles share one diagnostics list, which is not inspected; only the two ok flags
        // decide whether the comparison goes on.
        const CompileResult written = compileBos(unitWith(c.withZero), "unit.bos", {}, diagnostics);
        ASSERT_TRUE(left.ok && written.ok) << c.statement;
        EXPECT_EQ(left.code(0), written.code(0)) << c.statement;
        EXPECT_EQ(test::body(test::decompile(written.image).result.text, "Go"), bodyLine(c.statement));
    }
}

} // namespace
} // namespace quillmar
