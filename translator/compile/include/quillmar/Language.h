#pragma once

// The words and operators of the BOS language, for the compiler's lexer and
// for anything else that shows or checks source (a highlighter, a language
// server). Letter case never matters in them.

#include "quillmar/Instructions.h"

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

// Bind tighter than every binary operator.
inline constexpr std::string_view UnaryOperators[] = {"!", "NOT", "-", "~"};

// Only in statements: `++x;` and `--x;`.
inline constexpr std::string_view StepOperators[] = {"++", "--"};

} // namespace quillmar::language
