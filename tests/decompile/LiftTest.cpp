// The lift of a script's words into the syntax tree: each construct once, as
// the tree's one-line dump, the operands the text leaves out, and what keeps
// a script from being lifted.
#include "DecompileHelpers.h"
#include "ScriptTree.h"
#include "quillmar/Compiler.h"
#include "quillmar/SyntaxTree.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillmar::test {
namespace {

using decompile::LiftedScript;
using decompile::ScriptContext;
using decompile::ScriptLift;

// A version 6 file: pieces base and flare, one static, the sound boom, and Go of
// `code`, so that jump targets count from 0.
std::string unitWith(const Words& code) {
    return CobBuilder().version(6).pieces({"base", "flare"}).statics(1).sounds({"boom"}).script("Go", code).build();
}

// Lifts Go under the default settings.
struct Lifted {
    bool ok = false;
    std::string dump;                    // the body, or the reason it could not be lifted
    std::int64_t word = -1;              // the failure's word of the script
    std::vector<std::uint32_t> implicit; // origins of the constants the text leaves out
    bool bareReturns = false;
    std::int64_t deadFrom = -1; // the first word left out after the final RETURN, -1 for none
};
Lifted lift(const Words& code, std::uint32_t leading = 0) {
    const std::string image = unitWith(code);
    const CobView view = CobView::read(image);
    const UnitNames names(view);
    ScriptLift lifter(view, names);
    syntax::Tree tree;
    LiftedScript lifted;
    Lifted out;
    out.ok = lifter.lift(0, ScriptContext{leading, false}, Settings{}, tree, lifted);
    if (!out.ok) {
        out.dump = lifter.failure().reason;
        out.word = lifter.scriptWordOf(lifter.failure().insn);
        return out;
    }
    out.dump = syntax::dump(tree, lifted.body);
    for (syntax::NodeId id = 0; id < tree.size(); ++id)
        if (tree[id].form == syntax::Form::Implicit) out.implicit.push_back(tree[id].origin);
    out.bareReturns = lifted.bareReturns;
    if (lifted.dead) out.deadFrom = lifted.deadFrom;
    return out;
}

struct LiftCase {
    const char* name;
    Words code;
    std::uint32_t leading;
    const char* dump;
};

const LiftCase Cases[] = {
    // The piece first, then the values as the text writes them; the axis in extra.
    {"Motion",
     words({push(10), push(20), ops({op::Move, 1, 1}), push(0), push(5), ops({op::Spin, 0, 2}), push(0),
            ops({op::StopSpin, 0, 2}), push(3), ops({op::Explode, 1}), implicitReturn()}),
     0,
     "(Block (Instruction MOVE 1 (Piece 1) (Constant 20) (Constant 10)) (Instruction SPIN 2 (Piece 0) (Constant 5) "
     "(Constant 0)) (Instruction STOP_SPIN 2 (Piece 0) (Constant 0)) (Instruction EXPLODE 0 (Piece 1) (Constant 3)))"},
    // 0 - x as a negation, the others as binary operators of their instruction.
    {"Expressions",
     words({push(3), stat(0), ops({op::Add}), push(2), ops({op::Multiply, op::PopStatic, 0}), push(0), stat(0),
            ops({op::Subtract, op::PopStatic, 0}), push(1), push(6), ops({op::Rand, op::CompareNot, op::PopStatic, 0}),
            push(7), push(1), push(0), push(0), push(0), ops({word::Get, op::PopStatic, 0}), implicitReturn()}),
     0,
     "(Block (Assign (Static 0) (Binary MUL (Binary ADD (Constant 3) (Static 0)) (Constant 2))) (Assign (Static 0) "
     "(Negate (Static 0))) (Assign (Static 0) (Not (Rand (Constant 1) (Constant 6)))) (Assign (Static 0) (Get "
     "(Constant 7) (Constant 1) (Constant 0) (Constant 0) (Constant 0))))"},
    // A parameter, then a var of two locals after a statement.
    {"Var",
     words({ops({op::CreateLocal}), push(1), ops({op::Sleep, op::CreateLocal, op::CreateLocal}), local(0),
            ops({op::PopLocal, 2}), implicitReturn()}),
     1, "(Block (Instruction SLEEP 0 (Constant 1)) (Var 1 2) (Assign (Local 2) (Local 0)))"},
    // An else part that is one if statement is that if.
    {"ElseIf",
     words({stat(0), ops({op::IfNot, 9}), push(1), ops({op::Sleep, op::Jump, 24}), stat(0), push(1),
            ops({op::Equal, op::IfNot, 21}), push(2), ops({op::Sleep, op::Jump, 24}), push(3), ops({op::Sleep}),
            implicitReturn()}),
     0,
     "(Block (If (Static 0) (Block (Instruction SLEEP 0 (Constant 1))) (If (Binary EQUAL (Static 0) (Constant 1)) "
     "(Block (Instruction SLEEP 0 (Constant 2))) (Block (Instruction SLEEP 0 (Constant 3))))))"},
    // A jump to the loop's end is a break.
    {"WhileBreak",
     words({stat(0), ops({op::IfNot, 15}), stat(0), ops({op::IfNot, 10, op::Jump, 15}), push(1),
            ops({op::Sleep, op::Jump, 0}), implicitReturn()}),
     0, "(Block (While (Static 0) (Block (If (Static 0) (Block (Break))) (Instruction SLEEP 0 (Constant 1)))))"},
    {"CallsAndSounds",
     words({push(1), push(2), ops({op::StartScript, 0, 2}), push(5), ops({word::PlaySound, 0}), implicitReturn()}), 0,
     "(Block (Call START_SCRIPT (Script 0) (Constant 1) (Constant 2)) (PlaySound 0 (Constant 5)))"},
    // CREATE_LOCAL_VAR, RETURN is a return of the 0 the text leaves out, as
    // `return;` parses; no tail follows a return of 4.
    {"Returns", words({stat(0), ops({op::IfNot, 6, op::CreateLocal, op::Return}), push(4), ops({op::Return})}), 0,
     "(Block (If (Static 0) (Block (Return (Constant 0)))) (Return (Constant 4)))"},
};

TEST(Lift, EachConstructToItsTree) {
    for (const LiftCase& c : Cases) {
        const Lifted lifted = lift(c.code, c.leading);
        EXPECT_TRUE(lifted.ok) << c.name << ": " << lifted.dump;
        EXPECT_EQ(lifted.dump, c.dump) << c.name;
    }
}

// The words left out start after the last RETURN that no jump before it
// passes, and only a jump before the first word no instruction claims
// counts; every word stays where all are instructions and the last a
// RETURN. A jump beyond the tail makes its words a statement's.
TEST(Lift, TheWordsAfterTheFinalReturn) {
    constexpr std::int32_t Unknown = 0x12345678;
    const struct {
        const char* name;
        Words code;
        std::int64_t deadFrom;
        const char* dump;
    } cases[] = {
        {"data_after_the_tail", words({push(1), ops({op::Sleep}), implicitReturn(), {Unknown, Unknown}}), 6,
         "(Block (Instruction SLEEP 0 (Constant 1)))"},
        {"a_jump_past_the_first_return",
         words({stat(0),
                ops({op::IfNot, 7}),
                push(0),
                ops({op::Return}),
                push(1),
                ops({op::Sleep}),
                implicitReturn(),
                {Unknown}}),
         13, "(Block (If (Static 0) (Block (Return (Constant 0)))) (Instruction SLEEP 0 (Constant 1)))"},
        {"a_return_after_a_data_word",
         words({push(1), ops({op::Sleep}), implicitReturn(), {Unknown}, push(2), ops({op::Return})}), 6,
         "(Block (Instruction SLEEP 0 (Constant 1)))"},
        {"a_jump_among_the_dead_words",
         words({push(1), ops({op::Sleep}), implicitReturn(), ops({op::Jump, 8}), {Unknown}}), 6,
         "(Block (Instruction SLEEP 0 (Constant 1)))"},
        {"a_jump_to_the_end",
         words({stat(0), ops({op::IfNot, 10}), push(1), ops({op::Sleep}), push(0), ops({op::Return})}), -1,
         "(Block (If (Static 0) (Block (Instruction SLEEP 0 (Constant 1)) (Return (Constant 0)))))"},
        {"a_jump_onto_the_tail",
         words({stat(0), ops({op::IfNot, 7}), push(1), ops({op::Sleep}), implicitReturn(), {Unknown}}), 10,
         "(Block (If (Static 0) (Block (Instruction SLEEP 0 (Constant 1)))))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Lifted lifted = lift(c.code);
        ASSERT_TRUE(lifted.ok) << lifted.dump;
        EXPECT_EQ(lifted.deadFrom, c.deadFrom);
        EXPECT_EQ(lifted.dump, c.dump);
    }
}

// A jump's target is found among instructions of one to three words: the
// first word of each, from a start after three-word instructions (the
// fewest there can be before a word) or after one-word ones (the most);
// a target in an instruction's operands names none.
TEST(Lift, JumpTargetsAmongInstructionsOfEachLength) {
    const auto wait = [] { return ops({op::WaitForTurn, 0, 0}); };
    const struct {
        const char* name;
        Words code;
        std::int64_t word; // the failure's word, -1 where the script is lifted
        const char* dump;  // the body, or the reason
    } cases[] = {
        {"after_three_word_instructions",
         words({wait(), wait(), stat(0), ops({op::IfNot, 15}), wait(), ops({op::Jump, 6}), implicitReturn()}), -1,
         "(Block (Instruction WAIT_FOR_TURN 0 (Piece 0)) (Instruction WAIT_FOR_TURN 0 (Piece 0)) (While (Static 0) "
         "(Block (Instruction WAIT_FOR_TURN 0 (Piece 0)))))"},
        {"after_one_word_instructions",
         words({ops({op::CreateLocal, op::CreateLocal, op::CreateLocal, op::CreateLocal}), stat(0),
                ops({op::IfNot, 13}), push(1), ops({op::Sleep, op::Jump, 4}), implicitReturn()}),
         -1, "(Block (Var 0 4) (While (Static 0) (Block (Instruction SLEEP 0 (Constant 1)))))"},
        {"the_first_word",
         words({stat(0), ops({op::IfNot, 9}), push(1), ops({op::Sleep, op::Jump, 0}), implicitReturn()}), -1,
         "(Block (While (Static 0) (Block (Instruction SLEEP 0 (Constant 1)))))"},
        {"a_first_operand_back",
         words({wait(), wait(), stat(0), ops({op::IfNot, 15}), wait(), ops({op::Jump, 4}), implicitReturn()}), 13,
         "a jump into the operands of an instruction (word 4)"},
        {"a_second_operand_back",
         words({wait(), wait(), stat(0), ops({op::IfNot, 15}), wait(), ops({op::Jump, 5}), implicitReturn()}), 13,
         "a jump into the operands of an instruction (word 5)"},
        {"an_operand_ahead", words({stat(0), ops({op::IfNot, 8}), wait(), implicitReturn()}), 2,
         "a jump into the operands of an instruction (word 8)"},
        {"its_own_operand", words({stat(0), ops({op::IfNot, 3}), wait(), implicitReturn()}), 2,
         "a jump into the operands of an instruction (word 3)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Lifted lifted = lift(c.code);
        EXPECT_EQ(lifted.ok, c.word < 0);
        EXPECT_EQ(lifted.word, c.word);
        EXPECT_EQ(lifted.dump, c.dump);
    }
}

// Each instruction's class, as the decoder stores it, and the words that
// are none: unknown, sharing an instruction's key, or cut off by the end.
TEST(Lift, TheDecoderClassesEachWord) {
    using C = InsnClass;
    const struct {
        std::int32_t word;
        C cls;
    } rows[] = {
        {word::Move, C::Statement},
        {word::Turn, C::Statement},
        {word::Spin, C::Statement},
        {word::StopSpin, C::Statement},
        {word::Show, C::Statement},
        {word::Hide, C::Statement},
        {word::Cache, C::Statement},
        {word::DontCache, C::Statement},
        {word::MoveNow, C::Statement},
        {word::TurnNow, C::Statement},
        {word::Shade, C::Statement},
        {word::DontShade, C::Statement},
        {word::EmitSfx, C::Statement},
        {word::WaitForTurn, C::Statement},
        {word::WaitForMove, C::Statement},
        {word::Sleep, C::Statement},
        {word::PushConstant, C::PushConstant},
        {word::PushLocal, C::PushLocal},
        {word::PushStatic, C::PushStatic},
        {word::CreateLocalVar, C::CreateLocalVar},
        {word::PopLocal, C::Statement},
        {word::PopStatic, C::Statement},
        {word::PopStack, C::Statement},
        {word::Add, C::Binary},
        {word::Sub, C::Binary},
        {word::Mul, C::Binary},
        {word::Div, C::Binary},
        {word::Mod, C::Binary},
        {word::BitwiseAnd, C::Binary},
        {word::BitwiseOr, C::Binary},
        {word::BitwiseXor, C::Binary},
        {word::BitwiseNot, C::BitwiseNot},
        {word::Rand, C::Rand},
        {word::GetUnitValue, C::GetUnitValue},
        {word::Get, C::Get},
        {word::Less, C::Binary},
        {word::LessEqual, C::Binary},
        {word::Greater, C::Binary},
        {word::GreaterEqual, C::Binary},
        {word::Equal, C::Binary},
        {word::NotEqual, C::Binary},
        {word::LogicalAnd, C::Binary},
        {word::LogicalOr, C::Binary},
        {word::LogicalXor, C::Binary},
        {word::LogicalNot, C::LogicalNot},
        {word::StartScript, C::Statement},
        {word::CallScript, C::Statement},
        {word::Jump, C::Jump},
        {word::Return, C::Return},
        {word::JumpIfZero, C::JumpIfZero},
        {word::Signal, C::Statement},
        {word::SetSignalMask, C::Statement},
        {word::Explode, C::Statement},
        {word::PlaySound, C::Statement},
        {word::Set, C::Statement},
        {word::AttachUnit, C::Statement},
        {word::DropUnit, C::Statement},
        {word::Scale, C::Statement},
        {word::ScaleNow, C::Statement},
        {word::WaitForScale, C::Statement},
    };
    EXPECT_EQ(std::size(rows), instructionTable().size()) << "an instruction without its class here";
    const auto decoded = [](const Words& code) {
        const std::string image = unitWith(code);
        const CobView view = CobView::read(image);
        std::vector<Insn> insns;
        decodeScript(view, view.scriptRange(0), insns);
        return insns;
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.word);
        const std::vector<Insn> insns = decoded({row.word, 1, 2});
        ASSERT_FALSE(insns.empty());
        EXPECT_EQ(insns[0].cls, row.cls);
        ASSERT_NE(insns[0].info, nullptr);
        EXPECT_EQ(insns[0].info->word, row.word);
    }
    // An unknown word, one with PUSH_CONSTANT's key, and a PUSH_CONSTANT
    // whose operand the script's end cuts off.
    const std::vector<Insn> data = decoded({0x10099000, 0x20021001, op::PushConstant});
    ASSERT_EQ(data.size(), 3u);
    for (const Insn& insn : data) {
        EXPECT_EQ(insn.cls, C::Data);
        EXPECT_EQ(insn.info, nullptr);
        EXPECT_EQ(insn.length, 1);
    }
    EXPECT_FALSE(data[1].cut);
    EXPECT_TRUE(data[2].cut);
}

// The constants the text leaves out, by the instruction that pushed them:
// spin's accelerate and stop-spin's decelerate of 0, get's trailing zeros
// after its first argument, attach-unit's 0 and a return's 0.
TEST(Lift, LeftOutOperandsAreImplicitConstants) {
    const Lifted lifted = lift(words({push(0),
                                      push(5),
                                      ops({op::Spin, 0, 2}), // 0-2
                                      push(0),
                                      ops({op::StopSpin, 0, 2}), // 3-4
                                      push(7),
                                      push(0),
                                      push(3),
                                      push(0),
                                      push(0),
                                      ops({word::Get, op::Sleep}), // 5-11
                                      push(1),
                                      push(0),
                                      push(0),
                                      ops({op::AttachUnit}), // 12-15
                                      stat(0),
                                      ops({op::IfNot, 38}),
                                      push(0),
                                      ops({op::Return}), // 16-19
                                      push(1),
                                      ops({op::Sleep}),
                                      implicitReturn()}));
    ASSERT_TRUE(lifted.ok) << lifted.dump;
    EXPECT_EQ(lifted.implicit, (std::vector<std::uint32_t>{0, 3, 8, 9, 14, 18}));
    EXPECT_FALSE(lifted.bareReturns);
    const Lifted bare = lift(words({ops({op::CreateLocal, op::Return})}));
    EXPECT_TRUE(bare.bareReturns);
    EXPECT_EQ(bare.implicit, (std::vector<std::uint32_t>{0}));
}

// The lift of a script's words gives the tree the source they come from
// parses to, written as the decompiler writes it (braces around every
// part), and the self-check's tree comparison finds the text it prints
// parses to it too: each shape where the two could part, the values the
// text leaves out among them.
TEST(Lift, GivesTheTreeItsSourceParsesTo) {
    const struct {
        const char* name;
        const char* body; // of Go() in a unit of pieces base and flare, static s, and Other(a) before it
        const char* tree;
    } cases[] = {
        {"return_without_and_with_a_value", "if (s) { return; } return (s);",
         "(Block (If (Static 0) (Block (Return (Constant 0)))) (Return (Static 0)))"},
        {"left_out_operands", "spin flare around y-axis speed s; stop-spin base around x-axis; s = get PIECE_XZ(s);",
         "(Block (Instruction SPIN 1 (Piece 1) (Static 0) (Constant 0)) (Instruction STOP_SPIN 0 (Piece 0) (Constant "
         "0)) (Assign (Static 0) (Get (Constant 7) (Static 0) (Constant 0) (Constant 0) (Constant 0))))"},
        {"else_if_and_else", "if (s) { s = 1; } else if (s == 2) { s = 3; } else { s = 4; }",
         "(Block (If (Static 0) (Block (Assign (Static 0) (Constant 1))) (If (Binary EQUAL (Static 0) (Constant 2)) "
         "(Block (Assign (Static 0) (Constant 3))) (Block (Assign (Static 0) (Constant 4))))))"},
        {"else_holding_more_than_an_if", "if (s) { s = 1; } else { if (s) { s = 2; } s = 3; }",
         "(Block (If (Static 0) (Block (Assign (Static 0) (Constant 1))) (Block (If (Static 0) (Block (Assign (Static "
         "0) (Constant 2)))) (Assign (Static 0) (Constant 3)))))"},
        {"while_and_break", "while (s) { if (s) { break; } sleep 1; }",
         "(Block (While (Static 0) (Block (If (Static 0) (Block (Break))) (Instruction SLEEP 0 (Constant 1)))))"},
        {"negation_and_negative_constants", "s = -s; s = 0 - 5; s = -5; s = 0 - -s;",
         "(Block (Assign (Static 0) (Negate (Static 0))) (Assign (Static 0) (Binary SUB (Constant 0) (Constant 5))) "
         "(Assign (Static 0) (Constant -5)) (Assign (Static 0) (Binary SUB (Constant 0) (Negate (Static 0)))))"},
        {"negation_of_each_kind", "s = -(0 - 5); s = -(s + 1); s = -rand(1, 2); s = -get HEALTH; s = -!s;",
         "(Block (Assign (Static 0) (Negate (Binary SUB (Constant 0) (Constant 5)))) (Assign (Static 0) (Negate "
         "(Binary ADD (Static 0) (Constant 1)))) (Assign (Static 0) (Negate (Rand (Constant 1) (Constant 2)))) "
         "(Assign (Static 0) (Negate (GetUnitValue (Constant 4)))) (Assign (Static 0) (Negate (Not (Static 0)))))"},
        {"logic_and_unary", "s = (s && !s) || ~s; s = rand(1, get HEALTH);",
         "(Block (Assign (Static 0) (Binary LOGICAL_OR (Binary LOGICAL_AND (Static 0) (Not (Static 0))) (BitNot "
         "(Static 0)))) (Assign (Static 0) (Rand (Constant 1) (GetUnitValue (Constant 4)))))"},
        {"locals_after_a_statement", "sleep 1; var x, y; x = y;",
         "(Block (Instruction SLEEP 0 (Constant 1)) (Var 0 2) (Assign (Local 0) (Local 1)))"},
        {"calls_sounds_and_attach",
         "call-script Other(s); start-script Other(1); play-sound(\"boom\", 2); "
         "attach-unit s to flare;",
         "(Block (Call CALL_SCRIPT (Script 0) (Static 0)) (Call START_SCRIPT (Script 0) (Constant 1)) (PlaySound 0 "
         "(Constant 2)) (Instruction ATTACH_UNIT 0 (Static 0) (Constant 1) (Constant 0)))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source =
            std::string("piece base, flare;\nstatic-var s;\nOther(a)\n{\n}\nGo()\n{\n") + c.body + "\n}\n";
        CompileOptions options;
        std::string parsed;
        options.scriptTree = [&](const syntax::Tree& tree, syntax::NodeId root, std::string_view script) {
            if (script == "Go") parsed = syntax::dump(tree, root);
        };
        DiagnosticList diagnostics;
        const CompileResult compiled = compileBos(source, "go.bos", options, diagnostics);
        ASSERT_TRUE(compiled.ok) << (diagnostics.items.empty() ? "" : diagnostics.items[0].render());
        EXPECT_EQ(parsed, c.tree);

        const CobView view = CobView::read(compiled.image);
        const UnitNames names(view);
        ScriptLift lifter(view, names);
        syntax::Tree tree;
        LiftedScript lifted;
        ASSERT_TRUE(lifter.lift(1, ScriptContext{}, Settings{}, tree, lifted)) << lifter.failure().reason;
        EXPECT_EQ(syntax::dump(tree, lifted.body), c.tree);

        DecompileOptions compare;
        compare.compareTrees = true;
        DiagnosticList warnings;
        const DecompileResult d = decompileCob(compiled.image, compare, &warnings);
        EXPECT_EQ(d.exact, 2u);
        for (const Diagnostic& w : warnings.items) ADD_FAILURE() << w.describe() << "\n" << d.text;
    }
}

TEST(Lift, FailuresNameTheirWord) {
    const struct {
        const char* name;
        Words code;
        const char* reason;
        std::int64_t word;
    } cases[] = {
        {"NoReturn", words({push(1), ops({op::Sleep})}), "the script does not end in RETURN", 3},
        {"JumpOutside", words({stat(0), ops({op::IfNot, 100}), implicitReturn()}),
         "a jump to word 100, outside the script", 2},
        {"LeftOnTheStack", words({push(1), push(2), ops({op::Sleep}), implicitReturn()}),
         "SLEEP leaves values on the stack", 4},
        // Operators short of operands, at the bottom of the stack.
        {"BinaryOnOneValue", words({push(1), ops({op::Add, op::Sleep}), implicitReturn()}),
         "ADD pops more values than the stack holds", 2},
        {"UnaryOnNone", words({ops({op::CompareNot, op::Sleep}), implicitReturn()}),
         "LOGICAL_NOT pops more values than the stack holds", 0},
        {"RandOnOneValue", words({push(1), ops({op::Rand, op::Sleep}), implicitReturn()}),
         "RAND pops more values than the stack holds", 2},
        {"BinaryOverAStatement",
         words({push(1), ops({op::Sleep}), push(2), ops({op::Subtract, op::Sleep}), implicitReturn()}),
         "SUB pops more values than the stack holds", 5},
        // A statement's operands at the first number past what there is,
        // the piece told before the axis, and its values' count.
        {"PieceAtTheCount", words({push(1), push(2), ops({op::Move, 2, 0}), implicitReturn()}),
         "piece 2, which the file does not have", 4},
        {"AxisThree", words({ops({op::WaitForMove, 0, 3}), implicitReturn()}), "axis 3, which is none of x, y and z",
         0},
        {"NegativeAxis", words({push(1), ops({op::TurnNow, 1, -1}), implicitReturn()}),
         "axis -1, which is none of x, y and z", 2},
        {"PieceBeforeAxis", words({ops({op::WaitForTurn, 5, 9}), implicitReturn()}),
         "piece 5, which the file does not have", 0},
        {"AssignToAnUndeclaredLocal", words({push(1), ops({op::PopLocal, 0}), implicitReturn()}),
         "local 0 is not declared at this point", 2},
        {"ReturnOfTwoValues", words({push(1), push(2), ops({op::Return})}), "RETURN leaves values on the stack", 4},
        // Variables beyond those the file and the script declare, and the
        // locals a var declares from its place on.
        {"StaticBeyondTheFile", words({stat(1), ops({op::Sleep}), implicitReturn()}), "static 1 is not declared", 0},
        {"NegativeStatic", words({stat(-1), ops({op::Sleep}), implicitReturn()}), "static -1 is not declared", 0},
        {"NegativeLocal", words({local(-1), ops({op::Sleep}), implicitReturn()}),
         "local -1 is not declared at this point", 0},
        {"LocalBeforeItsVar", words({local(0), ops({op::Sleep, op::CreateLocal}), implicitReturn()}),
         "local 0 is not declared at this point", 0},
        {"LocalBeyondItsVar",
         words({ops({op::CreateLocal}), local(0), local(1), ops({op::Add, op::Sleep}), implicitReturn()}),
         "local 1 is not declared at this point", 3},
    };
    for (const auto& c : cases) {
        const Lifted lifted = lift(c.code);
        EXPECT_FALSE(lifted.ok) << c.name;
        EXPECT_EQ(lifted.dump, c.reason) << c.name;
        EXPECT_EQ(lifted.word, c.word) << c.name;
    }
    // 256 levels of ! over a static are the most an expression may have.
    Words deep = stat(0);
    for (int k = 0; k < 255; ++k) deep.push_back(op::CompareNot);
    EXPECT_TRUE(lift(words({deep, ops({op::Sleep}), implicitReturn()})).ok);
    deep.push_back(op::CompareNot);
    const Lifted tooDeep = lift(words({deep, ops({op::Sleep}), implicitReturn()}));
    EXPECT_EQ(tooDeep.dump, "an expression nested deeper than 256 levels");
    EXPECT_EQ(tooDeep.word, 257);

    // Each operator counts a level over its deepest operand but a binary
    // one over a left operand it chains onto (a - b - c ...); the first
    // operator past 256 levels fails, at its word, or none (-1).
    const auto times = [](const Words& run, int count) {
        Words out;
        for (int k = 0; k < count; ++k) out.insert(out.end(), run.begin(), run.end());
        return out;
    };
    const struct {
        const char* name;
        Words value;
        std::int64_t word;
    } levels[] = {
        // s + (s + (s + ...)): the right operand a level each time.
        {"RightNestedAtTheLimit", words({times(stat(0), 256), times(ops({op::Add}), 255)}), -1},
        {"RightNestedPastTheLimit", words({times(stat(0), 257), times(ops({op::Add}), 256)}), 2 * 257 + 255},
        // s - s - s - ...: chained, two levels in all.
        {"LeftChained", words({stat(0), times(words({stat(0), ops({op::Subtract})}), 400)}), -1},
        // (s || s) || s ...: the logical operators write their parentheses.
        {"LogicalAtTheLimit", words({stat(0), times(words({stat(0), ops({op::CompareOr})}), 255)}), -1},
        {"LogicalPastTheLimit", words({stat(0), times(words({stat(0), ops({op::CompareOr})}), 256)}), 2 + 3 * 255 + 2},
        // rand(rand(rand(s, s), s), s).
        {"RandPastTheLimit", words({stat(0), times(words({stat(0), ops({op::Rand})}), 256)}), 2 + 3 * 255 + 2},
        // 0 - (0 - (0 - !s)): negations and subtractions by turns (-(0 - -!s)),
        // the last one that fails a negation.
        {"NegationsAtTheLimit",
         words({times(push(0), 254), stat(0), ops({op::CompareNot}), times(ops({op::Subtract}), 254)}), -1},
        {"NegationsPastTheLimit",
         words({times(push(0), 255), stat(0), ops({op::CompareNot}), times(ops({op::Subtract}), 255)}),
         2 * 255 + 3 + 254},
    };
    for (const auto& c : levels) {
        const Lifted lifted = lift(words({c.value, ops({op::Sleep}), implicitReturn()}));
        EXPECT_EQ(lifted.ok, c.word < 0) << c.name << ": " << lifted.dump;
        if (c.word < 0) continue;
        EXPECT_EQ(lifted.dump, "an expression nested deeper than 256 levels") << c.name;
        EXPECT_EQ(lifted.word, c.word) << c.name;
    }
}

// A script that fails after much text stops at the text limit as it did
// when its statements were printed as they were read, though the comment
// of its words stays below the limit: 250 nested ifs, their lines deep in
// tabs, broken off in the innermost then part, or whole in a script
// without RETURN.
TEST(Lift, TheTextBeforeAFailureCountsTowardTheLimit) {
    const auto nested = [](const Words& inner, std::int32_t end, const Words& after) {
        Words code;
        for (int k = 0; k < 250; ++k) code = words({code, stat(0), ops({op::IfNot, end})});
        return words({code, inner, after});
    };
    const Words cases[] = {
        nested(ops({op::PopStack}), 1001, implicitReturn()),
        nested(words({stat(0), ops({op::Sleep})}), 1003, {}),
    };
    for (const Words& code : cases) {
        const std::string image = CobBuilder().pieces({"base"}).statics(1).script("Go", code).build();
        DecompileOptions options;
        options.textLimit = 55000;
        try {
            decompileCob(image, options);
            ADD_FAILURE() << "no error for words " << code.size();
        } catch (const CobError& e) {
            EXPECT_EQ(std::string(e.what()), "script 0 (Go): the text would exceed the limit of 55000 bytes");
        }
        options.textLimit = 2000000;
        EXPECT_EQ(decompileCob(image, options).notRebuilt, 1u);
    }
}

} // namespace
} // namespace quillmar::test
