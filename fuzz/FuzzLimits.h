#pragma once

#include "quillmar/Settings.h"

#include <cstddef>
#include <cstdint>

namespace quillmar::fuzz {

// A few megabytes of text is far more than any input of -max_len yields in
// a real file; beyond it a hostile input only makes the run slow.
inline constexpr std::size_t TextLimit = std::size_t{4} << 20;

// The decompiler settings a last input byte of 0x80 or more gives, as a
// user's --set does: each of linear, circle, rounding and tail left to be
// found or given as one of the values real files use.
inline bool isSettingsByte(std::uint8_t byte) { return byte >= 0x80; }
inline SettingValues givenSettings(std::uint8_t selector) {
    SettingValues given;
    constexpr std::int64_t Linear[] = {163840, 65536, 81920};
    constexpr Tail Tails[] = {Tail::Sound, Tail::CodeBlock, Tail::PerScript};
    if (const unsigned l = selector & 3u; l != 0) given.linear = Linear[l - 1];
    if (selector & 4u) given.circle = selector & 8u ? 65535 : 65520;
    if (selector & 16u) given.rounding = selector & 32u ? Rounding::Nearest : Rounding::Truncate;
    if (selector & 64u) given.tail = Tails[(selector >> 2) % 3];
    return given;
}

} // namespace quillmar::fuzz
