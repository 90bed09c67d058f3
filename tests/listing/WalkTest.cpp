// The walk over a script's words: the skip count, the guards, the closing
// brace, and the state that carries from one script to the next.
#include "TranslateHelpers.h"

#include "quillmar/ClsCob.h"

#include <gtest/gtest.h>

namespace quillmar::test {
namespace {

// The body lines of each script, headings and empty lines included.
std::vector<std::string> scriptLines(const CobBuilder& b) {
    const Translation t = translate(b);
    EXPECT_EQ(t.error, "");
    const auto all = lines(t.text);
    return {all.begin() + 2, all.end()};
}

const Words MoveFirst = words({push(0), push(MoveUnit), {op::Move, 0, 0}});

TEST(Walk, AfterASkipOfTwoUnknownWordsAreVisitedAtEveryThird) {
    // The SHOW falls between visited words and is passed over.
    EXPECT_EQ(scriptLines(unit({{"Create", words({MoveFirst, {7, 7, 7, 7, op::Show, 1, 7}})}})),
              (std::vector<std::string>{"Create()", "\t{", "\tMOVE base TO x-axis <1.00> SPEED <0.00>;", "\t}", ""}));
    // A 0 resets the skip, so the SHOW after it is visited.
    EXPECT_EQ(scriptLines(unit({{"Create", words({MoveFirst, {7, 7, 7, 0, op::Show, 1, 7}})}})),
              (std::vector<std::string>{"Create()", "\t{", "\tMOVE base TO x-axis <1.00> SPEED <0.00>;",
                                        "\tSHOW turret;", "\t}", ""}));
}

TEST(Walk, SkipPastTheLastWordLeavesNoClosingBrace) {
    EXPECT_EQ(scriptLines(unit({{"Create", MoveFirst}})),
              (std::vector<std::string>{"Create()", "\t{", "\tMOVE base TO x-axis <1.00> SPEED <0.00>;", ""}));
    // The Buil word passes over 37 words, here beyond the end.
    EXPECT_EQ(scriptLines(unit({{"Create", {op::Build, op::Show, 0}}})),
              (std::vector<std::string>{"Create()", "\t{", ""}));
}

TEST(Walk, SkipCountCarriesIntoTheNextScript) {
    // WAIT-FOR-MOVE leaves a skip of 2: the next script visits 0, 3 and 6.
    EXPECT_EQ(scriptLines(unit({{"A", {op::WaitForMove, 1, 2}}, {"B", {7, op::Show, 1, 7, op::Hide, 2, 7}}})),
              (std::vector<std::string>{"A()", "\t{", "\tWAIT-FOR-MOVE", "", "B()", "\t{", "\t}", ""}));
}

TEST(Walk, GuardedLastWordWritesNothingAndKeepsTheSkip) {
    // SHOW and CALL-SCRIPT as last words: no line, a closing brace, and the
    // skip of 2 still applies in the next script (visiting 0 and 3).
    for (std::int32_t guarded : {op::Show, op::Hide, op::Cache, op::DontCache, op::DontShade, op::CallScript}) {
        EXPECT_EQ(scriptLines(unit({{"A", {op::WaitForMove, 1, 2, guarded}}, {"B", {7, op::Hide, 1, 7}}})),
                  (std::vector<std::string>{"A()", "\t{", "\tWAIT-FOR-MOVE", "\t}", "", "B()", "\t{", "\t}", ""}))
            << std::hex << guarded;
    }
}

TEST(Walk, ScriptCallsNameScriptsByTableNumber) {
    EXPECT_EQ(scriptLines(unit({{"Create", {op::StartScript, 1, 99, op::CallScript, 0, 0}}, {"Activate", {0}}})),
              (std::vector<std::string>{"Create()", "\t{", "\tSTART-SCRIPT Activate();", "\tCALL-SCRIPT Create();", "",
                                        "Activate()", "\t{", "\t}", ""}));
}

TEST(Walk, PendingConditionCarriesAcrossScriptsButNotFiles) {
    const CobBuilder b = unit({{"A", {1, 2, op::Less}}, {"B", {op::IfNot, 5, 0}}});
    const auto all = scriptLines(b);
    EXPECT_EQ(all.at(6), "\tIF NOT 1 < 2, JUMP TO <5>;");

    ClsCob cob; // the same object, a new file: the condition starts empty
    cob.LoadCobImage(b.build());
    cob.LoadCobImage(unit({{"B", {op::IfNot, 5, 0}}}).build());
    EXPECT_NE(cob.TxtStr.find("IF NOT True, JUMP TO <5>;"), std::string::npos);
}

} // namespace
} // namespace quillmar::test
