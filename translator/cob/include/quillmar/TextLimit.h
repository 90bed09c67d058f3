#pragma once

#include <cstddef>

namespace quillmar {

// The most text any mode makes of one file: a small hostile file can name
// one long piece in every instruction and ask for terabytes.
inline constexpr std::size_t DefaultTextLimit = std::size_t{1} << 30;

// Text is handed to a front end in pieces of about this size, so that a
// long one need never be held whole.
inline constexpr std::size_t TextPieceBytes = std::size_t{1} << 20;

} // namespace quillmar
