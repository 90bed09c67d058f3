#pragma once

#include "quillmar/AsciiCase.h"

#include <string>
#include <string_view>
#include <unordered_map>

namespace quillmar::bos {

// Names of the language ignore ASCII case; maps are looked up by views of
// the source without copying them.
struct CaseHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
        std::size_t h = 14695981039346656037ull;
        for (const char c : s) h = (h ^ static_cast<unsigned char>(asciiLower(c))) * 1099511628211ull;
        return h;
    }
};

struct CaseEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return equalsIgnoringAsciiCase(a, b); }
};

template <typename Value>
using CaseMap = std::unordered_map<std::string, Value, CaseHash, CaseEqual>;

} // namespace quillmar::bos
