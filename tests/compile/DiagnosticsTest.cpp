// Every error and warning the compiler gives, with its line and column, and
// what a file with errors gives back.
#include "CompileHelpers.h"

#include <gtest/gtest.h>

namespace quillmar::test {
namespace {

struct Case {
    const char* name;
    const char* source;
    std::vector<std::string> messages;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.source; }

class Diagnostics : public testing::TestWithParam<Case> {};

TEST_P(Diagnostics, NameTheLineAndColumn) {
    const std::map<std::string, std::string> files = {
        {"self.h", "piece q;\n#include \"self.h\"\n"},
        {"a.h", "#include \"b.h\"\n"},
        {"b.h", "#include \"a.h\"\n"},
    };
    const Compiled c = compile(GetParam().source, files);
    EXPECT_EQ(c.messages(), GetParam().messages) << GetParam().source;
    const bool errors = c.diagnostics.errorCount() > 0;
    EXPECT_EQ(c.result.ok, !errors);
    if (errors) {
        EXPECT_TRUE(c.result.image.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Errors, Diagnostics,
    testing::Values(
        Case{"unknown_piece", "piece p;\nGo() { show q; }\n", {"2:13: error: unknown piece 'q'"}},
        Case{"unknown_script", "piece p;\nGo() { start-script Run(); }\n", {"2:21: error: unknown script 'Run'"}},
        Case{"unknown_variable", "piece p;\nGo() {\n  x = 1;\n}\n", {"3:3: error: unknown variable 'x'"}},
        Case{"unknown_value", "piece p;\nGo() { sleep y + 1; }\n", {"2:14: error: unknown variable or piece 'y'"}},
        Case{"unknown_unit_value", "piece p;\nGo() { sleep get FOO; }\n", {"2:18: error: unknown unit value 'FOO'"}},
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
        Case{"bracket_too_large",
             "piece p;\nGo() { sleep [13107.2]; }\n",
             {"2:14: error: the constant is outside the 32-bit range"}},
        Case{"fraction_outside_brackets",
             "piece p;\nGo() { sleep 1.5; }\n",
             {"2:14: error: the fraction '1.5' needs brackets: [ ] for a distance, < > for an angle"}},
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
              "3:14: error: unknown variable or piece 'LOOP'"}},
        Case{"macros_expand_each_other",
             "#define A B\n#define B(x) A(x)\npiece p;\nGo() { sleep A(1); }\n",
             {"4:14: error: macro 'B' expands to itself; it is left unexpanded there",
              "4:14: error: unknown variable or piece 'B'", "4:14: error: expected ';', found '('"}},
        Case{"macro_argument_count",
             "#define F(a, b) a\npiece p;\nGo() { sleep F(1); }\n",
             {"3:14: error: macro 'F' takes 2 arguments, given 1", "3:18: error: expected a value, found ';'"}},
        Case{"no_piece", "Go() {}\n", {"1:1: error: the unit declares no piece"}},
        Case{"no_script", "piece p;\n", {"1:1: error: the unit defines no script"}},
        Case{"missing_semicolon_recovers",
             "piece p;\nGo() {\n  sleep 1\n  show q;\n  x = 2;\n}\n",
             {"4:3: error: expected ';', found 'show'", "5:3: error: unknown variable 'x'"}},
        Case{"bad_axis",
             "piece p;\nGo() { turn p to w-axis 1 now; }\n",
             {"2:18: error: expected x-axis, y-axis or z-axis, found 'w'"}},
        Case{"unknown_directive", "#frobnicate once\npiece p;\nGo() {}\n", {"1:2: error: unknown directive '#frobnicate'"}},
        Case{"stray_else", "#else\npiece p;\nGo() {}\n", {"1:1: error: #else without #if"}},
        Case{"if_division_by_zero", "#if 1 / 0\n#endif\npiece p;\nGo() {}\n", {"1:7: error: division by zero in #if"}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Warnings, Diagnostics,
    testing::Values(
        Case{"call_argument_count",
             "piece p;\nGo(a, b) { call-script Go(1); }\n",
             {"2:24: warning: 'Go' is called with 1 argument but has 2 parameters"}},
        Case{"later_call_argument_count",
             "piece p;\nGo() { start-script Run(); }\nRun(x) {}\n",
             {"2:21: warning: 'Run' is called with 0 arguments but has 1 parameter"}},
        Case{"var_in_if",
             "piece p;\nGo() {\n  if (1) { var c; }\n  while (0) var d;\n  { var e; }\n}\n",
             {"3:12: warning: 'var' inside an if or while body: the variable holds to the end of the script",
              "4:13: warning: 'var' inside an if or while body: the variable holds to the end of the script"}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(Diagnostics, IncludedFilesSayWhereFrom) {
    const std::map<std::string, std::string> files = {{"inc/outer.h", "\n#include \"inner.h\"\n"},
                                                      {"inc/inner.h", "piece p;\nGo() { show nothing; }\n"}};
    const Compiled c = compile("// top\n#include \"inc/outer.h\"\n", files);
    ASSERT_EQ(c.diagnostics.items.size(), 1u);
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
    options.errorLimit = 5;
    const Compiled c = compile(source, {}, options);
    ASSERT_EQ(c.messages().size(), 6u);
    EXPECT_EQ(c.messages()[4], "7:8: error: unknown piece 'q4'");
    EXPECT_EQ(c.messages()[5], "8:8: error: too many errors; stopping after 5");
    EXPECT_EQ(compile(source).diagnostics.errorCount(), 21u); // 20 and the last line
}

TEST(Diagnostics, MacrosThatDoubleAtEachLevelStop) {
    std::string source = "#define M0 x\n";
    for (int i = 1; i <= 40; ++i)
        source += "#define M" + std::to_string(i) + " M" + std::to_string(i - 1) + " M" + std::to_string(i - 1) + "\n";
    source += "piece p;\nGo() { sleep M40; }\n";
    EXPECT_EQ(compile(source).messages(),
              (std::vector<std::string>{"43:14: error: unknown variable or piece 'x'",
                                        "43:14: error: expected ';', found 'x'",
                                        "43:14: error: macro expansion too large: it is stopped here"}));
}

TEST(Diagnostics, LateErrorsStandInSourceOrder) {
    const Compiled c = compile("Go() { show later; sleep 1.5; start-script Nope(); }\npiece p;\n");
    EXPECT_EQ(c.messages(), (std::vector<std::string>{
                                "1:13: error: unknown piece 'later'",
                                "1:26: error: the fraction '1.5' needs brackets: [ ] for a distance, < > for an angle",
                                "1:44: error: unknown script 'Nope'"}));
}

} // namespace
} // namespace quillmar::test
