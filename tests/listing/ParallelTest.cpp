// Translating stretches of scripts side by side gives exactly the text and
// the error of the translation in order.
#include "TranslateHelpers.h"

#include "quillmar/ClsCob.h"
#include "quillmar/CobError.h"

#include <gtest/gtest.h>

#include <random>

namespace quillmar::test {
namespace {

// Runs a fresh ClsCob, so no condition or skip count is left over from an earlier file, and gives
// back the same pair as translate(). The settings go in before LoadCobImage, and a caller that
// leaves out the limit gets the default one.
Translation translateWith(const std::string& image, unsigned threads, std::size_t chunkWords,
                          std::size_t textLimit = ClsCob::DefaultTextLimit) {
    ClsCob cob;
    cob.setParallelism(threads, chunkWords);
    cob.setTextLimit(textLimit);
    try {
        cob.LoadCobImage(image);
    } catch (const CobError& e) {
        // TxtStr is read after the throw on purpose: it holds what was written before the failure,
        // and the tests compare that partial text as well as the message.
        return {cob.TxtStr, e.what()};
    }
    return {cob.TxtStr, {}};
}

// Scripts of words drawn from instructions, the words that reset or carry
// the skip count, comparisons and small operands, so that stretches often
// start in another state than a file does, and some files fail.
std::string randomFile(std::mt19937& random, int scripts) {
    // A repeated entry is drawn more often. Of the 40 entries 20 are instructions, 8 are the
    // operands 0, 1 and 2, and 12 are the plain word 7, so half of the draws give an instruction.
    static const std::int32_t Vocabulary[] = {op::Move,
                                              op::Turn,
                                              op::Spin,
                                              op::Show,
                                              op::Hide,
                                              op::MoveNow,
                                              op::WaitForMove,
                                              op::EmitSfx,
                                              op::Sleep,
                                              op::Less,
                                              op::Equal,
                                              op::IfNot,
                                              op::Jump,
                                              op::StartScript,
                                              op::CallScript,
                                              op::Get,
                                              op::Signal,
                                              op::Explode,
                                              op::Build,
                                              op::PushConstant,
                                              0,
                                              0,
                                              0,
                                              1,
                                              1,
                                              1,
                                              2,
                                              2,
                                              7,
                                              7,
                                              7,
                                              7,
                                              7,
                                              7,
                                              7,
                                              7,
                                              7,
                                              7,
                                              7,
                                              7};
    // Both ends of the distribution are inclusive, hence the size less 1. A length of 0 is allowed
    // and gives a script of just the fixed words.
    std::uniform_int_distribution<int> pick(0, std::size(Vocabulary) - 1), length(0, 30);
    CobBuilder b = unit({});
    for (int s = 0; s < scripts; ++s) {
        // Three plain words come first, so the drawn words start at index 3. A skip of 2 carried
        // over from the script before visits words 0 and 3, and so still lands on the first drawn
        // word.
        Words code = {7, 7, 7};
        for (int n = length(random); n > 0; --n) code.push_back(Vocabulary[pick(random)]);
        // Mostly safe tails, so that many files get far before they fail.
        code.insert(code.end(), {0, 0, 0, 0});
        std::string name = "S";
        name += std::to_string(s); // (GCC 12 warns wrongly about "S" + ...)
        b.script(name, code);
    }
    return b.build();
}

TEST(Parallel, SameTextAndErrorAsInOrder) {
    std::mt19937 random(20261222);
    int failed = 0;
    for (int file = 0; file < 400; ++file) {
        // The file number sets the size: file 0 has 1 script, file 39 has 40 and file 40 has 1
        // again, so ten files of each size are tried.
        const std::string image = randomFile(random, 1 + file % 40);
        const Translation inOrder = translate(image);
        failed += !inOrder.error.empty();
        // A script here has 7 to 37 words, so 1 and 5 are shorter than the shortest script and 40
        // is longer than the longest.
        for (std::size_t chunk : {1, 5, 40}) {
            const Translation sideBySide = translateWith(image, 4, chunk);
            ASSERT_EQ(sideBySide.error, inOrder.error) << "file " << file << ", stretches of " << chunk;
            ASSERT_EQ(sideBySide.text, inOrder.text) << "file " << file << ", stretches of " << chunk;
        }
    }
    // The table must hold both kinds, or it shows little.
    EXPECT_GT(failed, 40);
    // Together the two bounds ask that more than a tenth of the 400 files fail and more than a
    // tenth succeed.
    EXPECT_LT(failed, 360);
}

TEST(Parallel, TextLimitStopsAtTheSamePlace) {
    CobBuilder b = unit({});
    for (int s = 0; s < 200; ++s) b.script("Script", {op::Show, 1, 0, op::WaitForMove, 0, 0, 7, 7, 7, op::Hide, 2, 0});
    const std::string image = b.build();
    const Translation whole = translate(image);
    // The unlimited run has to succeed, because half of its text length is used as a limit below.
    ASSERT_EQ(whole.error, "");
    // The braces make 600 a std::size_t like the other value, since a braced list in a for loop
    // needs one common type.
    for (std::size_t limit : {std::size_t{600}, whole.text.size() / 2}) {
        const Translation inOrder = translateWith(image, 1, ClsCob::DefaultChunkWords, limit);
        const Translation sideBySide = translateWith(image, 3, 8, limit);
        // Without this check two runs that both finished under the limit would also compare equal,
        // and the test would say nothing about stopping.
        EXPECT_NE(inOrder.error, "");
        EXPECT_EQ(sideBySide.error, inOrder.error);
        EXPECT_EQ(sideBySide.text, inOrder.text);
    }
}

} // namespace
} // namespace quillmar::test

namespace quillmar::test {
namespace {

TEST(Parallel, SinkGetsTheSameTextSideBySide) {
    // Enough text for several pieces, then a failing script.
    CobBuilder b = unit({});
    // The piece number runs through 0, 1 and 2, the three pieces that unit() declares. At 9 words
    // a script this makes 360000 words, cut into stretches of 1000 below.
    for (int s = 0; s < 40000; ++s) b.script("Script", {op::Show, s % 3, 0, 7, 1, op::Less, op::IfNot, 3, 0});
    b.script("Broken", {op::Sleep});
    const std::string image = b.build();
    const Translation inOrder = translate(image);
    ASSERT_NE(inOrder.error, "");

    ClsCob cob;
    cob.setParallelism(4, 1000);
    std::string handedOver;
    int pieces = 0;
    cob.setTextSink([&](std::string_view piece) {
        // The piece is a view, so its characters are copied here, before the callback returns.
        handedOver += piece;
        ++pieces;
    });
    EXPECT_THROW(cob.LoadCobImage(image), CobError);
    EXPECT_GE(pieces, 2);
    // What the sink had not been given when the error came is still in TxtStr. Joined in this
    // order the two parts must equal the text of the run without a sink.
    EXPECT_EQ(handedOver + cob.TxtStr, inOrder.text);
}

} // namespace
} // namespace quillmar::test
