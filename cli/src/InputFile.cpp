#include "InputFile.h"

#include "quillmar/ClsCob.h"
#include "quillmar/CobError.h"
#include "quillmar/RunTasks.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <new>

namespace quillmar::cli {

namespace {

#ifndef _WIN32
// Files from this size on get a region of their own, in 2 MiB pages.
constexpr std::size_t RegionFrom = std::size_t{2} << 20;
#endif

[[noreturn]] void fail(const std::string& what, int reason) {
    throw CobError(what + ": " + std::generic_category().message(reason));
}

std::string tooLarge() {
    return "cannot read: larger than " + std::to_string(MaxInputBytes) + " bytes, more than a COB file can use";
}

#ifdef _WIN32
using ReadCount = int;
ReadCount readSome(int fd, char* into, std::size_t count) {
    return _read(fd, into, static_cast<unsigned>(std::min<std::size_t>(count, 1u << 30)));
}
#else
using ReadCount = ssize_t;
ReadCount readSome(int fd, char* into, std::size_t count) {
    ReadCount got;
    do got = ::read(fd, into, count);
    while (got < 0 && errno == EINTR);
    return got;
}

ReadCount readSomeAt(int fd, char* into, std::size_t count, std::size_t at) {
    ReadCount got;
    do got = ::pread(fd, into, count, static_cast<off_t>(at));
    while (got < 0 && errno == EINTR);
    return got;
}

// Fills bytes [0, size) from the file. A large file is read in stretches on
// several threads: filling fresh memory costs more than the copy, and its
// page faults are taken side by side. The first stretch that fails names
// the fault.
void readStretches(int fd, char* bytes, std::size_t size) {
    constexpr std::size_t Stretch = std::size_t{4} << 20;
    constexpr unsigned MaxThreads = 8;
    const std::size_t count = std::max<std::size_t>(1, (size + Stretch - 1) / Stretch);
    // Per stretch: the bytes read, and errno when reading failed.
    std::vector<std::size_t> got(count, 0);
    std::vector<int> reasons(count, 0);
    runTasks(count, MaxThreads, [&](std::size_t k) {
        const std::size_t from = k * Stretch, to = std::min(size, from + Stretch);
        while (from + got[k] < to) {
            const ReadCount n = readSomeAt(fd, bytes + from + got[k], to - from - got[k], from + got[k]);
            if (n <= 0) {
                reasons[k] = n < 0 ? errno : 0;
                return;
            }
            got[k] += static_cast<std::size_t>(n);
        }
    });
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t from = k * Stretch, to = std::min(size, from + Stretch);
        if (reasons[k] != 0) fail("cannot read", reasons[k]);
        if (from + got[k] < to)
            throw CobError("cannot read: the file was cut short while it was read (" + std::to_string(from + got[k]) +
                           " of " + std::to_string(size) + " bytes)");
    }
}
#endif

// Standard input, a pipe or a redirected file, to its end.
std::string readStandardInput() {
#ifdef _WIN32
    _setmode(0, _O_BINARY);
#endif
    std::string data;
    std::size_t used = 0;
    for (;;) {
        if (data.size() - used < (1u << 16)) data.resize(std::max<std::size_t>(data.size() * 2, 1u << 16));
        const ReadCount got = readSome(0, data.data() + used, data.size() - used);
        if (got < 0) fail("cannot read", errno);
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
        if (used > MaxInputBytes) throw CobError(tooLarge());
    }
    data.resize(used);
    return data;
}

} // namespace

InputBytes::~InputBytes() {
#ifndef _WIN32
    if (region_) ::munmap(region_, regionSize_);
#endif
}

InputBytes::InputBytes(InputBytes&& other) noexcept
    : small_(std::move(other.small_)), region_(other.region_), regionSize_(other.regionSize_) {
    bytes_ = region_ ? other.bytes_ : std::string_view(small_);
    other.region_ = nullptr;
    other.bytes_ = {};
}

char* InputBytes::allocate(std::size_t size) {
#ifndef _WIN32
    if (size >= RegionFrom) {
        const std::size_t rounded = (size + RegionFrom - 1) / RegionFrom * RegionFrom;
        void* region = ::mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (region == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
        ::madvise(region, rounded, MADV_HUGEPAGE);
#endif
        region_ = region;
        regionSize_ = rounded;
        bytes_ = {static_cast<const char*>(region), size};
        return static_cast<char*>(region);
    }
#endif
    small_.resize(size);
    bytes_ = small_;
    return small_.data();
}

bool isStandardInput(std::string_view name) { return name == "-" || name == "/dev/stdin"; }

std::uint64_t expectedInputSize(const std::string& name) {
    std::error_code error;
    const auto size = isStandardInput(name) ? 0 : std::filesystem::file_size(name, error);
    return error ? 0 : size;
}

InputBytes readInput(const std::string& name) {
    if (isStandardInput(name)) return InputBytes(readStandardInput());
#ifdef _WIN32
    return InputBytes(readCobFile(name));
#else
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) fail("cannot open", errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) fail("cannot read", errno);
    if (S_ISDIR(info.st_mode)) throw CobError("cannot read: it is a folder");
    if (!S_ISREG(info.st_mode)) throw CobError("cannot read: not a regular file");
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size > MaxInputBytes) throw CobError(tooLarge());

    // The size found at open is the file: a copy, never a mapping, so that
    // a file cut short meanwhile cannot end the process with SIGBUS.
    InputBytes data;
    char* bytes = data.allocate(static_cast<std::size_t>(size));
    readStretches(fd, bytes, static_cast<std::size_t>(size));
    char extra;
    const ReadCount more = readSomeAt(fd, &extra, 1, static_cast<std::size_t>(size));
    if (more < 0) fail("cannot read", errno);
    if (more > 0)
        throw CobError("cannot read: the file grew while it was read (it had " + std::to_string(size) +
                       " bytes when opened)");
    return data;
#endif
}

} // namespace quillmar::cli
