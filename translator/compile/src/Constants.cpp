#include "Constants.h"

#include <string>
#include <vector>

namespace quillmar::bos {
namespace {

constexpr std::uint64_t Limit(bool negative) { return negative ? 2147483648ull : 2147483647ull; }

std::optional<std::int32_t> signed32(std::uint64_t magnitude, bool negative) {
    if (magnitude > Limit(negative)) return std::nullopt;
    return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(magnitude)
                                              : static_cast<std::int64_t>(magnitude));
}

} // namespace

std::optional<std::int32_t> scaledConstant(std::string_view digits, std::int64_t numerator, std::int64_t denominator,
                                           Rounding rounding, bool negative) {
    const bool nearest = rounding == Rounding::Nearest;
    const auto num = static_cast<std::uint64_t>(numerator), den = static_cast<std::uint64_t>(denominator);
    // d < 10^9 and factors below 2^31: the product is exact in 64 bits.
    const auto scaled = [&](std::uint64_t d, std::uint64_t unit) {
        const std::uint64_t product = d * num, divisor = unit * den;
        const std::uint64_t rest = product % divisor;
        return signed32(product / divisor + (nearest && 2 * rest >= divisor ? 1 : 0), negative);
    };
    // Most constants are a few digits, which fit whatever their zeros and
    // their point: read in one pass.
    if (digits.size() <= 9) {
        std::uint64_t d = 0, unit = 1;
        bool fraction = false;
        for (const char c : digits) {
            if (c == '.') {
                fraction = true;
                continue;
            }
            d = d * 10 + static_cast<std::uint64_t>(c - '0');
            if (fraction) unit *= 10;
        }
        // A plain whole number is itself, with no division.
        if (unit * den == 1) return signed32(d * num, negative);
        return scaled(d, unit);
    }

    const std::size_t dot = digits.find('.');
    std::string_view whole = digits.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : digits.substr(dot + 1);
    while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);

    if (whole.size() + fraction.size() <= 9) {
        std::uint64_t d = 0, unit = 1;
        for (const char c : whole) d = d * 10 + static_cast<std::uint64_t>(c - '0');
        for (const char c : fraction) {
            d = d * 10 + static_cast<std::uint64_t>(c - '0');
            unit *= 10;
        }
        return scaled(d, unit);
    }

    // Long numbers: the decimal digits and one more 0 times the numerator,
    // least significant first; then divided by the denominator from the
    // most significant digit. The quotient's first fractional digit decides
    // nearest rounding, as the product is exact (>= 5 there is a half or
    // more, and the rest of the fraction is below a tenth).
    std::vector<std::uint64_t> number; // base 10, reversed
    number.reserve(whole.size() + fraction.size() + 12);
    number.push_back(0);
    for (std::size_t i = fraction.size(); i-- > 0;) number.push_back(static_cast<std::uint64_t>(fraction[i] - '0'));
    for (std::size_t i = whole.size(); i-- > 0;) number.push_back(static_cast<std::uint64_t>(whole[i] - '0'));
    std::uint64_t carry = 0;
    for (std::uint64_t& digit : number) {
        const std::uint64_t v = digit * num + carry;
        digit = v % 10;
        carry = v / 10;
    }
    for (; carry; carry /= 10) number.push_back(carry % 10);
    const std::size_t k = fraction.size() + 1; // fractional digits
    std::uint64_t magnitude = 0, rest = 0;
    for (std::size_t i = number.size(); i-- > 0;) {
        rest = rest * 10 + number[i];
        const std::uint64_t q = rest / den;
        rest %= den;
        if (i >= k) {
            magnitude = magnitude * 10 + q;
            if (magnitude > Limit(negative)) return std::nullopt;
        } else {
            if (nearest && q >= 5) ++magnitude;
            break;
        }
    }
    return signed32(magnitude, negative);
}

std::optional<std::uint64_t> hexValue(std::string_view text, std::size_t maxDigits) {
    if (!isHex(text) || text.size() == 2 || text.size() - 2 > maxDigits) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text.substr(2)) {
        const char l = static_cast<char>(c | 0x20);
        const int digit = c >= '0' && c <= '9' ? c - '0' : l >= 'a' && l <= 'f' ? l - 'a' + 10 : -1;
        if (digit < 0) return std::nullopt;
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    return value;
}

} // namespace quillmar::bos
