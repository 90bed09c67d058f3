// The lexer, seen through the words its tokens compile to and the places
// its diagnostics name: reserved words in any letter case, the names that
// come close to them, and the lines a comment or a string spans.
#include "Lexer.h"
#include "CompileHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quillmar::test {
namespace {

using namespace word;

struct WordsCase {
    const char* name;
    const char* body;
    Words words;
};

TEST(Lexer, ReservedWordsInAnyCaseAndTheNamesNextToThem) {
    const WordsCase cases[] = {
        {"hyphenated, upper case", "WAIT-FOR-TURN turret AROUND Y-AXIS;", {WaitForTurn, 1, 1}},
        {"hyphenated, mixed case", "Wait-For-Move turret Along z-Axis;", {WaitForMove, 1, 2}},
        {"the logical words and the truth values",
         "b = TRUE AND NOT FALSE OR tRuE;",
         {PushConstant, 1, PushConstant, 0, LogicalNot, LogicalAnd, PushConstant, 1, LogicalOr, PopLocal, 1}},
        // Each of a reserved word's length and with the letters its slot is
        // found by (the first two and the last two: while, to, accelerate,
        // attach-unit, dont-cache), so that only the comparison tells them
        // apart; '_' is no '-'.
        {"names that come close to reserved words",
         "var whole, t0, accelXrate, attach_unit, dont_cache;\n"
         "b = whole + t0 + accelXrate + attach_unit + dont_cache;",
         {CreateLocalVar,
          CreateLocalVar,
          CreateLocalVar,
          CreateLocalVar,
          CreateLocalVar,
          PushLocal,
          2,
          PushLocal,
          3,
          Add,
          PushLocal,
          4,
          Add,
          PushLocal,
          5,
          Add,
          PushLocal,
          6,
          Add,
          PopLocal,
          1}},
        // The start of a hyphenated word that does not go on as one (the
        // last differs from wait-for-turn in its eleventh byte alone): names
        // and minus signs.
        {"the start of a hyphenated word is a name",
         "var x, wait, for, tXrn;\nb = x-b;\nb = wait-for-tXrn;",
         {CreateLocalVar,
          CreateLocalVar,
          CreateLocalVar,
          CreateLocalVar,
          PushLocal,
          2,
          PushLocal,
          1,
          Sub,
          PopLocal,
          1,
          PushLocal,
          3,
          PushLocal,
          4,
          Sub,
          PushLocal,
          5,
          Sub,
          PopLocal,
          1}},
        {"the longest hyphenated word, then a minus",
         "SET-SIGNAL-MASK 3-b;",
         {PushConstant, 3, PushLocal, 1, Sub, SetSignalMask}},
        // A reserved word's bytes first, then more: 15 bytes, as the
        // longest reserved word has, and 16, 18 and 19 (as long as "to" and
        // "get" and 16 more), which no reserved word has.
        {"names of 15 to 19 bytes that begin with reserved words",
         "var static_var_here, decelerate_here_, to_the_end_of_line, get_it_all_the_time;\n"
         "static_var_here = decelerate_here_ + to_the_end_of_line + get_it_all_the_time;",
         {CreateLocalVar, CreateLocalVar, CreateLocalVar, CreateLocalVar, PushLocal, 3, PushLocal, 4, Add, PushLocal, 5,
          Add, PopLocal, 2}},
    };
    for (const WordsCase& c : cases) EXPECT_EQ(bodyWords(c.body), c.words) << c.name;
}

TEST(Lexer, CommentsAndStringsKeepTheLinesAndColumns) {
    // CR LF and a lone CR inside a block comment each end one line; a
    // string ends at the end of its line, whatever stands before it.
    const Compiled c = compile("Go()\r\n{ /* a\r\nb\rc */ x = 1; // \r\n\tb = \"s\\\r\n\"; }");
    EXPECT_EQ(c.messages(), (std::vector<std::string>{
                                "2:1: error: unterminated block: '{' has no matching '}'",
                                "4:6: error: unknown variable 'x'",
                                "5:2: error: unknown variable 'b'",
                                "5:6: error: unterminated string: '\"' has no closing '\"'",
                                "6:1: error: unterminated string: '\"' has no closing '\"'",
                            }));
}

struct PlacesCase {
    const char* name;
    const char* source;
    std::vector<std::string> messages;
};

TEST(Lexer, PlacesAfterEachKindOfBlankAndLineEndAndAtTheEndOfTheText) {
    const PlacesCase cases[] = {
        // Tabs and spaces, LF, CR LF and a lone CR, \v and \f; numbers
        // of each form, a hyphenated word after a name and a minus, and a
        // sign of two bytes right at the end of the text.
        {"blanks and line ends",
         "Go()\r{\tb = 1;\n\t  c\t= 2;\r\n\r\n  d=3;\v\fe = 1;  var x, y; x = 0x1F + .5 + 7. + y-x-axis;\r\r\ty = x ==",
         {"2:1: error: unterminated block: '{' has no matching '}'", "2:3: error: unknown variable 'b'",
          "3:4: error: unknown variable 'c'", "5:3: error: unknown variable 'd'", "5:9: error: unknown variable 'e'",
          "5:38: warning: the fraction '.5' is read as its whole part, 0: write [ ] for a distance, < > for an angle",
          "5:43: warning: the fraction '7.' is read as its whole part, 7: write [ ] for a distance, < > for an angle",
          "5:50: error: expected a value, found 'x-axis'", "7:10: error: expected a value, found the end of the file"}},
        {"a name ends the text",
         "Go() { var b; b = 1 + q",
         {"1:6: error: unterminated block: '{' has no matching '}'", "1:23: error: unknown variable or piece 'q'",
          "1:24: error: expected ';', found the end of the file"}},
        {"a name and a minus before what is no hyphenated word end the text",
         "Go() { var b; b = b-axis",
         {"1:6: error: unterminated block: '{' has no matching '}'", "1:21: error: unknown variable or piece 'axis'",
          "1:25: error: expected ';', found the end of the file"}},
        // Tokens in the last 16 bytes of the text, where a word's bytes
        // cannot all be read at once.
        {"a reserved word ends the text",
         "Go() { var b; b = 1 + accelerate",
         {"1:6: error: unterminated block: '{' has no matching '}'",
          "1:23: error: expected a value, found 'accelerate'"}},
        {"a hyphenated reserved word ends the text",
         "Go() { var b; b = 1; wait-for-move",
         {"1:6: error: unterminated block: '{' has no matching '}'",
          "1:35: error: expected a piece name, found the end of the file"}},
        {"a fraction and signs of two bytes end the text",
         "Go() { var b; b = 12.25 >= 3 <=",
         {"1:6: error: unterminated block: '{' has no matching '}'",
          "1:19: warning: the fraction '12.25' is read as its whole part, 12: write [ ] for a distance, < > for an "
          "angle",
          "1:32: error: expected a value, found the end of the file"}},
        // A hyphenated word is read in the parts the text has: a CR where
        // its '-' would stand, a part that goes on, and one more part.
        {"the parts of hyphenated words",
         "Go() { var b; b = wait-for\rturn; b = x-axisy; stop-spin-b; b = 1; }",
         {"1:19: error: unknown variable or piece 'wait'", "1:24: error: unknown variable or piece 'for'",
          "2:1: error: expected ';', found 'turn'", "2:11: error: unknown variable or piece 'x'",
          "2:13: error: unknown variable or piece 'axisy'", "2:29: error: expected a piece name, found '-'"}},
        {"a text of one byte",
         "x",
         {"1:2: error: expected '(' after the script's name, found the end of the file",
          "1:1: error: the unit defines no script"}},
    };
    for (const PlacesCase& c : cases) EXPECT_EQ(compile(c.source).messages(), c.messages) << c.name;
}

TEST(Lexer, RunsOfTokensAndBlanksLongerThanWhatIsReadAheadAtOnce) {
    // 301 tokens of one byte in a row, then 300 blanks, 300 line ends and
    // 300 tabs: the tokens as they stand, and the place after them.
    const std::string body =
        "b = " + std::string(150, '(') + "1" + std::string(150, ')') + ";" + std::string(300, ' ') + "b = 2;";
    EXPECT_EQ(bodyWords(body), (Words{PushConstant, 1, PopLocal, 1, PushConstant, 2, PopLocal, 1}));
    std::string source =
        "Go()\n{\n\tvar b;\n\tb = " + std::string(150, '(') + "1" + std::string(150, ')') + ";" + std::string(300, ' ');
    for (int i = 0; i < 300; ++i) source += "\r\n";
    source += std::string(300, '\t') + "x = 2;\n}\n";
    EXPECT_EQ(compile(source).messages(), (std::vector<std::string>{"304:301: error: unknown variable 'x'"}));
}

TEST(Lexer, ItsErrorsStandWhereTheirTokensAreReadUpToTheLimit) {
    // Seventeen errors of the parser, then the lexer's own among the
    // parser's: each is reported where its token is read, and the limit of
    // twenty stops at the NUL in the last string, however far ahead the
    // tokens before it were read.
    std::string source = "Go()\n{\n";
    for (int i = 0; i < 17; ++i) source += "\tx" + std::to_string(i) + " = 1;\n";
    source += "\tx = \"open\n\ty = 2;\n\tz = \"a";
    source += '\0';
    source += "b\";\n}\n";
    const std::vector<std::string> messages = compile(source).messages();
    ASSERT_EQ(messages.size(), 21u);
    EXPECT_EQ(std::vector<std::string>(messages.end() - 5, messages.end()),
              (std::vector<std::string>{
                  "19:2: error: unknown variable 'x16'",
                  "20:2: error: unknown variable 'x'",
                  "20:6: error: unterminated string: '\"' has no closing '\"'",
                  "22:2: error: unknown variable 'z'",
                  "22:8: error: too many errors; stopping after 20",
              }));
}

// What a lexer hands out, token by token, with its diagnostics.
struct Lexed {
    struct Diagnostic {
        std::int32_t line, column;
        std::string message;
        bool operator==(const Diagnostic&) const = default;
    };
    struct Reported : bos::Reporter {
        std::vector<Diagnostic>* into;
        void report(Severity, bos::SourcePoint at, std::string message) override {
            into->push_back({at.line, at.column, std::move(message)});
        }
    };
    std::vector<std::string> tokens; // each as "line:column kind 'text'", a '+' for a blank before it
    std::vector<Diagnostic> diagnostics;
};

std::string describeToken(const bos::Token& t, const char* start) {
    return std::to_string(t.at.line) + ":" + std::to_string(t.at.column) + (t.spaceBefore ? " +" : " ") +
           std::to_string(static_cast<int>(t.kind)) + " @" + std::to_string(t.text - start) + " '" +
           std::string(t.view()) + "'";
}

// One token at a time, as the preprocessor asks for them around a directive.
Lexed oneByOne(const std::string& text) {
    Lexed out;
    Lexed::Reported reporter;
    reporter.into = &out.diagnostics;
    bos::Lexer lexer(text, 0, reporter);
    for (;;) {
        const bos::Token t = lexer.next(false);
        out.tokens.push_back(describeToken(t, text.data()));
        if (t.kind == bos::Tok::End) return out;
    }
}

// Read ahead `room` at a time, as a source with no directive is read.
Lexed readAhead(const std::string& text, std::size_t room) {
    Lexed out;
    Lexed::Reported reporter;
    reporter.into = &out.diagnostics;
    bos::Lexer lexer(text, 0, reporter);
    std::vector<bos::Token> tokens(room);
    lexer.fill(tokens.data(), room);
    for (std::uint32_t seq = 0;;) {
        const std::size_t count = lexer.read(tokens.data(), room, seq);
        EXPECT_GE(count, 1u);
        EXPECT_LE(count, room);
        for (std::size_t k = 0; k < count; ++k) {
            EXPECT_EQ(tokens[k].seq, seq + k);
            out.tokens.push_back(describeToken(tokens[k], text.data()));
            if (tokens[k].kind == bos::Tok::End) return out;
        }
        seq += static_cast<std::uint32_t>(count);
    }
}

TEST(Lexer, TokensReadAheadAreThoseReadOneByOneWhereverTheyStand) {
    // Everything a token, a blank or a line end may be, near every place of
    // the 64 bytes that are read ahead at once, and across their ends: each
    // piece after every number of bytes from 0 to 150 of the same filler.
    const std::vector<std::string> pieces = {
        "wait-for-turn",
        "x-axis",
        "a-b",
        "b-",
        "12.25",
        ".5",
        "7.",
        "0x1F",
        "12ab",
        "v0x",
        "t0",
        "===",
        "<==",
        "&&&",
        "|||",
        "^^^",
        "!=",
        "<= >=",
        "==",
        "&&||^^",
        "a=-1;",
        "\"str\"",
        "\"open",
        "\"a\0b\"",
        "// c\r\n",
        "/* c\r\nd\re */",
        "/* open",
        "\\\r\n",
        "\\\n",
        "\\",
        "\r\n\r\n\r\n",
        "\r\r",
        "\n\r",
        "\t\v\f ",
        "STATIC-VAR",
        "TRUE",
        "get",
        "\xE9",
        "$@?`:'",
        "#",
        "(){}[],;",
        "%~*+",
        "accelerate_",
        std::string(70, 'w'),
        std::string(63, '1'),
        std::string(16, 'k') + "-a",
        "0",
        "9 ",
        "_",
    };
    const std::string filler =
        "\tfoo = (bar1 + 22) * baz;\r\n\r\n  if (x <= y) { return TRUE; }\n\rstop-spin a around x-axis;";
    std::size_t texts = 0;
    for (const std::string& piece : pieces) {
        for (std::size_t before = 0; before <= 150; ++before) {
            std::string text = (filler + filler + filler).substr(0, before) + piece;
            // A text that ends in the piece, and one that goes on.
            for (const std::string& after : {std::string(), " " + filler + filler}) {
                const std::string whole = text + after;
                const Lexed one = oneByOne(whole);
                for (const std::size_t room : {std::size_t{64}, std::size_t{100}, std::size_t{512}}) {
                    const Lexed ahead = readAhead(whole, room);
                    ASSERT_EQ(ahead.tokens, one.tokens) << "piece " << texts / 302 << " after " << before << " bytes";
                    ASSERT_EQ(ahead.diagnostics, one.diagnostics);
                }
                ++texts;
            }
        }
    }
}

TEST(Lexer, PlacesOfTokensReadAheadInALongText) {
    // Past the first window, where the tokens are found 64 bytes at a time:
    // names, signs, numbers and a hyphenated word on lines of each end, a
    // blank line and a word of 70 bytes across a window's end.
    std::string source = "Go()\r\n{\r\n\tvar b;\r\n";
    for (int i = 0; i < 6; ++i) source += "\tb = (b + 1) * 2 <= b;\r\n";
    source += "\r\n\tb = x" + std::string(69, 'y') + ";\n\tb = 12.5 + c;\r\tstop-spin d around y-axis;\n}\n";
    EXPECT_EQ(compile(source).messages(),
              (std::vector<std::string>{
                  "11:6: error: unknown variable or piece 'x" + std::string(69, 'y') + "'",
                  "12:6: warning: the fraction '12.5' is read as its whole part, 12: write [ ] for a distance, < > "
                  "for an angle",
                  "12:13: error: unknown variable or piece 'c'",
                  "13:12: error: unknown piece 'd'",
              }));
}

} // namespace
} // namespace quillmar::test
