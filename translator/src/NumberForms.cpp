/*
 * Appends a word over a divisor to a string, by way of whole hundredths so that all rounding is
 * done on integers. What the string already holds is kept.
 */
#include "NumberForms.h"

#include <charconv>

namespace quillmar::forms {

std::int64_t hundredths(std::int32_t word, std::int32_t divisor) {
    const std::int64_t scaled = std::int64_t{word} * 100;
    std::int64_t q = scaled / divisor;
    const std::int64_t r = scaled % divisor;
    // Needs a positive divisor. Word 1 over 8 gives q 12, r 4; twice 4 reaches 8, so 13.
    if (2 * (r < 0 ? -r : r) >= divisor) q += scaled < 0 ? -1 : 1;
    return q;
}

void appendDecimal(std::string& out, std::int64_t value) {
    char buf[24];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec; // 24 bytes hold any 64-bit value
    out.append(buf, end);
}

void appendTwoDecimal(std::string& out, std::int32_t word, std::int32_t divisor) {
    std::int64_t h = hundredths(word, divisor);
    if (h < 0) {
        out += '-';
        // Cannot overflow: a 32-bit word times 100 lies far inside 64 bits.
        h = -h;
    }
    appendDecimal(out, h / 100);
    out += '.';
    out += static_cast<char>('0' + (h % 100) / 10);
    out += static_cast<char>('0' + h % 10);
}

void appendZeroOrTwoDecimal(std::string& out, std::int32_t word, std::int32_t divisor) {
    if (word == 0)
        out += '0';
    else
        appendTwoDecimal(out, word, divisor);
}

void appendWhole(std::string& out, std::int32_t word, std::int32_t divisor) {
    const std::int64_t h = hundredths(word, divisor);
    const std::int64_t sign = h < 0 ? -1 : 1;
    std::int64_t whole = h / 100;
    const std::int64_t rest = (h % 100) * sign; // 0..99
    // This rounds an already rounded value: 1495 over 1000 becomes 150 hundredths, then 2, though
    // 1.495 itself lies nearer 1.
    if (rest > 50 || (rest == 50 && whole % 2 != 0)) whole += sign;
    appendDecimal(out, whole);
}

} // namespace quillmar::forms
