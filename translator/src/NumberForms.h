#pragma once

#include <cstdint>
#include <string>

// The number forms of the instruction lines. The decimal separator is always
// a point: the text is source for a compiler, whatever the user's locale.
namespace quillmar::forms {

// word / divisor rounded to hundredths, halves away from zero.
std::int64_t hundredths(std::int32_t word, std::int32_t divisor);

// "0.00" pattern: at least one digit, two decimals, minus only when the
// rounded value is below zero.
void appendTwoDecimal(std::string& out, std::int32_t word, std::int32_t divisor);

// "0" for a zero word, otherwise the two-decimal form.
void appendZeroOrTwoDecimal(std::string& out, std::int32_t word, std::int32_t divisor);

// The two-decimal value rounded to a whole number, halves to even.
void appendWhole(std::string& out, std::int32_t word, std::int32_t divisor);

// Signed base ten, no grouping.
void appendDecimal(std::string& out, std::int64_t value);

} // namespace quillmar::forms
