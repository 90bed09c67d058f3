#pragma once

#include "quillmar/Settings.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillmar::bos {

// The word for a number as written (digits with an optional fraction: "5",
// "5.", ".5", "12.25") times `numerator` / `denominator` (1 / 1 for a plain
// number, a bracket's unit otherwise), computed exactly and then truncated
// toward zero or rounded to the nearest, halves away from zero, with the
// sign applied last. nullopt when the result does not fit in a signed 32-bit
// word.
std::optional<std::int32_t> scaledConstant(std::string_view digits, std::int64_t numerator, std::int64_t denominator,
                                           Rounding rounding, bool negative);

// The most common constant: decimal digits without a point, no more than
// 18 of them (exact in 64 bits), whose value, negated where asked, fits in
// 32 bits: that value into `value`. False, with `value` left as it was, for
// any other number (a point, or the x of a hexadecimal one, is no digit),
// which scaledConstant() or hexValue() reads.
inline bool wholeNumber(std::string_view digits, bool negative, std::int32_t& value) {
    if (digits.size() > 18) return false;
    std::int64_t v = 0;
    for (const char c : digits) {
        const auto digit = static_cast<unsigned char>(c - '0');
        if (digit > 9) return false;
        v = v * 10 + digit;
    }
    if (v > (negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1)) return false;
    value = static_cast<std::int32_t>(negative ? -v : v);
    return true;
}

// The value of "0x..." (either case of x and of the digits); nullopt when a
// character is no hexadecimal digit, there is none, or there are more than
// `maxDigits`.
std::optional<std::uint64_t> hexValue(std::string_view text, std::size_t maxDigits);

// Where the point of a number stands, or npos: a loop, as a number is a
// few digits, shorter than what a call to find it would cost.
inline std::size_t pointOf(std::string_view number) {
    for (std::size_t i = 0; i < number.size(); ++i)
        if (number[i] == '.') return i;
    return std::string_view::npos;
}

inline bool isHex(std::string_view number) { return number.size() > 1 && (number[1] == 'x' || number[1] == 'X'); }

} // namespace quillmar::bos
