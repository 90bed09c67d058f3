// The tree each script parses to, as the compiler hands it to an observer,
// in syntax::dump's one line; and the code generation's limits and the
// tail rule's view of statements an error cut short.
#include "CompileHelpers.h"
#include "RandomUnit.h"

#include "quillmar/ImageReader.h"
#include "quillmar/Language.h"
#include "quillmar/SyntaxTree.h"

#include <gtest/gtest.h>

#include <map>

namespace quillmar::test {
namespace {

using namespace word;

// Every script's tree by its name.
std::map<std::string, std::string> trees(const std::string& source, CompileOptions options = {}) {
    std::map<std::string, std::string> out;
    options.scriptTree = [&](const syntax::Tree& tree, syntax::NodeId root, std::string_view script) {
        out[std::string(script)] = syntax::dump(tree, root);
    };
    const Compiled c = compile(source, {}, options);
    EXPECT_TRUE(c.result.ok) << source << "\n" << (c.messages().empty() ? "" : c.messages()[0]);
    return out;
}

struct Case {
    const char* name;
    const char* body; // of Go(a) { var b; BODY } with pieces base, turret and statics s, t
    const char* tree; // what follows (Block (Var 0 1) (Var 1 1)
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.body; }

class StatementTrees : public testing::TestWithParam<Case> {};

TEST_P(StatementTrees, ParseToTheirTree) {
    const auto t =
        trees(std::string("piece base, turret;\nstatic-var s, t;\nGo(a)\n{\n\tvar b;\n") + GetParam().body + "\n}\n");
    EXPECT_EQ(t.at("Go"), std::string("(Block (Var 0 1) (Var 1 1)") + GetParam().tree) << GetParam().body;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, StatementTrees,
    testing::Values(
        Case{"empty", "", ")"}, Case{"assign_piece_value", "s = turret;", " (Assign (Static 0) (Constant 1)))"},
        Case{"var_and_step", "var c; --c;", " (Var 2 1) (Step SUB (Local 2)))"},
        Case{"block_and_empty_statement", "{ ; b = a; }", " (Block (Assign (Local 1) (Local 0))))"},
        Case{"if_else_with_empty_bodies", "if (a) ; else {}", " (If (Local 0) (Block) (Block)))"},
        Case{"while_break", "while (a) break;", " (While (Local 0) (Break)))"},
        Case{"return_and_return_value", "return; return a;", " (Return (Constant 0)) (Return (Local 0)))"},
        // Operands in the order the source writes them, whatever order
        // their words take.
        Case{"move_speed", "move turret to z-axis [1] speed 2;",
             " (Instruction MOVE 2 (Piece 1) (Constant 163840) (Constant 2)))"},
        Case{"turn_now", "turn base to y-axis <90> now;", " (Instruction TURN_NOW 1 (Piece 0) (Constant 16380)))"},
        Case{"scale_speed", "scale base to 3 speed 4;", " (Instruction SCALE 0 (Piece 0) (Constant 3) (Constant 4)))"},
        // Operands the source leaves out stand as constants.
        Case{"spin_without_accelerate", "spin base around y-axis speed a;",
             " (Instruction SPIN 1 (Piece 0) (Local 0) (Constant 0)))"},
        Case{"spin_accelerate", "spin base around y-axis speed a accelerate 5;",
             " (Instruction SPIN 1 (Piece 0) (Local 0) (Constant 5)))"},
        Case{"stop_spin_without_decelerate", "stop-spin turret around x-axis;",
             " (Instruction STOP_SPIN 0 (Piece 1) (Constant 0)))"},
        Case{"attach_unit", "attach-unit a to turret;",
             " (Instruction ATTACH_UNIT 0 (Local 0) (Constant 1) (Constant 0)))"},
        Case{"get_with_fewer_arguments", "b = get PIECE_XZ(a);",
             " (Assign (Local 1) (Get (Constant 7) (Local 0) (Constant 0) (Constant 0) (Constant 0))))"},
        Case{"show_wait_explode", "show base; wait-for-turn turret around x-axis; explode base type 2;",
             " (Instruction SHOW 0 (Piece 0)) (Instruction WAIT_FOR_TURN 0 (Piece 1))"
             " (Instruction EXPLODE 0 (Piece 0) (Constant 2)))"},
        Case{"emit_sleep_set", "emit-sfx 1 from turret; sleep a; set ACTIVATION to 0;",
             " (Instruction EMIT_SFX 0 (Piece 1) (Constant 1)) (Instruction SLEEP 0 (Local 0))"
             " (Instruction SET 0 (Constant 1) (Constant 0)))"},
        Case{"calls_and_sound", "call-script Go(a); start-script Go(); play-sound(\"boom\", 3);",
             " (Call CALL_SCRIPT (Script 0) (Local 0)) (Call START_SCRIPT (Script 0)) (PlaySound 0 (Constant 3)))"},
        Case{"unary_operators", "b = -a + !a * ~a - -1;",
             " (Assign (Local 1) (Binary SUB (Binary ADD (Negate (Local 0)) (Binary MUL (Not (Local 0)) (BitNot "
             "(Local 0)))) (Constant -1))))"},
        Case{"rand_and_unit_values", "b = rand(get HEALTH, get (MY_ID));",
             " (Assign (Local 1) (Rand (GetUnitValue (Constant 4)) (GetUnitValue (Constant 71)))))"},
        Case{"and_chain_groups_from_the_right", "b = a && s && t || a;",
             " (Assign (Local 1) (Binary LOGICAL_OR (Binary LOGICAL_AND (Local 0) (Binary LOGICAL_AND (Static 0) "
             "(Static 1))) (Local 0))))"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(Tree, NamesDeclaredLaterStayNamesAndTheirWordsAreSettled) {
    const std::string source = "First() { call-script Second(later); move later to x-axis later speed 1; }\n"
                               "piece early, later;\nSecond(x) {}\n";
    const auto t = trees(source);
    EXPECT_EQ(t.at("First"), "(Block (Call CALL_SCRIPT (Name Second) (Name later)) (Instruction MOVE 0 (Name later) "
                             "(Name later) (Constant 1)))");
    EXPECT_EQ(t.at("Second"), "(Block (Var 0 1))");
    const Compiled c = compile(source);
    ASSERT_TRUE(c.result.ok);
    EXPECT_EQ(c.result.code(0), (Words{PushConstant, 1, CallScript, 1, 1, PushConstant, 1, PushConstant, 1, Move, 1, 0,
                                       PushConstant, 0, Return}));
}

TEST(Tree, IsCalledForEveryScriptAndHoldsOnlyThatScript) {
    const auto t = trees("piece p;\nA() { show p; }\nB() { hide p; }\nC() {}\n");
    EXPECT_EQ(t, (std::map<std::string, std::string>{{"A", "(Block (Instruction SHOW 0 (Piece 0)))"},
                                                     {"B", "(Block (Instruction HIDE 0 (Piece 0)))"},
                                                     {"C", "(Block)"}}));
}

// Limits of the lowering: as deep as the parser lets statements and
// expressions nest, and as long as a chain or a block may be.
TEST(CodeGeneration, NestsAsDeepAsTheParserAllows) {
    std::string ifs, negations;
    for (int i = 0; i < 200; ++i) {
        ifs += "if (a) ";
        negations += "- ";
    }
    const Words ifWords = bodyWords(ifs + "b = a;");
    ASSERT_EQ(ifWords.size(), 200u * 4 + 4);
    // Every if jumps to the end of the body: word 2 + 804.
    EXPECT_EQ((Words(ifWords.begin(), ifWords.begin() + 6)), (Words{PushLocal, 0, JumpIfZero, 806, PushLocal, 0}));
    const Words negationWords = bodyWords("b = " + negations + "a;");
    ASSERT_EQ(negationWords.size(), 200u * 3 + 2 + 2);
    EXPECT_EQ((Words(negationWords.begin(), negationWords.begin() + 4)), (Words{PushConstant, 0, PushConstant, 0}));
    // 200 PUSH_CONSTANT 0, the local, 200 SUB.
    EXPECT_EQ((Words(negationWords.begin() + 398, negationWords.begin() + 403)),
              (Words{PushConstant, 0, PushLocal, 0, Sub}));
    EXPECT_EQ((Words(negationWords.end() - 3, negationWords.end())), (Words{Sub, PopLocal, 1}));

    std::string tooDeep = "a";
    for (int i = 0; i < 300; ++i) tooDeep = "-(" + tooDeep + ")";
    const Compiled c = compile("Go(a) { a = " + tooDeep + "; }\n");
    ASSERT_FALSE(c.messages().empty());
    EXPECT_NE(c.messages()[0].find("error: expression nested too deeply"), std::string::npos) << c.messages()[0];
}

TEST(CodeGeneration, LongChainsAndBlocksAreLoweredWhole) {
    std::string chain = "a";
    for (int i = 0; i < 100000; ++i) chain += " - a";
    const Words sub = bodyWords("b = " + chain + ";");
    ASSERT_EQ(sub.size(), 2u + 100000 * 3 + 2);
    EXPECT_EQ((Words(sub.begin(), sub.begin() + 5)), (Words{PushLocal, 0, PushLocal, 0, Sub}));

    // More statements, and more arguments, than 16 bits count.
    std::string statements, arguments = "0";
    for (int i = 0; i < 70000; ++i) statements += "b = 1;";
    for (int i = 1; i < 70000; ++i) arguments += ",1";
    const Words block = bodyWords(statements);
    EXPECT_EQ(block.size(), 70000u * 4);
    const Words call = bodyWords("call-script Go(" + arguments + ");");
    ASSERT_EQ(call.size(), 70000u * 2 + 3);
    EXPECT_EQ((Words(call.end() - 3, call.end())), (Words{CallScript, 0, 70000}));
}

// A statement an error cuts short after its first words is still words to
// the tail rule: a script with such a statement after its last return is
// given the tail, and a script cut short by the error limit is no script
// of zero words.
TEST(CodeGeneration, StatementsCutShortStillCountForTheTail) {
    CompileOptions codeBlock;
    codeBlock.settings.tail = Tail::CodeBlock;
    const Compiled cut =
        compile("piece p;\nA() { if (p) return 1; move p to x-axis 5 speed ; }\nB() {}\n", {}, codeBlock);
    EXPECT_EQ(cut.messages(), (std::vector<std::string>{"2:49: error: expected a value, found ';'",
                                                        "3:1: warning: 'B' is zero words long under tail=code-block: "
                                                        "starting it runs on past the end of the code"}));

    CompileOptions limit = codeBlock;
    limit.errorLimit = 2;
    const Compiled stopped =
        compile("piece p;\nA() { if (p) return 1; }\nB(z) { q = 1; q = 1; q = 1; }\nC() {}\n", {}, limit);
    ASSERT_FALSE(stopped.messages().empty());
    EXPECT_EQ(stopped.messages()[0], "2:1: warning: 'A' gets no PUSH_CONSTANT 0, RETURN under tail=code-block: a jump "
                                     "to its end runs on into script 'B'");
}

// The places of the instructions whose operand depends on the layout, as
// the code generation notes them: each jump (an if's, an else's, a while's
// two), call and sound, in the order of the words.
TEST(CodeGeneration, NotesEveryInstructionWhoseOperandDependsOnTheLayout) {
    std::vector<std::uint32_t> places;
    CompileOptions options;
    options.layoutPlaces = &places;
    const Compiled c = compile("piece p;\nA() { sleep 1; }\n"
                               "B() { if (1) { start-script A(); } else { play-sound(\"x\", 1); } "
                               "while (1) { call-script A(); } show p; }\n",
                               {}, options);
    ASSERT_TRUE(c.result.ok);
    // A: words 0 to 5. B: JUMP_IF_ZERO 8, START_SCRIPT 10, JUMP 13,
    // PLAY_SOUND 17, JUMP_IF_ZERO 21, CALL_SCRIPT 23, JUMP 26, then SHOW.
    EXPECT_EQ(places, (std::vector<std::uint32_t>{8, 10, 13, 17, 21, 23, 26}));

    // Which relies on every such instruction being one of those: no
    // statement's is.
    for (const language::StatementForm& form : language::StatementForms)
        for (const OperandKind kind : findInstruction(form.instruction)->operandKinds())
            EXPECT_TRUE(kind != OperandKind::Target && kind != OperandKind::Script && kind != OperandKind::Sound)
                << form.pattern;

    // On generated units, the same places as a walk of the words finds.
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RandomUnitOptions unit;
        unit.dialect = seed % 2 == 0;
        places.clear();
        const Compiled r = compile(randomUnitSource(seed, unit), {}, options);
        ASSERT_TRUE(r.result.ok);
        const ImageReader image(r.result.image);
        const std::int64_t code = image.word(36), words = image.word(12);
        std::vector<std::uint32_t> walked;
        for (std::int64_t at = 0; at < words;) {
            const InstructionInfo* info = findInstruction(image.word(code + 4 * at));
            ASSERT_NE(info, nullptr) << "word " << at;
            for (const OperandKind kind : info->operandKinds())
                if (kind == OperandKind::Target || kind == OperandKind::Script || kind == OperandKind::Sound) {
                    walked.push_back(static_cast<std::uint32_t>(at));
                    break;
                }
            at += info->length();
        }
        EXPECT_EQ(places, walked);
        EXPECT_GT(walked.size(), 10u);
    }
}

} // namespace
} // namespace quillmar::test
