#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillmar::bos {

// The word for a number as written (digits with an optional fraction: "5",
// "5.", ".5", "12.25") times `factor` (1, or a bracket's unit), computed
// exactly in decimal and rounded to the nearest whole number, halves away
// from zero, with the sign applied last. nullopt when the result does not
// fit in a signed 32-bit word.
std::optional<std::int32_t> scaledConstant(std::string_view digits, std::int32_t factor, bool negative);

} // namespace quillmar::bos
