#include "CobBuilder.h"

#include "quillmar/Pipeline.h"

#include <gtest/gtest.h>

#include <string>

using namespace quillmar;
using namespace quillmar::test;

namespace {

struct Translated {
    TranslateOutcome outcome;
    std::string text;
    DiagnosticList diagnostics;
};

Translated translateWith(Mode mode, std::string_view input, std::size_t textLimit = DefaultTextLimit) {
    Translated r;
    TranslateRequest request;
    request.mode = mode;
    request.input = input;
    request.textLimit = textLimit;
    // The text arrives in pieces, so they are appended in order; a mode that delivers none leaves
    // the text empty, which the failure tests rely on.
    r.outcome = translate(
        request, [&](std::string_view piece) { r.text += piece; }, r.diagnostics);
    return r;
}

std::string smallUnit() {
    // With their NULs the names take 7 + 3 + 5 + 7 = 22 bytes, the count the truncation test cuts
    // off, so renaming a script or piece means changing it there.
    return CobBuilder()
        .pieces({"base", "turret"})
        .script("Create", words({{op::Show, 0}, push(0), {op::Return}}))
        .script("Go", words({push(100), {op::Sleep}, push(0), {op::Return}}))
        .build();
}

// The file's names ("Create", "Go", "base", "turret", each with its NUL:
// 22 bytes) cut off by its end: every text mode reads around it and says
// so, the listing too.
TEST(Pipeline, EveryTextModeReportsWhatLiesBeyondTheEndOfTheFile) {
    std::string image = smallUnit();
    image.resize(image.size() - 22);
    for (const Mode mode : {Mode::Listing, Mode::Disassemble, Mode::Decompile}) {
        const Translated r = translateWith(mode, image);
        EXPECT_EQ(r.outcome.failure, "") << static_cast<int>(mode);
        EXPECT_FALSE(r.text.empty()) << static_cast<int>(mode);
        // Must be an ASSERT: front() on an empty list is undefined.
        ASSERT_GE(r.diagnostics.warningCount(), 1u) << static_cast<int>(mode);
        EXPECT_NE(r.diagnostics.items.front().describe().find("lies outside the file"), std::string::npos)
            << r.diagnostics.items.front().describe();
    }
}

TEST(Pipeline, EveryTextModeStopsAtTheTextLimitWithTheFilesError) {
    const std::string image = smallUnit();
    for (const Mode mode : {Mode::Listing, Mode::Disassemble, Mode::Decompile}) {
        // 16 bytes is less than any mode's text for this unit, so each must hit the limit.
        const Translated r = translateWith(mode, image, 16);
        EXPECT_NE(r.outcome.failure.find("limit of 16 bytes"), std::string::npos)
            << static_cast<int>(mode) << ": " << r.outcome.failure;
    }
}

TEST(Pipeline, ARefusedVersionIsTheListingsFailureWithNoText) {
    const std::string image =
        CobBuilder().version(5).pieces({"base"}).script("Create", words({push(0), {op::Return}})).build();
    const Translated r = translateWith(Mode::Listing, image);
    EXPECT_EQ(r.text, "");
    EXPECT_NE(r.outcome.failure.find("version 5"), std::string::npos) << r.outcome.failure;
}

TEST(Pipeline, ACompileGivesTheFileOrItsErrorsWithTheirPlaces) {
    const Translated good = translateWith(Mode::Compile, "piece base;\r\nCreate() { show base; }\r\n");
    EXPECT_EQ(good.outcome.failure, "");
    // The compiled bytes serve directly as the next input.
    const Translated back = translateWith(Mode::Decompile, good.text);
    EXPECT_EQ(back.outcome.decompiled.scripts, 1u);
    EXPECT_EQ(back.outcome.decompiled.exact, 1u);
    EXPECT_NE(back.text.find("show base;"), std::string::npos) << back.text;

    const Translated bad = translateWith(Mode::Compile, "piece base;\nCreate() { show nothing; }\n");
    EXPECT_EQ(bad.text, "");
    EXPECT_EQ(bad.outcome.failure, "1 error");
    EXPECT_TRUE(bad.outcome.failureReported);
    ASSERT_EQ(bad.diagnostics.errorCount(), 1u);
    EXPECT_EQ(bad.diagnostics.items.front().place.line, 2);
}

} // namespace
