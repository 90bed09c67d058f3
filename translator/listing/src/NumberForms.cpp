/*
 * Turns a word over a divisor into text by way of whole hundredths, so that all rounding is done
 * on integers. The writers put no terminating null after the text.
 */
#include "NumberForms.h"

#include <charconv>

namespace quillmar::forms {

std::int64_t hundredths(std::int32_t word, std::int32_t divisor) {
    const std::int64_t scaled = std::int64_t{word} * 100;
    std::int64_t q = scaled / divisor;
    const std::int64_t r = scaled % divisor;
    // The remainder takes the sign of `scaled`, so its size is compared; the test needs a positive
    // divisor. Word -1 over 200 gives q 0 and r -100, a half, hence -1.
    if (2 * (r < 0 ? -r : r) >= divisor) q += scaled < 0 ? -1 : 1;
    return q;
}

char* writeDecimal(char* out, std::int32_t value) { return std::to_chars(out, out + MaxLength, value).ptr; }

char* writeDecimal(char* out, std::int64_t value) {
    return std::to_chars(out, out + MaxLength, value).ptr; // 20 characters hold any value
}

char* writeTwoDecimal(char* out, std::int32_t word, std::int32_t divisor) {
    std::int64_t h = hundredths(word, divisor);
    // The sign is written apart because h / 100 loses it: -5 gives 0, and the text must be -0.05.
    if (h < 0) {
        *out++ = '-';
        h = -h;
    }
    out = writeDecimal(out, h / 100);
    *out++ = '.';
    *out++ = static_cast<char>('0' + (h % 100) / 10);
    *out++ = static_cast<char>('0' + h % 10);
    return out;
}

char* writeZeroOrTwoDecimal(char* out, std::int32_t word, std::int32_t divisor) {
    if (word != 0) return writeTwoDecimal(out, word, divisor);
    *out++ = '0';
    return out;
}

char* writeWhole(char* out, std::int32_t word, std::int32_t divisor) {
    const std::int64_t h = hundredths(word, divisor);
    const std::int64_t sign = h < 0 ? -1 : 1;
    std::int64_t whole = h / 100;
    const std::int64_t rest = (h % 100) * sign; // 0..99
    // 150 gives whole 1, rest 50, so 2; 250 stays 2.
    if (rest > 50 || (rest == 50 && whole % 2 != 0)) whole += sign;
    return writeDecimal(out, whole);
}

} // namespace quillmar::forms
