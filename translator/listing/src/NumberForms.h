#pragma once

#include <cstdint>

// The number forms of the instruction lines, written from `out` on; each
// returns the end of what it wrote. The decimal separator is always a
// point: the text is source for a compiler, whatever the user's locale.
namespace quillmar::forms {

// The most any of them writes.
inline constexpr int MaxLength = 24;

// word / divisor rounded to hundredths, halves away from zero.
std::int64_t hundredths(std::int32_t word, std::int32_t divisor);

// Signed base ten, no grouping.
char* writeDecimal(char* out, std::int32_t value);
char* writeDecimal(char* out, std::int64_t value);

// "0.00" pattern: at least one digit, two decimals, minus only when the
// rounded value is below zero.
char* writeTwoDecimal(char* out, std::int32_t word, std::int32_t divisor);

// "0" for a zero word, otherwise the two-decimal form.
char* writeZeroOrTwoDecimal(char* out, std::int32_t word, std::int32_t divisor);

// The two-decimal value rounded to a whole number, halves to even.
char* writeWhole(char* out, std::int32_t word, std::int32_t divisor);

} // namespace quillmar::forms
