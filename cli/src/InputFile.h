#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillmar::cli {

// A FILE argument that stands for standard input.
bool isStandardInput(std::string_view name);

// No input is read beyond this many bytes, from a file or a pipe: a COB
// file's 32-bit offsets and word counts need far less.
inline constexpr std::uint64_t MaxInputBytes = std::uint64_t{1} << 32;

// The bytes of one input, held in memory. Large files go to memory of their
// own in large pages where the system has them: filling fresh memory page
// by page would cost more than the translation.
class InputBytes {
public:
    InputBytes() = default;
    explicit InputBytes(std::string bytes) : small_(std::move(bytes)), bytes_(small_) {}
    ~InputBytes();
    InputBytes(InputBytes&& other) noexcept;
    InputBytes& operator=(InputBytes&&) = delete;

    // Room for `size` bytes, which the caller fills; throws std::bad_alloc.
    char* allocate(std::size_t size);
    std::string_view view() const { return bytes_; }

private:
    std::string small_;
    void* region_ = nullptr;
    std::size_t regionSize_ = 0;
    std::string_view bytes_;
};

// One input read whole into memory: a regular file as it was when opened (a
// file cut short or grown during the read is an error, never a crash),
// standard input to its end. Throws CobError.
InputBytes readInput(const std::string& name);

// The size a regular file has now, 0 when unknown: for sharing memory
// among jobs before they read.
std::uint64_t expectedInputSize(const std::string& name);

} // namespace quillmar::cli
