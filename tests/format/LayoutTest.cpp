// The formatter on hand-made layouts: what it writes, that it writes it
// again from its own output, and where it refuses.
#include "quillmar/Format.h"

#include <gtest/gtest.h>

namespace quillmar {
namespace {

// The formatted text plays two parts: it is what the source must become and, since it is formatted
// again, a text that must not change any more.
struct Layout {
    const char* name;
    const char* source;
    const char* formatted;
};

// Each pair shows both what changes and what must not. In "x = a--5" the two dashes are a
// subtraction and a sign, written "a - -5", while "--x" stays whole. Of ten names in a
// declaration, a to h fill the first line, and i and j follow one tab in. Bodies without braces
// are indented but get none added. Conditional regions and directives keep their own spacing, even
// where the text around them is laid out anew.
const Layout Layouts[] = {
    {"statements on one line are split, with the house spacing",
     "piece base,turret ;static-var  x;\nCreate( ){ var a;a=-5+b*(x-<-12.5>);x = ! x; ++x; --x; x = a--5; }\n",
     "piece base, turret;\nstatic-var x;\n\nCreate()\n{\n\tvar a;\n\ta = -5 + b * (x - <-12.5>);\n\tx = !x;\n"
     "\t++x;\n\t--x;\n\tx = a - -5;\n}\n"},
    {"eight names to a line of a declaration", "piece a,b,c,\n d,e,f,g,h,i,j;static-var s, t;",
     "piece a, b, c, d, e, f, g, h,\n\ti, j;\nstatic-var s, t;\n"},
    {"if, else if and else, with and without braces",
     "Go(){if(a<3)a=1;else if (a>4) { a = 2 ; } else a=[1.5] ;\nwhile(x) if (y) x=1; else { y=2; } z=3;}",
     "Go()\n{\n\tif (a < 3)\n\t\ta = 1;\n\telse if (a > 4)\n\t{\n\t\ta = 2;\n\t}\n\telse\n\t\ta = [1.5];\n"
     "\twhile (x)\n\t\tif (y)\n\t\t\tx = 1;\n\t\telse\n\t\t{\n\t\t\ty = 2;\n\t\t}\n\tz = 3;\n}\n"},
    {"statement words, calls and constants",
     "Go(){move base to x-axis [5] speed [1];turn base to y-axis <90> now ;sleep rand(1,2);\n"
     "play-sound (\"boom\",3); start-script Foo ( 1 , 2 );if (get HEALTH < 40) return (1);\n"
     "emit-sfx 256|1 from base;x = get UNKNOWN_UNIT_VALUE(74)(unitid);return -TRUE;}",
     "Go()\n{\n\tmove base to x-axis [5] speed [1];\n\tturn base to y-axis <90> now;\n\tsleep rand(1, 2);\n"
     "\tplay-sound(\"boom\", 3);\n\tstart-script Foo(1, 2);\n\tif (get HEALTH < 40)\n\t\treturn (1);\n"
     "\temit-sfx 256 | 1 from base;\n\tx = get UNKNOWN_UNIT_VALUE(74)(unitid);\n\treturn -TRUE;\n}\n"},
    {"tokens keep their spelling, hexadecimal included", "Go(){x=a AND b OR NOT c;x=0x1F|0xffFF;}",
     "Go()\n{\n\tx = a AND b OR NOT c;\n\tx = 0x1F | 0xffFF;\n}\n"},
    {"newer words: break, ^^, TRUE and NOT, a statement macro before break",
     "Go(){while(TRUE){if(a^^b)break;x=-TRUE;x=NOT(a);x=NOT a;SMOKE(base)\nbreak;}}",
     "Go()\n{\n\twhile (TRUE)\n\t{\n\t\tif (a ^^ b)\n\t\t\tbreak;\n\t\tx = -TRUE;\n\t\tx = NOT(a);\n"
     "\t\tx = NOT a;\n\t\tSMOKE(base)\n\t\tbreak;\n\t}\n}\n"},
    {"comments stay where they stand",
     "// unit\n\n\n/* block\n   two lines */\nGo() // entry\n{ x = 1; /* inline */ y = /* here */ 2;\n"
     "        // before the end\n}\n// last\n",
     "// unit\n\n/* block\n   two lines */\nGo() // entry\n{\n\tx = 1; /* inline */\n\ty = /* here */ 2;\n"
     "\t// before the end\n}\n\n// last\n"},
    {"a line comment inside a statement breaks it, the rest one level in",
     "Go(){ call-script Foo(x,\n      // why\n      2); }", "Go()\n{\n\tcall-script Foo(x,\n\t\t// why\n\t\t2);\n}\n"},
    {"macros: directives unchanged, a statement macro without ';' keeps its line",
     "#define  SMOKE(p) emit-sfx 256 from p; \\\n     sleep 10;\n#define ADD(a, b) ((a)+(b))\n"
     "Go(){ SMOKE(base)\n  x=ADD(1,2);\n  if (x) SMOKE(base)\n  else SMOKE(turret)\n  WAIT\n}",
     "#define  SMOKE(p) emit-sfx 256 from p; \\\n     sleep 10;\n#define ADD(a, b) ((a)+(b))\n"
     "Go()\n{\n\tSMOKE(base)\n\tx = ADD(1, 2);\n\tif (x)\n\t\tSMOKE(base)\n\telse\n\t\tSMOKE(turret)\n\tWAIT\n}\n"},
    {"conditional regions stay as written",
     "#ifdef XX\nFoo(a,b){    a=1;\n}\n#else\nFoo(a, b)\n{\n  a = 2;\n}\n#endif\nBar(){x=1;}",
     "#ifdef XX\nFoo(a,b){    a=1;\n}\n#else\nFoo(a, b)\n{\n  a = 2;\n}\n#endif\nBar()\n{\n\tx = 1;\n}\n"},
    {"a region inside a script keeps the indent of its first branch",
     "Go(){\n#if A\n  if (x) {\n#else\n  if (y) {\n#endif\n x=1;}\n}",
     "Go()\n{\n#if A\n  if (x) {\n#else\n  if (y) {\n#endif\n\t\tx = 1;\n\t}\n}\n"},
    {"an include guard is laid out inside", "#ifndef UNIT_H\n#define UNIT_H\n  #define SIG 2\nHelp(){x=1;}\n#endif\n",
     "#ifndef UNIT_H\n#define UNIT_H\n  #define SIG 2\nHelp()\n{\n\tx = 1;\n}\n#endif\n"},
    {"a long expression stays on its line",
     "Go(){x=aaaaaaaaaa+bbbbbbbbbb*cccccccccc-dddddddddd/eeeeeeeeee+ffffffffff*gggggggggg-hhhhhhhhhh+iiiiiiiiii*"
     "jjjjjjjjjj-kkkkkkkkkk;}",
     "Go()\n{\n\tx = aaaaaaaaaa + bbbbbbbbbb * cccccccccc - dddddddddd / eeeeeeeeee + ffffffffff * gggggggggg - "
     "hhhhhhhhhh + iiiiiiiiii * jjjjjjjjjj - kkkkkkkkkk;\n}\n"},
    {"a blank line between scripts, none around a brace, at most one kept elsewhere",
     "piece a;\n\n\n\nstatic-var s;\nOne(){x=1;\n\n\ny=2;}Two()\n\n{\n\n}\n\n\n\nThree(){}",
     "piece a;\n\nstatic-var s;\n\nOne()\n{\n\tx = 1;\n\n\ty = 2;\n}\n\nTwo()\n{\n}\n\nThree()\n{\n}\n"},
    {"a joined line is one line: the '#' after it starts none", "Go(){ x = 1 \\\n /* c */ # y; }",
     "Go()\n{\n\tx = 1 /* c */ # y;\n}\n"},
    {"a comment after a script's brace stays there, the blank line after it", "One(){} /* one */ Two(){}",
     "One()\n{\n} /* one */\n\nTwo()\n{\n}\n"},
    {"a byte that starts no token keeps its blanks: a backslash never ends a line", "Go() \\{ x = @ 1; }",
     "Go() \\{\n\tx = @ 1;\n}\n"},
    {"a backslash that ends the file is not given a line end to join", "x \\\\", "x \\\\"},
    {"no blank lines at the start or the end", "\n\n  Go() { }\n\n\n", "Go()\n{\n}\n"},
    {"nothing to lay out", "", ""},
};

TEST(Format, TrickyLayoutsComeOutInTheHouseStyleAndStayThere) {
    for (const Layout& layout : Layouts) {
        // Names the layout in any failure below, as all of them run in one test.
        SCOPED_TRACE(layout.name);
        const FormatResult first = formatBos(layout.source);
        // Stops at the first source that is refused. The errors may be empty, so front() is called
        // only after a check.
        ASSERT_TRUE(first.ok) << (first.errors.empty() ? "" : first.errors.front().message);
        EXPECT_EQ(first.text, layout.formatted);
        // Formatting the result once more must change nothing; otherwise a file would keep
        // shifting each time it is formatted.
        const FormatResult again = formatBos(first.text);
        EXPECT_EQ(again.text, first.text);
    }
}

// The first line end found in the source decides the one written throughout, including the ends of
// lines that the formatter adds.
TEST(Format, EachFileKeepsItsLineEnds) {
    // The source has three line ends and the result five; the added ones are CR LF as well.
    const FormatResult crlf = formatBos("Go(){x=1;\r\n// c\r\n}\r\n");
    EXPECT_EQ(crlf.text, "Go()\r\n{\r\n\tx = 1;\r\n\t// c\r\n}\r\n");
    const FormatResult lf = formatBos("Go(){x=1;\n// c\n}\n");
    EXPECT_EQ(lf.text, "Go()\n{\n\tx = 1;\n\t// c\n}\n");
    // Every line end is the first line's, also inside a region and a comment.
    const FormatResult mixed = formatBos("Go(){x=1;\n}\r\n#if A\r\r\n#endif\n// a\rb\n");
    // The first end here is LF, so the CR LF after the brace becomes LF. The "\r\r\n" after "#if
    // A" is a lone CR and then a CR LF, two ends, and so leaves an empty line. The CR within the
    // comment counts as an end too.
    EXPECT_EQ(mixed.text, "Go()\n{\n\tx = 1;\n}\n#if A\n\n#endif\n// a\nb\n");
    // A lone CR is a line end in its own right, and is kept when it comes first.
    EXPECT_EQ(formatBos("Go(){x=1;\r}\r").text, "Go()\r{\r\tx = 1;\r}\r");
    // A directive keeps its continuation whatever the line ends.
    const FormatResult joined = formatBos("#define A 1 \\\r\n  + 2\r\nGo(){}");
    // The backslash, the line end after it and the two blanks before "+ 2" all survive, so the
    // definition still spans two lines.
    EXPECT_EQ(joined.text, "#define A 1 \\\r\n  + 2\r\nGo()\r\n{\r\n}\r\n");
}

TEST(Format, SourceTheLexerRefusesIsLeftAsItIs) {
    for (const char* source : {"Go() { x = 1; /* never closed", "Go() { play-sound(\"boom, 1); }"}) {
        SCOPED_TRACE(source);
        const FormatResult result = formatBos(source);
        EXPECT_FALSE(result.ok);
        // The text comes back whole even on failure, so nothing of the source is lost to a caller
        // who uses it without looking at ok.
        EXPECT_EQ(result.text, source);
        // Only one error is expected, and the test must stop otherwise because errors[0] is read
        // below.
        ASSERT_EQ(result.errors.size(), 1u);
        EXPECT_EQ(result.errors[0].place.line, 1);
        EXPECT_NE(result.errors[0].message.find("unterminated"), std::string::npos);
    }
}

TEST(Format, ARangeChangesOnlyItsOwnLines) {
    const std::string source = "Go()\n{\n  x=1;\n  y=2;\n  z=3;\n}\n";
    // The end is exclusive, so 3 and 4 ask for "y=2;" alone. Its neighbours need formatting as
    // well but must stay out of the edit.
    const FormatEdit middle = formatBosLines(source, 3, 4);
    ASSERT_TRUE(middle.ok);
    EXPECT_EQ(middle.firstLine, 3);
    EXPECT_EQ(middle.endLine, 4);
    EXPECT_EQ(middle.text, "\ty = 2;\n");

    const FormatEdit whole = formatBosLines(source, 0, 6);
    EXPECT_EQ(whole.firstLine, 2);
    EXPECT_EQ(whole.endLine, 5);
    EXPECT_EQ(whole.text, "\tx = 1;\n\ty = 2;\n\tz = 3;\n");

    // Source already in the house style succeeds with an edit that changes nothing, so ok alone
    // does not tell whether there is something to apply.
    const FormatEdit clean = formatBosLines("Go()\n{\n}\n", 0, 3);
    EXPECT_TRUE(clean.ok);
    EXPECT_FALSE(clean.changes());
}

} // namespace
} // namespace quillmar
