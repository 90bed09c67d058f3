// The formatter on generated units, laid out badly first: its text is the
// same every time it runs, and it compiles to the very bytes the original
// does; on the decompiler's text, which it leaves as it is; and on token
// soup, where it must still keep every token.
#include "RandomUnit.h"

#include "quillmar/Compiler.h"
#include "quillmar/Decompiler.h"
#include "quillmar/Format.h"

#include <gtest/gtest.h>

#include <random>

namespace quillmar::test {
namespace {

// The COB file, or the first error when there is none.
std::string compiled(const std::string& source) {
    DiagnosticList diagnostics;
    const CompileResult result = compileBos(source, "unit.bos", CompileOptions{}, diagnostics);
    if (result.ok) return result.image;
    return diagnostics.items.empty() ? "not compiled" : diagnostics.items.front().render();
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The source with every run of blanks between code tokens replaced by one
// picked at random: none where punctuation allows it, spaces, tabs, line
// breaks, blank lines, and comments of either kind between the tokens.
// Comment and directive lines stay whole.
std::string reflowed(const std::string& source, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    const char* const blanks[] = {" ",    "\n",        "\t\t",         "\n\n   ",   "  \n\t",
                                  " \t ", " /* c */ ", " /*\n c\n*/ ", " // c\n  ", "\n// c\n"};
    std::string out;
    std::size_t at = 0;
    while (at < source.size()) {
        const std::size_t lineEnd = std::min(source.find('\n', at), source.size());
        const std::size_t first = source.find_first_not_of(" \t", at);
        if (first < lineEnd && (source[first] == '#' || source.compare(first, 2, "//") == 0)) {
            out.append(source, at, lineEnd - at);
            out += '\n';
            at = lineEnd + 1;
            continue;
        }
        // Code up to the next comment or directive line.
        bool quoted = false;
        for (; at < source.size(); ++at) {
            const char c = source[at];
            if (c == '\n' && !quoted) {
                const std::size_t next = source.find_first_not_of(" \t\n", at);
                if (next == std::string::npos || source[next] == '#' || source.compare(next, 2, "//") == 0) {
                    out += '\n';
                    at = next == std::string::npos ? source.size() : source.rfind('\n', next) + 1;
                    break;
                }
            }
            if (quoted || !isSpace(c)) {
                if (c == '"') quoted = !quoted;
                out += c;
                continue;
            }
            std::size_t end = at;
            while (end < source.size() && isSpace(source[end])) ++end;
            const auto punctuation = [](char p) {
                return std::string_view("(),;{}").find(p) != std::string_view::npos;
            };
            const bool glue =
                (!out.empty() && punctuation(out.back())) || (end < source.size() && punctuation(source[end]));
            const std::size_t pick = rng() % (std::size(blanks) + (glue ? 1 : 0));
            if (pick < std::size(blanks)) out += blanks[pick];
            at = end - 1;
        }
    }
    return out;
}

TEST(Reflow, GeneratedUnitsFormatOnceAndCompileToTheSameBytes) {
    for (std::uint64_t seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::string source = randomUnitSource(seed);
        const std::string image = compiled(source);
        ASSERT_FALSE(image.empty());
        const std::string bad = reflowed(source, seed);
        ASSERT_NE(bad, source);
        ASSERT_TRUE(compiled(bad) == image) << "the bad layout means the same";
        const FormatResult formatted = formatBos(bad);
        ASSERT_TRUE(formatted.ok);
        EXPECT_EQ(formatBos(formatted.text).text, formatted.text) << formatted.text;
        const std::string again = compiled(formatted.text);
        EXPECT_TRUE(again == image) << again;
        if (HasFailure()) return;
    }
}

// The decompiler writes the house style: its text comes back unchanged.
TEST(Reflow, TheDecompilersTextIsAlreadyFormatted) {
    for (std::uint64_t seed = 1; seed <= 100; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::string image = compiled(randomUnitSource(seed));
        DecompileOptions options;
        options.verify = false;
        const std::string text = decompileCob(image, options).text;
        ASSERT_FALSE(text.empty());
        const FormatResult formatted = formatBos(text);
        ASSERT_TRUE(formatted.ok);
        EXPECT_EQ(formatted.text, text);
        if (HasFailure()) return;
    }
}

// Tokens, comments, directives and blanks in any order, most of it no BOS
// at all: what an editor holds while its user types.
std::string tokenSoup(std::mt19937_64& rng) {
    const char* const pieces[] = {"if",
                                  "else",
                                  "while",
                                  "(",
                                  ")",
                                  "{",
                                  "}",
                                  ";",
                                  ",",
                                  "x",
                                  "Foo",
                                  "-",
                                  "+",
                                  "<",
                                  ">",
                                  "<90>",
                                  "[1.5]",
                                  "5",
                                  "0x1F",
                                  "//c\n",
                                  "/*b*/",
                                  "\n",
                                  "\n\n",
                                  "#define A 1\n",
                                  "#ifdef A\n",
                                  "#else\n",
                                  "#endif\n",
                                  "get",
                                  "return",
                                  "\"s\"",
                                  "!",
                                  "=",
                                  "==",
                                  "&&",
                                  "AND",
                                  "NOT",
                                  "start-script",
                                  "x-axis",
                                  "#",
                                  "@",
                                  "\\\n"};
    const char* const blanks[] = {"", " ", "\n", "\t", "  "};
    std::string out;
    const std::size_t count = 1 + rng() % 60;
    for (std::size_t i = 0; i < count; ++i) {
        out += pieces[rng() % std::size(pieces)];
        out += blanks[rng() % std::size(blanks)];
    }
    return out;
}

TEST(Reflow, AnyTokenSoupFormatsOnceOrIsRefusedByTheLexer) {
    std::mt19937_64 rng(7);
    for (int round = 0; round < 3000; ++round) {
        const std::string source = tokenSoup(rng);
        const FormatResult formatted = formatBos(source);
        if (!formatted.ok) {
            ASSERT_FALSE(formatted.errors.empty());
            EXPECT_NE(formatted.errors[0].message.find("unterminated"), std::string::npos)
                << formatted.errors[0].message << "\n"
                << source;
            continue;
        }
        EXPECT_EQ(formatBos(formatted.text).text, formatted.text) << source;
        if (HasFailure()) return;
    }
}

} // namespace
} // namespace quillmar::test
