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

std::optional<std::int32_t> scaledConstant(std::string_view digits, std::int32_t factor, bool negative) {
    const std::size_t dot = digits.find('.');
    std::string_view whole = digits.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : digits.substr(dot + 1);
    while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
    if (whole.size() > 10) return std::nullopt; // beyond 32 bits whatever the fraction

    const auto scale = static_cast<std::uint64_t>(factor);
    if (whole.size() + fraction.size() <= 13) {
        // value × factor < 10^13 × 2^18: exact in 64 bits.
        std::uint64_t d = 0, unit = 1;
        for (const char c : whole) d = d * 10 + static_cast<std::uint64_t>(c - '0');
        for (const char c : fraction) {
            d = d * 10 + static_cast<std::uint64_t>(c - '0');
            unit *= 10;
        }
        const std::uint64_t product = d * scale;
        const std::uint64_t rounded = product / unit + (2 * (product % unit) >= unit ? 1 : 0);
        return signed32(rounded, negative);
    }

    // Long fractions: multiply the decimal digits by the factor, least
    // significant first, then round at the first fractional digit of the
    // product (the product is exact, so >= 5 there means a half or more).
    std::vector<std::uint32_t> number; // base 10, reversed
    number.reserve(whole.size() + fraction.size() + 8);
    for (std::size_t i = fraction.size(); i-- > 0;) number.push_back(static_cast<std::uint32_t>(fraction[i] - '0'));
    for (std::size_t i = whole.size(); i-- > 0;) number.push_back(static_cast<std::uint32_t>(whole[i] - '0'));
    std::uint64_t carry = 0;
    for (std::uint32_t& digit : number) {
        const std::uint64_t v = digit * scale + carry;
        digit = static_cast<std::uint32_t>(v % 10);
        carry = v / 10;
    }
    for (; carry; carry /= 10) number.push_back(static_cast<std::uint32_t>(carry % 10));
    const std::size_t k = fraction.size();
    std::uint64_t magnitude = 0;
    for (std::size_t i = number.size(); i > k; --i) {
        magnitude = magnitude * 10 + number[i - 1];
        if (magnitude > Limit(negative)) return std::nullopt;
    }
    if (k > 0 && number[k - 1] >= 5) ++magnitude;
    return signed32(magnitude, negative);
}

} // namespace quillmar::bos
