// Files outside the standard layout: each script that cannot be expressed
// keeps its words in a comment and is reported with its word and reason;
// the rest is rebuilt, and the same bytes give the same text.
#include "DecompileHelpers.h"

#include "quillmar/CobError.h"

#include <gtest/gtest.h>

#include <limits>

namespace quillmar::test {
namespace {

// One broken script and the warning expected for it. The name also becomes the test's name, so it
// has to be unique and made of letters, digits or underscores.
struct ForeignCase {
    const char* name;
    Words code; // the whole of script Bad, script 1; script 0 is Go at word 0
    // Counted from Bad's own first word, whereas jump operands inside the code count from the
    // file's first code word and so are written with B added.
    std::int64_t word;
    // Only a fragment of the warning's message, matched anywhere in it.
    const char* reason;
};

// Bad's words start at word 3, after Go's `push 0, RETURN`.
constexpr std::int32_t B = 3;

// Each row breaks one rule, and its word is that of the instruction blamed. In StackLeftHolding
// the two pushes take words 0 to 3, so SLEEP is word 4. ValueAtBlockEnd blames the push at word 4,
// whose value is still there when the if ends at word 6. NoReturn has no instruction to blame and
// gives 3, one past its last word.
const ForeignCase Foreign[] = {
    {"StackLeftHolding", words({push(1), push(2), ops({op::Sleep}), implicitReturn()}), 4,
     "SLEEP leaves values on the stack"},
    {"Underflow", words({ops({op::Sleep}), implicitReturn()}), 0, "SLEEP pops more values than the stack holds"},
    {"ValueAtBlockEnd", words({push(1), ops({op::IfNot, B + 6}), push(2), implicitReturn()}), 4,
     "the stack is left holding a value at the end of a block"},
    {"JumpOutside", words({push(1), ops({op::IfNot, 1000}), implicitReturn()}), 2,
     "a jump to word 1000, outside the script"},
    {"JumpIntoOperand", words({push(1), ops({op::IfNot, B + 1}), implicitReturn()}), 2, "a jump into the operands"},
    {"BackwardConditionalJump", words({push(1), ops({op::IfNot, B}), implicitReturn()}), 2,
     "a conditional jump to word 3, which no statement of the language makes"},
    {"BareJump", words({ops({op::Jump, B + 2}), implicitReturn()}), 0,
     "a jump that no statement of the language makes"},
    {"EmptyCondition", words({ops({op::IfNot, B + 2}), implicitReturn()}), 0, "a conditional jump on an empty stack"},
    {"UnknownWord", words({ops({0x12345678}), implicitReturn()}), 0, "an unknown word 305419896"},
    {"CutOff", words({ops({op::PushConstant})}), 0, "operands are cut off by the end of the script"},
    {"NoReturn", words({push(1), ops({op::Sleep})}), 3, "the script does not end in RETURN"},
    {"PopStack", words({push(1), ops({op::PopStack}), implicitReturn()}), 2, "POP_STACK"},
    {"NoSuchPiece", words({ops({op::Show, 9}), implicitReturn()}), 0, "piece 9, which the file does not have"},
    {"NoSuchAxis", words({ops({op::WaitForTurn, 0, 7}), implicitReturn()}), 0, "axis 7"},
    {"NoSuchScript", words({ops({op::CallScript, 5, 0}), implicitReturn()}), 0,
     "script 5, which the file does not have"},
    {"NoSuchSound", words({push(1), ops({word::PlaySound, 0}), implicitReturn()}), 2, "sound 0"},
    {"UndeclaredLocal", words({local(0), ops({op::Sleep}), implicitReturn()}), 0, "local 0 is not declared"},
    {"NoSuchStatic", words({push(1), ops({op::PopStatic, 4}), implicitReturn()}), 2, "static 4 is not declared"},
    {"AttachWithoutZero", words({push(1), push(0), push(5), ops({op::AttachUnit}), implicitReturn()}), 6,
     "ATTACH_UNIT"},
    {"CreateInExpression", words({push(1), ops({op::CreateLocal, op::Sleep}), implicitReturn()}), 2,
     "CREATE_LOCAL_VAR"},
};

class Broken : public testing::TestWithParam<ForeignCase> {};

TEST_P(Broken, KeepsItsWordsInACommentAndIsReported) {
    // Bad stands between two sound scripts, so the test also shows that a failure neither stops
    // the scripts after it nor spoils those before. Go must stay exactly three words long, or B
    // and the jump targets in the table no longer fit.
    const std::string image = CobBuilder()
                                  .pieces({"base"})
                                  .script("Go", implicitReturn())
                                  .script("Bad", GetParam().code)
                                  .script("After", words({push(7), ops({op::Sleep}), implicitReturn()}))
                                  .build();
    const Decompiled d = decompile(image, true);
    // The self-check finds the others exact and does not report Bad twice.
    EXPECT_EQ(d.result.exact, 2u);
    // An assertion that ends the test, because the next line reads the first item.
    ASSERT_EQ(d.warnings.items.size(), 1u);
    const Diagnostic& w = d.warnings.items[0];
    EXPECT_EQ(w.place.kind, DiagnosticPlace::Kind::ScriptWord);
    EXPECT_EQ(w.place.index, 1);
    EXPECT_EQ(w.place.name, "Bad");
    EXPECT_EQ(w.place.word, GetParam().word);
    EXPECT_NE(w.message.find(GetParam().reason), std::string::npos) << w.message;
    const std::string bad = body(d.result.text, "Bad");
    // Searching backwards from position 0 can match only there, so this asks whether the body
    // starts with the text.
    EXPECT_EQ(bad.rfind("\t// This script could not be rebuilt as source: ", 0), 0u) << bad;
    // The comment counts words from the start of the file's code, so Bad begins at 3 here although
    // the warning above counts from 0. The last word differs from case to case and is not
    // compared.
    EXPECT_NE(bad.find("\t// script 1 Bad: words 3 to"), std::string::npos) << bad;
    // Every line of the body is a comment but the last, which stops a
    // compile of the text; what is sound is rebuilt.
    const std::string stop = "#error script Bad could not be rebuilt; write it by hand and remove this line\n";
    // Ends the test on a shorter body, for which the unsigned subtractions below would wrap round
    // to a huge number.
    ASSERT_GT(bad.size(), stop.size());
    EXPECT_EQ(bad.substr(bad.size() - stop.size()), stop);
    // Steps from line start to line start and stops where the #error line begins.
    for (std::size_t at = 0; at < bad.size() - stop.size(); at = bad.find('\n', at) + 1)
        EXPECT_EQ(bad.compare(at, 4, "\t// "), 0);
    EXPECT_EQ(d.result.notRebuilt, 1u);
    EXPECT_EQ(body(d.result.text, "After"), "\tsleep 7;\n");
    // A second run, without the extra argument, has to give the same text.
    EXPECT_EQ(decompile(image).result.text, d.result.text);
}

INSTANTIATE_TEST_SUITE_P(Shapes, Broken, testing::ValuesIn(Foreign),
                         [](const testing::TestParamInfo<ForeignCase>& info) { return std::string(info.param.name); });

TEST(Foreign, DeepNestingIsRefusedNotOverflowed) {
    // 100000 nested ifs: push 1, JUMP_IF_ZERO to the common end.
    const std::int32_t depth = 100000;
    Words code;
    // Each if takes four words, two for the push and two for the jump, so depth * 4 is the word
    // just after the last one, where the tail starts. As all jumps go there, each if encloses all
    // that follow it.
    for (std::int32_t i = 0; i < depth; ++i) code.insert(code.end(), {op::PushConstant, 1, op::IfNot, depth * 4});
    const std::string image = CobBuilder().pieces({"base"}).script("Go", words({code, implicitReturn()})).build();
    const Decompiled d = decompile(image);
    EXPECT_NE(warningWith(d.warnings, "nested deeper than"), "");
}

TEST(Foreign, DeepExpressionsAreRefusedNotOverflowed) {
    // All values are pushed before the first subtraction, so each result becomes the right operand
    // of the next: 0, 1, 2 gives 0 - (1 - 2), one level deeper for each value.
    Words right;
    for (int i = 0; i < 100000; ++i) right.insert(right.end(), {op::PushConstant, i});
    for (int i = 1; i < 100000; ++i) right.push_back(op::Subtract);
    // Here each value is subtracted as soon as it is pushed, giving (0 - 1) - 2, and the stack
    // never holds more than two values.
    Words left = push(0);
    for (int i = 1; i < 100000; ++i) left.insert(left.end(), {op::PushConstant, i, op::Subtract});
    const std::string image = CobBuilder()
                                  .pieces({"base"})
                                  .script("Right", words({right, ops({op::Sleep}), implicitReturn()}))
                                  .script("Left", words({left, ops({op::Sleep}), implicitReturn()}))
                                  .build();
    const Decompiled d = decompile(image);
    EXPECT_NE(warningWith(d.warnings, "an expression nested deeper than"), "");
    // A long chain grouping from the left needs no parentheses and no depth.
    EXPECT_EQ(body(d.result.text, "Left").substr(0, 21), "\tsleep 0 - 1 - 2 - 3 ");
}

// A long piece name in every statement, in one script or spread over many,
// or in the declaration of many pieces: the text stops at the limit.
TEST(Foreign, TextBeyondTheLimitIsTheFilesError) {
    const std::string name(1000, 'p');
    // Every statement prints the name of 1000 characters, so 100 of them need over 100000 bytes,
    // well past the limit of 60000 set below.
    Words shows;
    for (int i = 0; i < 100; ++i) shows.insert(shows.end(), {op::Show, 0});
    const Words body = words({shows, implicitReturn()});
    // Ten scripts of 20 statements each: every one alone stays below it.
    const Words shortBody = words({Words(shows.begin(), shows.begin() + 40), implicitReturn()});
    // Twenty statements come to some 20000 bytes a script, so only the sum of the ten scripts
    // passes the limit.
    CobBuilder many = CobBuilder().pieces({name});
    for (int i = 0; i < 10; ++i) many.script("S" + std::to_string(i), shortBody);
    // Each image is paired with the words its error must begin with. The second leaves the
    // script's number open, so any of the ten may be the one named.
    const std::pair<std::string, std::string> cases[] = {
        {CobBuilder().pieces({name}).script("Go", body).build(), "script 0 (Go)"},
        {many.build(), "script "},
        {CobBuilder().pieces(std::vector<std::string>(100, name)).script("Go", implicitReturn()).build(),
         "piece declaration"},
    };
    for (const auto& [image, where] : cases) {
        DecompileOptions options;
        options.threads = 4;
        options.textLimit = 60000;
        try {
            decompileCob(image, options);
            // Reached only if nothing was thrown.
            ADD_FAILURE() << "no error for " << where;
        } catch (const CobError& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind(where, 0), 0u) << message;
            EXPECT_NE(message.find("the text would exceed the limit of 60000 bytes"), std::string::npos) << message;
        }
        // The same image passes under a higher limit, so the size of its text was the only cause
        // of the error.
        options.textLimit = 2000000;
        EXPECT_NO_THROW(decompileCob(image, options)) << where;
    }
}

TEST(Foreign, UnreadableFilesThrow) {
    EXPECT_THROW(decompileCob(""), CobError);
    EXPECT_THROW(decompileCob(std::string(64, 'x')), CobError);
}

// Both outcomes are accepted at each length, from the empty file to the whole one, but an
// exception other than CobError fails the test. Comparing two runs can also expose a result that
// hangs on bytes beyond the cut.
TEST(Foreign, EveryPrefixOfAFileGivesTextOrAnError) {
    const std::string image =
        CobBuilder()
            .pieces({"base", "flare"})
            .statics(1)
            .script("Go",
                    words({stat(0), ops({op::IfNot, 9}), push(1), ops({op::Sleep, op::Jump, 0}), implicitReturn()}))
            .script("QueryPrimary", words({ops({op::CreateLocal}), push(1), ops({op::PopLocal, 0}), implicitReturn()}))
            .build();
    for (std::size_t size = 0; size <= image.size(); ++size) {
        const std::string cut = image.substr(0, size);
        std::string first, second;
        try {
            first = decompile(cut).result.text;
        } catch (const CobError& e) {
            // The prefix keeps an error from passing for a text in the comparison.
            first = std::string("error: ") + e.what();
        }
        try {
            second = decompile(cut).result.text;
        } catch (const CobError& e) {
            second = std::string("error: ") + e.what();
        }
        EXPECT_EQ(first, second) << size;
    }
}

} // namespace
} // namespace quillmar::test

namespace quillmar::test {
namespace {

TEST(Foreign, NameOffsetsBeforeTheFileReadAsEmpty) {
    const std::string image = CobBuilder()
                                  .pieces({"base"})
                                  .script("Go", implicitReturn())
                                  .patch([](CobImage& file, const CobLayout& at) {
                                      // Overwrites the first entry of each name table with a
                                      // negative offset, one a little before the file and one as
                                      // far back as 32 bits allow.
                                      file.put32(static_cast<std::size_t>(at.scriptNameTable), -1000);
                                      file.put32(static_cast<std::size_t>(at.pieceNameTable), INT32_MIN);
                                  })
                                  .build();
    const Decompiled d = decompile(image);
    // The piece gets a name made from its number, so the source still has something to declare.
    EXPECT_NE(d.result.text.find("piece piece0;"), std::string::npos) << d.result.text;
    EXPECT_NE(warningWith(d.warnings, "script name \"\" is not a name"), "");
}

} // namespace
} // namespace quillmar::test

namespace quillmar::test {
namespace {

// 4095 is the last static within the cap and 4096 the first beyond it, so the script tests both
// sides. Without a cap the declaration alone would list over two thousand million names.
TEST(Foreign, AHugeStaticCountIsCappedAndReported) {
    const std::string image =
        CobBuilder()
            .pieces({"base"})
            .statics(std::numeric_limits<std::int32_t>::max())
            .script("Go", words({stat(4095), ops({op::Sleep}), stat(4096), ops({op::Sleep}), implicitReturn()}))
            .build();
    const Decompiled d = decompile(image);
    EXPECT_NE(warningWith(d.warnings, "2147483647 statics are more than the 4096 the source declares"), "");
    EXPECT_NE(warningWith(d.warnings, "static 4096 is not declared"), "");
    // The semicolon shows that the declaration ends with this name.
    EXPECT_NE(d.result.text.find(", s4095;"), std::string::npos);
}

} // namespace
} // namespace quillmar::test
