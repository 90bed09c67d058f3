// Every error and warning the compiler gives, with its line and column, and
// what a file with errors gives back.
#include "CompileHelpers.h"

#include <gtest/gtest.h>

namespace quillmar::test {
namespace {

// One source and the complete list of messages expected for it. The name becomes part of the
// test's name, so it has to be unique within its suite and made of letters, digits and
// underscores.
struct Case {
    const char* name;
    const char* source;
    std::vector<std::string> messages;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case. It
// prints the source text of a failing case, where the default would dump the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.source; }

class Diagnostics : public testing::TestWithParam<Case> {};

// Runs once for each case of the two suites below, errors and warnings alike. What it expects of
// the result follows from the diagnostics themselves, so a case does not have to say whether
// compilation succeeds.
TEST_P(Diagnostics, NameTheLineAndColumn) {
    // Served to every case, though just the include cases read them. self.h includes itself, while
    // a.h and b.h include each other. self.h declares its piece before the repeated include, so
    // that the include is the only error reported.
    const std::map<std::string, std::string> files = {
        {"self.h", "piece q;\n#include \"self.h\"\n"},
        {"a.h", "#include \"b.h\"\n"},
        {"b.h", "#include \"a.h\"\n"},
    };
    const Compiled c = compile(GetParam().source, files);
    // Compares the whole list in order: a missing message, an extra follow-up error or a changed
    // order fails the case.
    EXPECT_EQ(c.messages(), GetParam().messages) << GetParam().source;
    // Warnings do not count here: a unit that has only warnings must still compile.
    const bool errors = c.diagnostics.errorCount() > 0;
    EXPECT_EQ(c.result.ok, !errors);
    if (errors) {
        // A failed compilation must not hand out a partly built image that a caller could write to
        // disk.
        EXPECT_TRUE(c.result.image.empty());
    }
}

// messages() drops the file name, so 2:10 in include_itself is a line of self.h, where the
// repeated include stands. Number cases sit just past the limits: 2147483648, -2147483649, and
// [13107.2], which at the default scale of 163840 is also 2147483648. -0x80000000 fails because
// the hex word already reads as the lowest number, whose negation does not fit. After a missing
// ';' the parser skips the statement it stopped at: the unknown piece in "show q" goes unreported,
// but the next line is checked. "No script" concerns the whole unit, stands at 1:1 and comes last.
INSTANTIATE_TEST_SUITE_P(
    Errors, Diagnostics,
    testing::Values(
        Case{"unknown_piece", "piece p;\nGo() { show q; }\n", {"2:13: error: unknown piece 'q'"}},
        Case{"unknown_script", "piece p;\nGo() { start-script Run(); }\n", {"2:21: error: unknown script 'Run'"}},
        Case{"unknown_variable", "piece p;\nGo() {\n  x = 1;\n}\n", {"3:3: error: unknown variable 'x'"}},
        Case{"unknown_value", "piece p;\nGo() { sleep y + 1; }\n", {"2:14: error: unknown variable or piece 'y'"}},
        Case{"unknown_unit_value",
             "piece p;\nGo() { sleep get FOO; }\n",
             {"2:18: error: unknown unit value 'FOO'; is a header's #include or a -D definition missing?"}},
        Case{"piece_twice", "piece p, q;\npiece P;\nGo() {}\n", {"2:7: error: 'P' is already declared as a piece"}},
        Case{"static_twice",
             "piece p;\nstatic-var s, S;\nGo() {}\n",
             {"2:15: error: 'S' is already declared as a static variable"}},
        Case{"static_named_like_piece",
             "piece p;\nstatic-var p;\nGo() {}\n",
             {"2:12: error: 'p' is already declared as a piece"}},
        Case{"script_twice", "piece p;\nGo() {}\ngo() {}\n", {"3:1: error: 'go' is already declared as a script"}},
        Case{"parameter_twice", "piece p;\nGo(a, A) {}\n", {"2:7: error: 'A' is already declared in this script"}},
        Case{"local_twice", "piece p;\nGo(a) { var b, a; }\n", {"2:16: error: 'a' is already declared in this script"}},
        Case{"number_too_large",
             "piece p;\nGo() { sleep 2147483648; }\n",
             {"2:14: error: the constant is outside the 32-bit range"}},
        Case{"negative_too_large",
             "piece p;\nGo() { sleep - 2147483649; }\n",
             {"2:14: error: the constant is outside the 32-bit range"}},
        Case{"eighteen_digits_too_large",
             "piece p;\nGo() { sleep 000000002147483648; }\n",
             {"2:14: error: the constant is outside the 32-bit range"}},
        Case{"nineteen_digits_too_large",
             "piece p;\nGo() { sleep -9999999999999999999; }\n",
             {"2:14: error: the constant is outside the 32-bit range"}},
        Case{"bracket_too_large",
             "piece p;\nGo() { sleep [13107.2]; }\n",
             {"2:14: error: the constant is outside the 32-bit range"}},
        Case{"expression_in_brackets", "piece p;\nGo() { sleep [1 + 2]; }\n", {"2:17: error: expected ']', found '+'"}},
        Case{"five_get_parameters",
             "piece p;\nGo() { sleep get HEALTH(1, 2, 3, 4, 5); }\n",
             {"2:37: error: get takes at most four parameters"}},
        Case{"unterminated_comment",
             "piece p;\nGo() {}\n  /* no end\n\n",
             {"3:3: error: unterminated comment: '/*' has no '*/'"}},
        Case{"unterminated_string",
             "piece p;\nGo() { play-sound(\"boom, 1); }\n",
             {"2:6: error: unterminated block: '{' has no matching '}'",
              "2:19: error: unterminated string: '\"' has no closing '\"'",
              "3:1: error: expected ',', found the end of the file"}},
        Case{"unterminated_block",
             "piece p;\nGo() {\n  if (1) {\n    sleep 1;\n}\n",
             {"2:6: error: unterminated block: '{' has no matching '}'"}},
        Case{"unterminated_if",
             "piece p;\n#ifdef X\nGo() {}\n",
             {"2:1: error: unterminated #if: no #endif before the end of the file",
              "1:1: error: the unit defines no script"}},
        Case{"include_not_found",
             "#include \"nope.h\"\npiece p;\nGo() {}\n",
             {"1:10: error: cannot find include file 'nope.h'"}},
        Case{"include_itself", "#include \"self.h\"\nGo() {}\n", {"2:10: error: 'self.h' includes itself"}},
        Case{"include_cycle",
             "#include \"a.h\"\npiece p;\nGo() {}\n",
             {"1:10: error: 'a.h' is included in a cycle: main.bos -> a.h -> b.h -> a.h"}},
        Case{"macro_expands_itself",
             "#define LOOP (LOOP + 1)\npiece p;\nGo() { sleep LOOP; }\n",
             {"3:14: error: macro 'LOOP' expands to itself; it is left unexpanded there",
              "3:14: error: unknown variable or piece 'LOOP'; is a header's #include or a -D definition missing?"}},
        Case{"macros_expand_each_other",
             "#define A B\n#define B(x) A(x)\npiece p;\nGo() { sleep A(1); }\n",
             {"4:14: error: macro 'B' expands to itself; it is left unexpanded there",
              "4:14: error: unknown variable or piece 'B'; is a header's #include or a -D definition missing?",
              "4:14: error: expected ';', found '('"}},
        Case{"macro_argument_count",
             "#define F(a, b) a\npiece p;\nGo() { sleep F(1); }\n",
             {"3:14: error: macro 'F' takes 2 arguments, given 1", "3:18: error: expected a value, found ';'"}},
        Case{"no_script", "piece p;\n", {"1:1: error: the unit defines no script"}},
        Case{"missing_semicolon_recovers",
             "piece p;\nGo() {\n  sleep 1\n  show q;\n  x = 2;\n}\n",
             {"4:3: error: expected ';', found 'show'", "5:3: error: unknown variable 'x'"}},
        Case{"bad_axis",
             "piece p;\nGo() { turn p to w-axis 1 now; }\n",
             {"2:18: error: expected x-axis, y-axis or z-axis, found 'w'"}},
        Case{"unknown_directive",
             "#frobnicate once\npiece p;\nGo() {}\n",
             {"1:2: error: unknown directive '#frobnicate'"}},
        Case{"stray_else", "#else\npiece p;\nGo() {}\n", {"1:1: error: #else without #if"}},
        Case{"if_division_by_zero", "#if 1 / 0\n#endif\npiece p;\nGo() {}\n", {"1:7: error: division by zero in #if"}},
        // The dialect's own errors.
        Case{
            "break_outside_while", "piece p;\nGo() { if (1) break; }\n", {"2:15: error: 'break' outside a while loop"}},
        Case{"hex_too_long",
             "piece p;\nGo() { sleep 0x123456789; }\n",
             {"2:14: error: bad hexadecimal number '0x123456789': expected 1 to 8 digits 0-9, a-f after 0x"}},
        Case{"hex_negated_beyond_range",
             "piece p;\nGo() { sleep -0x80000000; }\n",
             {"2:14: error: the constant is outside the 32-bit range"}},
        Case{"hex_bad_digit",
             "piece p;\nGo() { sleep 0x1G; }\n",
             {"2:14: error: bad hexadecimal number '0x1G': expected 1 to 8 digits 0-9, a-f after 0x"}},
        Case{"hex_in_brackets",
             "piece p;\nGo() { sleep [0x10]; }\n",
             {"2:15: error: expected a decimal number inside [ ], found '0x10'"}},
        Case{"increment_piece", "piece p;\nGo() { ++p; }\n", {"2:10: error: cannot assign to piece 'p'"}},
        Case{"reserved_word_as_name",
             "piece p;\nstatic-var True;\nGo() {}\n",
             {"2:12: error: expected a static variable name, found 'True'"}},
        // Close names are offered; an unknown name in capitals is likely a
        // macro whose header is missing.
        Case{"did_you_mean_local",
             "piece p;\nGo(speedy) { sleep speedi; }\n",
             {"2:20: error: unknown variable or piece 'speedi'; did you mean 'speedy'?"}},
        Case{"did_you_mean_piece",
             "piece turret;\nGo() { show turet; }\n",
             {"2:13: error: unknown piece 'turet'; did you mean 'turret'?"}},
        Case{"did_you_mean_static",
             "piece p;\nstatic-var isAiming;\nGo() { isaimng = 1; }\n",
             {"3:8: error: unknown variable 'isaimng'; did you mean 'isAiming'?"}},
        Case{"did_you_mean_script",
             "piece p;\nGo() { start-script RestorAfterDelay(); }\nRestoreAfterDelay() {}\n",
             {"2:21: error: unknown script 'RestorAfterDelay'; did you mean 'RestoreAfterDelay'?"}},
        Case{"did_you_mean_unit_value",
             "piece p;\nGo() { sleep get HEALHT; }\n",
             {"2:18: error: unknown unit value 'HEALHT'; did you mean 'HEALTH'?"}},
        Case{"missing_header",
             "piece p;\nGo() { signal SIG_AIM; }\n",
             {"2:15: error: unknown variable or piece 'SIG_AIM'; is a header's #include or a -D definition missing?"}},
        Case{"missing_statement_macro",
             "piece p;\nGo() { SMOKE_IT(p); }\n",
             {"2:16: error: expected '=' after 'SMOKE_IT', found '('; is a header's #include or a -D definition "
              "missing?"}},
        Case{"misspelt_statement_word",
             "piece p;\nGo() { sleeep 100; }\n",
             {"2:15: error: expected '=' after 'sleeep', found '100'; did you mean 'sleep'?"}},
        // Settings: before the first declaration, known, and one value each.
        Case{"pragma_after_declaration",
             "piece p;\n  #pragma quillmar tail=per-script\nGo() {}\n",
             {"2:3: error: '#pragma quillmar' after the unit's first declaration: settings go before any piece, "
              "static-var or script"}},
        Case{"pragma_unknown_key",
             "#pragma quillmar tails=sound\npiece p;\nGo() {}\n",
             {"1:1: error: unknown setting 'tails': expected linear, circle, rounding, logic or tail"}},
        Case{"pragma_unknown_value",
             "#pragma quillmar linear=0\npiece p;\nGo() {}\n",
             {"1:1: error: '0' is not a value of 'linear': expected a positive whole number"}},
        Case{"pragma_without_value",
             "#pragma quillmar\npiece p;\nGo() {}\n",
             {"1:1: error: expected KEY=VALUE, found ''"}},
        Case{"pragma_twice",
             "#pragma quillmar logic=flat\n#pragma quillmar logic = levels\npiece p;\nGo() {}\n",
             {"2:1: error: the setting 'logic' is given twice with different values"}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The argument count is compared with the script's own parameters even if it is defined after the
// call, as in later_call_argument_count. Passing fewer gives no message. A fraction loses its
// decimals toward zero, so -1.5 becomes -1 and .5 becomes 0; the column is that of the digits,
// after the minus sign. In var_in_if the loop body without braces counts like one with them, but
// the bare block around `e` does not, since it belongs to no if or while.
INSTANTIATE_TEST_SUITE_P(
    Warnings, Diagnostics,
    testing::Values(
        // Fewer arguments than parameters are usual; more are lost.
        Case{"call_argument_count",
             "piece p;\nGo(a, b) { call-script Go(1); call-script Go(1, 2, 3); }\n",
             {"2:43: warning: 'Go' is called with 3 arguments but has 2 parameters"}},
        Case{"later_call_argument_count",
             "piece p;\nGo() { start-script Run(); start-script Run(1, 2); }\nRun(x) {}\n",
             {"2:41: warning: 'Run' is called with 2 arguments but has 1 parameter"}},
        Case{"fraction_outside_brackets",
             "piece p;\nGo() { sleep -1.5; sleep .5; }\n",
             {"2:15: warning: the fraction '1.5' is read as its whole part, -1: write [ ] for a distance, < > for an "
              "angle",
              "2:26: warning: the fraction '.5' is read as its whole part, 0: write [ ] for a distance, < > for an "
              "angle"}},
        Case{"var_in_if",
             "piece p;\nGo() {\n  if (1) { var c; }\n  while (0) var d;\n  { var e; }\n}\n",
             {"3:12: warning: 'var' inside an if or while body: the variable holds to the end of the script",
              "4:13: warning: 'var' inside an if or while body: the variable holds to the end of the script"}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(Diagnostics, IncludedFilesSayWhereFrom) {
    const std::map<std::string, std::string> files = {{"inc/outer.h", "\n#include \"inner.h\"\n"},
                                                      {"inc/inner.h", "piece p;\nGo() { show nothing; }\n"}};
    const Compiled c = compile("// top\n#include \"inc/outer.h\"\n", files);
    // Exactly one diagnostic must exist before it is indexed; the missing piece must not cause
    // follow-up errors.
    ASSERT_EQ(c.diagnostics.items.size(), 1u);
    // The chain goes from the nearest includer outward, ending at main.bos. The source line shown
    // is the one from inner.h, with the caret after 12 spaces for column 13.
    EXPECT_EQ(c.diagnostics.items[0].render(), "in file included from inc/outer.h:2:\n"
                                               "in file included from main.bos:2:\n"
                                               "inc/inner.h:2:13: error: unknown piece 'nothing'\n"
                                               "Go() { show nothing; }\n"
                                               "            ^\n");
}

TEST(Diagnostics, StopAfterTheErrorLimit) {
    std::string source = "piece p;\nGo() {\n";
    for (int i = 0; i < 30; ++i) source += "  show q" + std::to_string(i) + ";\n";
    source += "}\n";
    CompileOptions options;
    // Far below the 30 errors in the source, so the limit is surely reached.
    options.errorLimit = 5;
    const Compiled c = compile(source, {}, options);
    // Five errors and the closing message. The size is asserted because the next lines index the
    // list.
    ASSERT_EQ(c.messages().size(), 6u);
    EXPECT_EQ(c.messages()[4], "7:8: error: unknown piece 'q4'");
    EXPECT_EQ(c.messages()[5], "8:8: error: too many errors; stopping after 5");
    // Without a limit of its own the compiler stops after 20 errors; the closing message counts as
    // an error too, which makes 21.
    EXPECT_EQ(compile(source).diagnostics.errorCount(), 21u); // 20 and the last line
}

TEST(Diagnostics, LateErrorsStandInSourceOrder) {
    // Three problems on one line that need not be found in this order. A script may be called
    // before it is defined, so an unknown one is certain only once the whole file is read, while
    // the fraction can be noticed as soon as it is met.
    const Compiled c = compile("Go() { show later; sleep 1.5; start-script Nope(); }\npiece p;\n");
    // Sorted by position, at columns 13, 26 and 44, with the warning between the two errors.
    // Without sorting, what is found late would stand after everything else.
    EXPECT_EQ(c.messages(), (std::vector<std::string>{
                                "1:13: error: unknown piece 'later'",
                                "1:26: warning: the fraction '1.5' is read as its whole part, 1: write [ ] for a "
                                "distance, < > for an angle",
                                "1:44: error: unknown script 'Nope'"}));
}

// Every kind of operand counts the same depth, whichever way the parser
// reads it: `a = ((...(LEAF)...));` compiles with `deepest` parentheses and
// one more is too deep, reported at the innermost one it stops at.
TEST(Diagnostics, EveryOperandCountsItsDepth) {
    // deepest is the number of parentheses around text that still compiles, and tooDeep is the
    // message for one more.
    struct Leaf {
        const char* text;
        int deepest;
        const char* tooDeep;
    };
    // The limit is the same for all of them; leaves that nest by themselves leave room for one
    // parenthesis less. Plain ones allow 254. "(7)", "!a" and the two calls with arguments allow
    // 253, because what is inside them takes one more level. "get ACTIVATION" has no arguments and
    // so counts as plain.
    const Leaf leaves[] = {
        {"5", 254, "3:261: error: expression nested too deeply"},
        {"a", 254, "3:261: error: expression nested too deeply"},
        {"0x10", 254, "3:261: error: expression nested too deeply"},
        {"2.0", 254, "3:261: error: expression nested too deeply"},
        {"-5", 254, "3:261: error: expression nested too deeply"},
        {"[1]", 254, "3:261: error: expression nested too deeply"},
        {"get ACTIVATION", 254, "3:261: error: expression nested too deeply"},
        {"get ATAN(a, 2)", 253, "3:269: error: expression nested too deeply"},
        {"rand(1, 2)", 253, "3:265: error: expression nested too deeply"},
        {"(7)", 253, "3:261: error: expression nested too deeply"},
        {"!a", 253, "3:261: error: expression nested too deeply"},
    };
    const auto source = [](const Leaf& leaf, int depth) {
        return "Go(a)\n{\n\ta = " + std::string(static_cast<std::size_t>(depth), '(') + leaf.text +
               std::string(static_cast<std::size_t>(depth), ')') + ";\n}\n";
    };
    for (const Leaf& leaf : leaves) {
        // Together with the next check this fixes the limit from both sides: the deepest form
        // gives no error, and one more level gives exactly one.
        EXPECT_EQ(compile(source(leaf, leaf.deepest)).diagnostics.errorCount(), 0u) << leaf.text;
        // A single message is expected: the parser must not add an error for each of the
        // parentheses it leaves open.
        EXPECT_EQ(compile(source(leaf, leaf.deepest + 1)).messages(), (std::vector<std::string>{leaf.tooDeep}))
            << leaf.text;
    }
}

// Each script has its own locals, found whatever their case and however
// many a script before had; pieces and the script's own names stay apart.
TEST(Diagnostics, LocalsBelongToTheirScript) {
    // Declares 80 locals, x0 to x79, so that the script after it starts with a long list to
    // forget.
    std::string big = "Big() {\n  var x0";
    for (int i = 1; i < 80; ++i) big += ", x" + std::to_string(i);
    // Uses the first, a middle and the last local, so that a lookup losing some of them in a long
    // list would add errors here.
    big += ";\n  x79 = x0 + x40;\n}\n";
    const Compiled c = compile("piece base;\n" + big +
                               "Small(a) {\n  var longer_name;\n  longer_name = a;\n  x0 = 1;\n"
                               "  LONGER_NAME = x79;\n  var x0;\n  x0 = longer_name;\n}\n"
                               "Third(b) {\n  var base, B, Small;\n  Small = b;\n}\n");
    EXPECT_EQ(c.messages(), (std::vector<std::string>{"9:3: error: unknown variable 'x0'",
                                                      "10:17: error: unknown variable or piece 'x79'",
                                                      "15:7: error: 'base' is already declared as a piece",
                                                      "15:13: error: 'B' is already declared in this script"}));
}

} // namespace
} // namespace quillmar::test
