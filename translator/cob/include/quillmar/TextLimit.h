#pragma once

#include <cstddef>

namespace quillmar {

// The most text any mode makes of one file: a small hostile file can name
// one long piece in every instruction and ask for terabytes.
inline constexpr std::size_t DefaultTextLimit = std::size_t{1} << 30;

} // namespace quillmar
