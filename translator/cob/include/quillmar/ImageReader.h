#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace quillmar {

// Every read of the COB image goes through here. Bytes at or beyond the end
// read as 0; callers reject negative offsets before they get this far.
class ImageReader {
public:
    explicit ImageReader(std::string_view image) : image_(image) {}

    std::int64_t size() const { return static_cast<std::int64_t>(image_.size()); }

    // `count` words from `offset` on, in place; see CobView::WordRun.
    template <typename View>
    View wordsInPlace(std::int64_t offset, std::size_t count) const {
        View view;
        view.count = count;
        const std::int64_t inFile = offset < size() ? (size() - offset) / 4 : 0;
        view.wholeCount = std::min<std::size_t>(count, static_cast<std::size_t>(inFile));
        view.whole = view.wholeCount ? image_.data() + offset : nullptr;
        if (view.wholeCount < count) view.tail = word(offset + 4 * static_cast<std::int64_t>(view.wholeCount));
        return view;
    }

    // A little-endian word at any alignment.
    static std::int32_t load(const char* bytes) {
        std::uint32_t u;
        std::memcpy(&u, bytes, 4);
        if constexpr (std::endian::native == std::endian::big)
            u = static_cast<std::uint32_t>(byteswap(static_cast<std::int32_t>(u)));
        return static_cast<std::int32_t>(u);
    }

    std::int32_t word(std::int64_t offset) const {
        std::int32_t value = 0;
        readWords(offset, 1, &value);
        return value;
    }

    // `count` consecutive little-endian words from `offset`.
    void readWords(std::int64_t offset, std::size_t count, std::int32_t* out) const {
        if (count == 0) return; // `out` may be the null data() of an empty array
        const std::size_t wanted = count * 4;
        const std::size_t present =
            offset >= size() ? 0 : std::min<std::size_t>(wanted, image_.size() - static_cast<std::size_t>(offset));
        if (present > 0) std::memcpy(out, image_.data() + offset, present);
        std::memset(reinterpret_cast<char*>(out) + present, 0, wanted - present);
        if constexpr (std::endian::native == std::endian::big)
            for (std::size_t i = 0; i < count; ++i) out[i] = byteswap(out[i]);
    }

    // The bytes from `offset` up to the first zero byte or the end.
    std::string_view name(std::int64_t offset) const {
        if (offset >= size()) return {};
        const std::string_view rest = image_.substr(static_cast<std::size_t>(offset));
        return rest.substr(0, std::min(rest.find('\0'), rest.size()));
    }

private:
    static std::int32_t byteswap(std::int32_t v) {
        const auto u = static_cast<std::uint32_t>(v);
        return static_cast<std::int32_t>((u >> 24) | ((u >> 8) & 0xFF00u) | ((u << 8) & 0xFF0000u) | (u << 24));
    }

    std::string_view image_;
};

} // namespace quillmar
