#include "quillmar/Settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillmar {
namespace {

TEST(Settings, AssignmentsSetOneKeyOrSayWhatIsWrong) {
    struct Case {
        const char* assignment;
        const char* error; // empty when the assignment is good
        SettingValues expected;
    };
    // Built one key at a time, so the comparison also fails when an assignment sets a key other
    // than its own.
    SettingValues linear;
    linear.linear = 65536;
    SettingValues circle;
    circle.circle = 2147483647;
    SettingValues nearest;
    nearest.rounding = Rounding::Nearest;
    SettingValues flat;
    flat.logic = Logic::Flat;
    SettingValues perScript;
    perScript.tail = Tail::PerScript;
    // Blanks around the key and the value are dropped, but case counts in both. The text is split
    // at the first '=', so "tail=sound=1" has the value "sound=1". Numbers run from 1 to
    // 2147483647, and one more is refused rather than wrapped.
    const Case cases[] = {
        {"linear=65536", "", linear},
        {" linear\t=  65536 ", "", linear},
        {"circle=2147483647", "", circle},
        {"rounding=nearest", "", nearest},
        {"logic=flat", "", flat},
        {"tail=per-script", "", perScript},
        {"linear=0", "'0' is not a value of 'linear': expected a positive whole number", {}},
        {"linear=-5", "'-5' is not a value of 'linear': expected a positive whole number", {}},
        {"circle=2147483648", "'2147483648' is not a value of 'circle': expected a positive whole number", {}},
        {"linear=1.5", "'1.5' is not a value of 'linear': expected a positive whole number", {}},
        {"linear=0x10", "'0x10' is not a value of 'linear': expected a positive whole number", {}},
        {"linear=", "'' is not a value of 'linear': expected a positive whole number", {}},
        {"rounding=Nearest", "'Nearest' is not a value of 'rounding': expected truncate or nearest", {}},
        {"logic=level", "'level' is not a value of 'logic': expected levels or flat", {}},
        {"tail=code_block", "'code_block' is not a value of 'tail': expected sound, code-block or per-script", {}},
        {"Linear=1", "unknown setting 'Linear': expected linear, circle, rounding, logic or tail", {}},
        {"=1", "unknown setting '': expected linear, circle, rounding, logic or tail", {}},
        {"linear", "expected KEY=VALUE, found 'linear'", {}},
        {"tail=sound=1", "'sound=1' is not a value of 'tail': expected sound, code-block or per-script", {}},
    };
    for (const Case& c : cases) {
        SettingValues values;
        const std::optional<std::string> error = values.setAssignment(c.assignment);
        // Success is an empty optional; value_or turns it into the empty text that good cases
        // carry.
        EXPECT_EQ(error.value_or(""), c.error) << c.assignment;
        EXPECT_EQ(values, c.expected) << c.assignment << ": a failed assignment leaves the values as they were";
    }
}

TEST(Settings, EachLayerGivesWayKeyByKeyToTheOneAboveIt) {
    SettingValues pragmas, user, project;
    // A returned value is an error text, so ASSERT_FALSE means that the assignment was accepted.
    ASSERT_FALSE(pragmas.setAssignment("linear=65536"));
    ASSERT_FALSE(user.setAssignment("linear=81920"));
    ASSERT_FALSE(user.setAssignment("circle=65535"));
    ASSERT_FALSE(project.setAssignment("circle=1"));
    ASSERT_FALSE(project.setAssignment("tail=code-block"));

    const Settings merged = pragmas.over(user.over(project)).resolved();
    EXPECT_EQ(merged, (Settings{65536, 65535, Rounding::Truncate, Logic::Levels, Tail::CodeBlock}));
    EXPECT_TRUE(SettingValues{}.empty());
    EXPECT_FALSE(project.empty());
    EXPECT_EQ(SettingValues{}.over(project), project);
    EXPECT_EQ(SettingValues{}.resolved(), Settings{});
    // resolved can be given other base values, which then stand in for the built-in defaults where
    // a key is unset.
    EXPECT_EQ(SettingValues{}.resolved({1, 2, Rounding::Nearest, Logic::Flat, Tail::PerScript}),
              (Settings{1, 2, Rounding::Nearest, Logic::Flat, Tail::PerScript}));
}

TEST(Settings, PragmaLinesSayWhatDiffersFromTheDefaultsInKeyOrder) {
    EXPECT_EQ(pragmaLines(Settings{}), "");
    // Just circle is written, because the other four values equal the defaults. Lines end in CR
    // LF.
    EXPECT_EQ(pragmaLines(Settings{163840, 65535, Rounding::Truncate, Logic::Levels, Tail::Sound}),
              "#pragma quillmar circle=65535\r\n");
    EXPECT_EQ(pragmaLines(Settings{81920, 65535, Rounding::Nearest, Logic::Flat, Tail::CodeBlock}),
              "#pragma quillmar linear=81920\r\n#pragma quillmar circle=65535\r\n"
              "#pragma quillmar rounding=nearest\r\n#pragma quillmar logic=flat\r\n"
              "#pragma quillmar tail=code-block\r\n");

    // What a pragma line says reads back as the same setting.
    const Settings odd{65536, 65520, Rounding::Truncate, Logic::Levels, Tail::PerScript};
    SettingValues back;
    const std::string lines = pragmaLines(odd);
    // Walks the text line by line; a trailing CR LF on the last line is what lets the search
    // succeed each time and the loop end exactly at the size.
    for (std::size_t at = 0; at < lines.size();) {
        const std::size_t end = lines.find("\r\n", at);
        ASSERT_FALSE(back.setAssignment(std::string_view(lines).substr(at, end - at).substr(17)));
        at = end + 2;
    }
    // rounding and logic have no line, as they are defaults; resolved has to put them back for the
    // two to be equal.
    EXPECT_EQ(back.resolved(), odd);
}

} // namespace
} // namespace quillmar
