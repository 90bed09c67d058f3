#pragma once

#include <cstddef>

namespace quillmar::fuzz {

// A few megabytes of text is far more than any input of -max_len yields in
// a real file; beyond it a hostile input only makes the run slow.
inline constexpr std::size_t TextLimit = std::size_t{4} << 20;

} // namespace quillmar::fuzz
