#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace quillmar {

// A growable run of bytes written through a pointer: one capacity check per
// line instead of one per part. It keeps its capacity when cleared, so the
// translation of one script after another reuses the same memory.
class TextBuffer {
public:
    // Room for `n` more bytes; write them from the returned pointer and pass
    // the end of what was written to commit().
    char* reserve(std::size_t n) {
        if (capacity_ - size_ < n) grow(n);
        return data_.get() + size_;
    }
    void commit(const char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }

    std::string_view view() const { return {data_.get(), size_}; }
    std::size_t size() const { return size_; }
    void clear() { size_ = 0; }
    void truncate(std::size_t size) { size_ = size < size_ ? size : size_; }

private:
    void grow(std::size_t n) {
        std::size_t capacity = capacity_ ? capacity_ : 4096;
        while (capacity - size_ < n) capacity *= 2;
        std::unique_ptr<char[]> data(new char[capacity]);
        if (size_) std::memcpy(data.get(), data_.get(), size_);
        data_ = std::move(data);
        capacity_ = capacity;
    }

    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

} // namespace quillmar
