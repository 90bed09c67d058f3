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

// The bytes of one input. A large regular file is mapped, since filling
// fresh memory with a copy costs more than the translation; the rest is held
// in memory. A mapped file that another program cuts short meanwhile reads
// as zeros from there on (never SIGBUS), and `changed()` then says so.
class InputBytes {
public:
    InputBytes() = default;
    explicit InputBytes(std::string bytes) : small_(std::move(bytes)), bytes_(small_) {}
    ~InputBytes();
    InputBytes(InputBytes&& other) noexcept;
    InputBytes& operator=(InputBytes&&) = delete;

    // Room for `size` bytes, which the caller fills; throws std::bad_alloc.
    char* allocate(std::size_t size);
    // The same, keeping the first `kept` bytes of what is held now (not a
    // mapped file): for a stream read as it comes.
    char* reallocate(std::size_t size, std::size_t kept);
    // The whole of the open file `fd` of `size` bytes, read-only; false when
    // the file cannot be mapped (the caller reads it instead). Keeps `fd`.
    bool map(int fd, std::size_t size);
    std::string_view view() const { return bytes_; }
    // For a mapped file, once its bytes have been used: empty when the file
    // is still as it was mapped, else the file's error.
    std::string changed() const;
    // A mapped file stays mapped until the process ends: the exit takes the
    // mapping down at less cost than unmapping it while task threads live.
    // For the run's last input.
    void leaveMappingToExit() { unmapAtEnd_ = false; }

private:
    friend InputBytes readStream(int fd, std::uint64_t limit);
    std::string small_;
    void* region_ = nullptr;
    std::size_t regionSize_ = 0;
    int mappedFd_ = -1;
    int guard_ = -1; // the slot that catches SIGBUS in the mapping
    bool unmapAtEnd_ = true;
    std::string_view bytes_;
};

// One input: a regular file as it was when opened (a file cut short or grown
// during the read is an error, never a crash), standard input to its end.
// Throws CobError. Check `changed()` after using the bytes.
InputBytes readInput(const std::string& name);

// A stream (standard input, a pipe) read to its end; more than `limit`
// bytes is an error, found without holding more than the limit and a byte.
// Throws CobError.
InputBytes readStream(int fd, std::uint64_t limit = MaxInputBytes);

// The size a regular file has now, 0 when unknown: for sharing memory
// among jobs before they read.
std::uint64_t expectedInputSize(const std::string& name);

} // namespace quillmar::cli
