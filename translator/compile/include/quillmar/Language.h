#pragma once

// The words and operators of the BOS language, for the compiler's lexer and
// for anything else that shows or checks source (a highlighter, a language
// server). Letter case never matters in them.

#include "quillmar/Instructions.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace quillmar::language {

enum class WordKind : std::uint8_t {
    Statement, // begins a statement
    Reserved,  // a declaration word, an expression word or a word inside a statement
    Operator,  // AND, OR, NOT, XOR
    Constant,  // TRUE, FALSE
};

struct Word {
    std::string_view spelling;
    WordKind kind;
};

// Every reserved word: none of them can name a piece, variable or script.
// The compiler's token kinds follow this order.
inline constexpr Word ReservedWords[] = {
    {"var", WordKind::Statement},
    {"if", WordKind::Statement},
    {"else", WordKind::Statement},
    {"while", WordKind::Statement},
    {"move", WordKind::Statement},
    {"turn", WordKind::Statement},
    {"spin", WordKind::Statement},
    {"stop-spin", WordKind::Statement},
    {"show", WordKind::Statement},
    {"hide", WordKind::Statement},
    {"cache", WordKind::Statement},
    {"dont-cache", WordKind::Statement},
    {"shade", WordKind::Statement},
    {"dont-shade", WordKind::Statement},
    {"emit-sfx", WordKind::Statement},
    {"wait-for-turn", WordKind::Statement},
    {"wait-for-move", WordKind::Statement},
    {"sleep", WordKind::Statement},
    {"start-script", WordKind::Statement},
    {"call-script", WordKind::Statement},
    {"signal", WordKind::Statement},
    {"set-signal-mask", WordKind::Statement},
    {"explode", WordKind::Statement},
    {"play-sound", WordKind::Statement},
    {"set", WordKind::Statement},
    {"attach-unit", WordKind::Statement},
    {"drop-unit", WordKind::Statement},
    {"return", WordKind::Statement},
    {"break", WordKind::Statement},
    {"wait-for-scale", WordKind::Statement},
    {"piece", WordKind::Reserved},
    {"static-var", WordKind::Reserved},
    {"get", WordKind::Reserved},
    {"rand", WordKind::Reserved},
    {"to", WordKind::Reserved},
    {"speed", WordKind::Reserved},
    {"now", WordKind::Reserved},
    {"around", WordKind::Reserved},
    {"along", WordKind::Reserved},
    {"accelerate", WordKind::Reserved},
    {"decelerate", WordKind::Reserved},
    {"from", WordKind::Reserved},
    {"type", WordKind::Reserved},
    {"x-axis", WordKind::Reserved},
    {"y-axis", WordKind::Reserved},
    {"z-axis", WordKind::Reserved},
    {"TRUE", WordKind::Constant},
    {"FALSE", WordKind::Constant},
    {"AND", WordKind::Operator},
    {"OR", WordKind::Operator},
    {"NOT", WordKind::Operator},
    {"XOR", WordKind::Operator},
};

// Statement words that are not reserved: older units use them as names, so
// `scale` begins a statement only where no `=` follows it.
inline constexpr std::string_view ScaleWord = "scale";
inline constexpr std::string_view UnreservedStatementWords[] = {ScaleWord};

// Stands for a unit value by its number, `UNKNOWN_UNIT_VALUE(74)`, wherever
// a unit value name may.
inline constexpr std::string_view UnitValueByNumber = "UNKNOWN_UNIT_VALUE";

struct BinaryOperator {
    std::string_view spelling;
    // How tightly it binds, 1 the loosest, under logic=levels; under
    // logic=flat levels 1 and 2 are one level.
    int level;
    bool groupsFromRight;
    std::int32_t instruction; // what it compiles to, after its operands
};
// The symbol of each operator comes before the word of the same meaning:
// the decompiler writes the first spelling of each instruction.
inline constexpr BinaryOperator BinaryOperators[] = {
    {"||", 1, false, word::LogicalOr},   {"OR", 1, false, word::LogicalOr}, {"^^", 1, false, word::LogicalXor},
    {"XOR", 1, false, word::LogicalXor}, {"&&", 2, true, word::LogicalAnd}, {"AND", 2, true, word::LogicalAnd},
    {"|", 3, false, word::BitwiseOr},    {"^", 4, false, word::BitwiseXor}, {"&", 5, false, word::BitwiseAnd},
    {"==", 6, false, word::Equal},       {"!=", 6, false, word::NotEqual},  {"<", 7, false, word::Less},
    {"<=", 7, false, word::LessEqual},   {">", 7, false, word::Greater},    {">=", 7, false, word::GreaterEqual},
    {"+", 8, false, word::Add},          {"-", 8, false, word::Sub},        {"*", 9, false, word::Mul},
    {"/", 9, false, word::Div},          {"%", 9, false, word::Mod},
};

// The statements that are one instruction each, as the source writes them:
// the keywords in lower case, in capitals what stands for an operand:
//   PIECE    a piece's name, the instruction's own piece operand
//   AXIS     x-axis, y-axis or z-axis, its axis operand
//   VALUE    a value (an expression); LINEAR one in linear units, written
//            with [ ] where a constant, ANGULAR one in angular units, < >
//   UNIT     a unit value's name or number
//   TARGET   a value that names a piece
// `[word OPERAND]` may be left out, and is then 0. A statement node of the
// syntax tree holds the piece first where there is one, then the values in
// the order written here.
struct StatementForm {
    std::int32_t instruction;
    std::string_view pattern;
    // The values are pushed from the last one written back to the first (a
    // move's speed before its target); otherwise in the order written.
    bool pushedLastFirst = false;
    // Zeros pushed after the values, which the source never writes.
    std::uint8_t zerosAfter = 0;
};
inline constexpr StatementForm StatementForms[] = {
    {word::Move, "move PIECE to AXIS LINEAR speed LINEAR", true},
    {word::MoveNow, "move PIECE to AXIS LINEAR now"},
    {word::Turn, "turn PIECE to AXIS ANGULAR speed ANGULAR", true},
    {word::TurnNow, "turn PIECE to AXIS ANGULAR now"},
    {word::Spin, "spin PIECE around AXIS speed ANGULAR [accelerate ANGULAR]", true},
    {word::StopSpin, "stop-spin PIECE around AXIS [decelerate ANGULAR]"},
    {word::Show, "show PIECE"},
    {word::Hide, "hide PIECE"},
    {word::Cache, "cache PIECE"},
    {word::DontCache, "dont-cache PIECE"},
    {word::Shade, "shade PIECE"},
    {word::DontShade, "dont-shade PIECE"},
    {word::EmitSfx, "emit-sfx VALUE from PIECE"},
    {word::WaitForTurn, "wait-for-turn PIECE around AXIS"},
    {word::WaitForMove, "wait-for-move PIECE along AXIS"},
    {word::Sleep, "sleep VALUE"},
    {word::Signal, "signal VALUE"},
    {word::SetSignalMask, "set-signal-mask VALUE"},
    {word::Explode, "explode PIECE type VALUE"},
    {word::Set, "set UNIT to VALUE"},
    {word::AttachUnit, "attach-unit VALUE to TARGET", false, 1},
    {word::DropUnit, "drop-unit VALUE"},
    {word::Scale, "scale PIECE to VALUE speed VALUE", true},
    {word::ScaleNow, "scale PIECE to VALUE now"},
    {word::WaitForScale, "wait-for-scale PIECE"},
};

enum class PatternSlot : std::uint8_t { Keyword, Piece, Axis, Value, Linear, Angular, Unit, Target };

struct PatternWord {
    std::string_view text;
    PatternSlot slot;
    bool optional; // inside [ ]
};

// A pattern's words in order, each once.
struct PatternWords {
    std::array<PatternWord, 10> words{};
    std::size_t count = 0;
    // The values (VALUE, LINEAR, ANGULAR, UNIT, TARGET) in the order written,
    // and which of them may be left out, bit i for the i-th.
    std::size_t values = 0;
    std::uint32_t optionalValues = 0;
    constexpr const PatternWord* begin() const { return words.data(); }
    constexpr const PatternWord* end() const { return words.data() + count; }
};

constexpr PatternSlot patternSlot(std::string_view word) {
    struct Named {
        std::string_view name;
        PatternSlot slot;
    };
    constexpr Named operands[] = {
        {"PIECE", PatternSlot::Piece},   {"AXIS", PatternSlot::Axis},       {"VALUE", PatternSlot::Value},
        {"LINEAR", PatternSlot::Linear}, {"ANGULAR", PatternSlot::Angular}, {"UNIT", PatternSlot::Unit},
        {"TARGET", PatternSlot::Target},
    };
    for (const Named& named : operands)
        if (named.name == word) return named.slot;
    return PatternSlot::Keyword;
}

constexpr PatternWords patternWords(std::string_view pattern) {
    PatternWords out;
    bool optional = false;
    while (!pattern.empty() && out.count < out.words.size()) {
        const std::size_t space = pattern.find(' ');
        std::string_view word = pattern.substr(0, space);
        pattern = space == std::string_view::npos ? std::string_view() : pattern.substr(space + 1);
        if (word.starts_with('[')) {
            optional = true;
            word.remove_prefix(1);
        }
        const bool closes = word.ends_with(']');
        if (closes) word.remove_suffix(1);
        const PatternSlot slot = patternSlot(word);
        out.words[out.count++] = {word, slot, optional};
        if (slot != PatternSlot::Keyword && slot != PatternSlot::Piece && slot != PatternSlot::Axis) {
            if (optional) out.optionalValues |= 1u << out.values;
            ++out.values;
        }
        if (closes) optional = false;
    }
    return out;
}

// The rows by the instruction's key (as the instruction table indexes its
// own): the compiler and the decompiler ask for every statement.
inline constexpr auto StatementFormsByKey = [] {
    std::array<std::int8_t, detail::InstructionKeys> byKey{};
    byKey.fill(-1);
    for (std::size_t i = 0; i < std::size(StatementForms); ++i)
        byKey[detail::instructionKey(StatementForms[i].instruction)] = static_cast<std::int8_t>(i);
    return byKey;
}();

// The form of a statement instruction; nullptr for any other word.
constexpr const StatementForm* statementForm(std::int32_t instruction) {
    const std::int8_t row = StatementFormsByKey[detail::instructionKey(instruction)];
    if (row < 0 || StatementForms[static_cast<std::size_t>(row)].instruction != instruction) return nullptr;
    return &StatementForms[static_cast<std::size_t>(row)];
}

// Every pattern fits PatternWords, whose last room stays free.
constexpr bool patternsFit() {
    for (const StatementForm& form : StatementForms) {
        std::size_t words = 1;
        for (const char c : form.pattern) words += c == ' ';
        if (words >= PatternWords{}.words.size()) return false;
    }
    return true;
}
static_assert(patternsFit(), "a statement's pattern has more words than PatternWords holds");

// Each form's words, split once.
inline constexpr auto StatementPatterns = [] {
    std::array<PatternWords, std::size(StatementForms)> split{};
    for (std::size_t i = 0; i < split.size(); ++i) split[i] = patternWords(StatementForms[i].pattern);
    return split;
}();
constexpr const PatternWords& patternOf(const StatementForm& form) {
    return StatementPatterns[static_cast<std::size_t>(&form - StatementForms)];
}

// Bind tighter than every binary operator.
inline constexpr std::string_view UnaryOperators[] = {"!", "NOT", "-", "~"};

// Only in statements: `++x;` and `--x;`.
inline constexpr std::string_view StepOperators[] = {"++", "--"};

} // namespace quillmar::language
