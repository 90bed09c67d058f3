// The source index: what a source declares, where each name is used, its
// macros, includes and constants, read as the compiler reads them.
#include "quillmar/SourceIndex.h"

#include <gtest/gtest.h>

#include <map>

namespace quillmar::test {
namespace {

using Kind = SymbolRef::Kind;

SourceIndex indexOf(const std::string& source, const std::map<std::string, std::string>& files = {},
                    CompileOptions options = {}) {
    options.readFile = [files](const std::string& path) -> std::optional<std::string> {
        const auto found = files.find(path);
        if (found == files.end()) return std::nullopt;
        return found->second;
    };
    return SourceIndex::build(source, "unit.bos", options);
}

// "line:column+length" of each occurrence of a symbol.
std::vector<std::string> placesOf(const SourceIndex& index, SymbolRef ref) {
    std::vector<std::string> places;
    for (const Occurrence* o : index.occurrencesOf(ref))
        places.push_back(std::to_string(o->place.line) + ":" + std::to_string(o->place.column) + "+" +
                         std::to_string(o->place.length) + (o->declaration ? " decl" : ""));
    return places;
}

const char* const Unit = "piece base, turret;\n"                         // 1
                         "static-var busy;\n"                            // 2
                         "Go(heading, pitch)\n"                          // 3
                         "{\n"                                           // 4
                         "\tvar t;\n"                                    // 5
                         "\tt = HEADING + busy;\n"                       // 6
                         "\tturn TURRET to y-axis heading speed <90>;\n" // 7
                         "\tcall-script Aim(t);\n"                       // 8
                         "}\n"                                           // 9
                         "Aim(a) { busy = a; }\n";                       // 10

TEST(SourceIndex, DeclarationsWithTheirPlaces) {
    const SourceIndex index = indexOf(Unit);
    ASSERT_EQ(index.pieces.size(), 2u);
    EXPECT_EQ(index.pieces[1].name, "turret");
    EXPECT_EQ(index.pieces[1].place, (SourcePlace{"unit.bos", 1, 13, 6}));
    ASSERT_EQ(index.statics.size(), 1u);
    EXPECT_EQ(index.statics[0].place, (SourcePlace{"unit.bos", 2, 12, 4}));
    ASSERT_EQ(index.scripts.size(), 2u);
    const IndexedScript& go = index.scripts[0];
    EXPECT_EQ(go.name.name, "Go");
    ASSERT_EQ(go.parameters.size(), 2u);
    EXPECT_EQ(go.parameters[1].name, "pitch");
    EXPECT_EQ(go.parameters[1].place, (SourcePlace{"unit.bos", 3, 13, 5}));
    ASSERT_EQ(go.locals.size(), 1u);
    EXPECT_EQ(go.locals[0].place, (SourcePlace{"unit.bos", 5, 6, 1}));
    EXPECT_EQ(go.endLine, 9);
    EXPECT_EQ(index.scriptAt(7, 3), 0);
    EXPECT_EQ(index.scriptAt(10, 12), 1);
    EXPECT_EQ(index.scriptAt(2, 1), -1);
}

TEST(SourceIndex, UsesResolveIgnoringCaseWithParametersBeforeGlobals) {
    const SourceIndex index = indexOf(Unit);
    EXPECT_EQ(placesOf(index, {Kind::Parameter, 0, 0}), (std::vector<std::string>{"3:4+7 decl", "6:6+7", "7:24+7"}));
    EXPECT_EQ(placesOf(index, {Kind::Piece, 1, -1}), (std::vector<std::string>{"1:13+6 decl", "7:7+6"}));
    EXPECT_EQ(placesOf(index, {Kind::Static, 0, -1}), (std::vector<std::string>{"2:12+4 decl", "6:16+4", "10:10+4"}));
    // A script used before its definition.
    EXPECT_EQ(placesOf(index, {Kind::Script, 1, -1}), (std::vector<std::string>{"8:14+3", "10:1+3 decl"}));
    // The parameter `a` of Aim is not Go's.
    EXPECT_EQ(placesOf(index, {Kind::Parameter, 0, 1}), (std::vector<std::string>{"10:5+1 decl", "10:17+1"}));

    const Occurrence* at = index.occurrenceAt(8, 17); // just past `Aim`
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->target, (SymbolRef{Kind::Script, 1, -1}));
    EXPECT_EQ(index.occurrenceAt(8, 2), nullptr); // call-script is a keyword
}

TEST(SourceIndex, MacrosAreCaseSensitiveAndTheirExpansionIsNoUse) {
    const SourceIndex index = indexOf("#define HEADING 82\n"
                                      "#define GUN turret\n"
                                      "#define TURN_TO(p, a) turn p to y-axis a now;\n"
                                      "piece turret;\n"
                                      "Aim(heading) { TURN_TO(GUN, heading) return get HEADING; }\n"
                                      "Go(a) { TURN_TO(GUN, a) }\n");
    ASSERT_EQ(index.macros.size(), 3u);
    EXPECT_EQ(index.macros[2].name.name, "TURN_TO");
    EXPECT_TRUE(index.macros[2].functionLike);
    EXPECT_EQ(index.macros[2].parameters, (std::vector<std::string>{"p", "a"}));
    EXPECT_EQ(index.macros[2].body, "turn p to y-axis a now;");
    EXPECT_EQ(index.macros[0].name.place, (SourcePlace{"unit.bos", 1, 9, 7}));

    EXPECT_EQ(placesOf(index, {Kind::Macro, 0, -1}), (std::vector<std::string>{"1:9+7 decl", "5:49+7"}));
    // An argument stands where it is written.
    EXPECT_EQ(placesOf(index, {Kind::Parameter, 0, 1}), (std::vector<std::string>{"6:4+1 decl", "6:22+1"}));
    // `turret` comes out of GUN only: the piece has no use of its own.
    EXPECT_EQ(placesOf(index, {Kind::Piece, 0, -1}), (std::vector<std::string>{"4:7+6 decl"}));
}

TEST(SourceIndex, IncludesResolveBesideTheFileThenInTheFoldersAndLendTheirMacros) {
    CompileOptions options;
    options.includeDirs = {"lib"};
    const SourceIndex index = indexOf("#include \"sfx.h\"\n#include \"none.h\"\n#include \"local.h\"\n"
                                      "Go() { emit-sfx SMOKE from 0; }\n",
                                      {{"lib/sfx.h", "#ifndef SFX_H\n#define SFX_H\n#define SMOKE 257\n#endif\n"},
                                       {"local.h", "static-var shared;\n"}},
                                      options);
    ASSERT_EQ(index.includes.size(), 3u);
    EXPECT_EQ(index.includes[0].name, "sfx.h");
    EXPECT_EQ(index.includes[0].resolved, "lib/sfx.h");
    EXPECT_EQ(index.includes[0].place, (SourcePlace{"unit.bos", 1, 10, 7}));
    EXPECT_EQ(index.includes[1].resolved, "");
    EXPECT_EQ(index.includes[2].resolved, "local.h");
    EXPECT_EQ(index.includeAt(2, 12), &index.includes[1]);

    const IndexedMacro* smoke = index.macroNamed("SMOKE");
    ASSERT_NE(smoke, nullptr);
    EXPECT_EQ(smoke->name.place, (SourcePlace{"lib/sfx.h", 3, 9, 5}));
    EXPECT_EQ(smoke->body, "257");
    const Occurrence* use = index.occurrenceAt(4, 18);
    ASSERT_NE(use, nullptr);
    EXPECT_EQ(index.declaration(use->target), &smoke->name);
    // A declaration in a header has the header's place.
    ASSERT_EQ(index.statics.size(), 1u);
    EXPECT_EQ(index.statics[0].place.file, "local.h");
}

TEST(SourceIndex, HalfTypedSourcesGiveWhatCanBeRead) {
    // An unclosed script, a parameter list cut short, stray tokens.
    const SourceIndex index = indexOf("piece a, ;\n) } Open(x {\n var v\n move a to x-axis [1] speed\n"
                                      "static-var s;\nNext( { ++s;\n");
    ASSERT_EQ(index.scripts.size(), 2u);
    EXPECT_EQ(index.scripts[0].name.name, "Open");
    EXPECT_EQ(index.scripts[0].locals.size(), 1u);
    EXPECT_EQ(index.scripts[1].name.name, "Next");
    EXPECT_EQ(index.statics.size(), 1u);
    EXPECT_EQ(placesOf(index, {Kind::Static, 0, -1}), (std::vector<std::string>{"5:12+1 decl", "6:11+1"}));
    for (const char* text : {"", "Go(", "#define", "#define F(", "Go() { x = <", "#include \"", "/* open", "0x"})
        EXPECT_NO_THROW(indexOf(text)) << text;
}

struct ConstantCase {
    const char* statement;
    const char* text;
    IndexedConstant::Unit unit;
    std::optional<std::int32_t> value;
};

TEST(SourceIndex, ConstantsWithTheirWordAndThePlaceTheyStandIn) {
    using U = IndexedConstant::Unit;
    const ConstantCase cases[] = {
        {"turn p to y-axis <90> now;", "<90>", U::Angular, 16380},
        {"turn p to y-axis <-12.5> now;", "<-12.5>", U::Angular, -2275},
        {"move p to x-axis [1.5] speed [2];", "[1.5]", U::Linear, 245760},
        {"turn p to x-axis 90 speed 50;", "90", U::Angular, 90},
        {"move p to x-axis 7 now;", "7", U::Linear, 7},
        {"spin p around y-axis speed 3 accelerate 4;", "3", U::Angular, 3},
        {"explode p type 17;", "17", U::None, 17},
        {"sleep 0x1F;", "0x1F", U::None, 31},
        {"sleep 0xFFFFFFFF;", "0xFFFFFFFF", U::None, -1},
        {"sleep 1.9;", "1.9", U::None, 1},
        {"sleep [99999];", "[99999]", U::Linear, std::nullopt},
        {"if (a < 5) sleep 1;", "5", U::None, 5},
    };
    for (const ConstantCase& c : cases) {
        const SourceIndex index = indexOf(std::string("piece p;\nGo(a) { ") + c.statement + " }\n");
        ASSERT_FALSE(index.constants.empty()) << c.statement;
        const IndexedConstant& k = index.constants.front();
        EXPECT_EQ(k.text, c.text) << c.statement;
        EXPECT_EQ(k.unit, c.unit) << c.statement;
        EXPECT_EQ(k.value, c.value) << c.statement;
        EXPECT_EQ(index.constantAt(2, 9 + static_cast<int>(std::string(c.statement).find(c.text))), &k) << c.statement;
    }
}

TEST(SourceIndex, PragmasAndOptionsSetTheUnits) {
    CompileOptions options;
    options.settings.linear = 65536;
    options.settings.circle = 65520;
    const SourceIndex index = indexOf("#pragma quillmar circle=65535\n#pragma quillmar rounding=nearest\npiece p;\n"
                                      "Go() { turn p to y-axis <170.686813> now; move p to x-axis [1] now; }\n",
                                      {}, options);
    EXPECT_EQ(index.settings.circle, 65535);
    EXPECT_EQ(index.settings.linear, 65536);
    ASSERT_EQ(index.constants.size(), 2u);
    EXPECT_EQ(index.constants[0].value, 31072); // 170.686813 * 65535 / 360 = 31072.11
    EXPECT_EQ(index.constants[1].value, 65536);
}

TEST(SourceIndex, BracketWordsUnderEachSetting) {
    Settings nearest;
    nearest.rounding = Rounding::Nearest;
    EXPECT_EQ(bracketWord("170.686813", false, false, {}), 31064);
    EXPECT_EQ(bracketWord("170.686813", false, false, nearest), 31065);
    EXPECT_EQ(bracketWord("2.098901", false, false, {}), 381);
    EXPECT_EQ(bracketWord("1.", false, true, {}), 163840);
    EXPECT_EQ(bracketWord(".5", true, true, {}), -81920);
    EXPECT_EQ(bracketWord("13107.2", false, true, {}), std::nullopt); // 2^31
    EXPECT_EQ(bracketWord("13107.2", true, true, {}), INT32_MIN);
}

TEST(SourceIndex, BracketFormsTakeTheFewestDecimals) {
    Settings other;
    other.linear = 65536;
    other.circle = 65535;
    other.rounding = Rounding::Nearest;
    const struct {
        std::int32_t word;
        bool linear;
        Settings settings;
        const char* form;
    } cases[] = {
        {16380, false, {}, "<90>"},  {-8190, false, {}, "<-45>"},   {381, false, {}, "<2.094>"},
        {0, false, {}, "<0>"},       {245760, true, {}, "[1.5]"},   {1, true, {}, "[0.00001]"},
        {-163840, true, {}, "[-1]"}, {16384, false, other, "<90>"}, {32768, true, other, "[0.5]"},
    };
    for (const auto& c : cases) EXPECT_EQ(bracketForm(c.word, c.linear, c.settings), c.form) << c.word;
}

} // namespace
} // namespace quillmar::test
