#include "InputFile.h"

#include "quillmar/ClsCob.h"
#include "quillmar/CobError.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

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

[[noreturn]] void fail(const std::string& what, int reason)
{
    throw CobError(what + ": " + std::generic_category().message(reason));
}

std::string tooLarge()
{
    return "cannot read: larger than " + std::to_string(MaxInputBytes) + " bytes, more than a COB file can use";
}

#ifdef _WIN32
using ReadCount = int;
ReadCount readSome(int fd, char* into, std::size_t count)
{
    return _read(fd, into, static_cast<unsigned>(std::min<std::size_t>(count, 1u << 30)));
}
#else
using ReadCount = ssize_t;
ReadCount readSome(int fd, char* into, std::size_t count)
{
    ReadCount got;
    do
        got = ::read(fd, into, count);
    while (got < 0 && errno == EINTR);
    return got;
}
#endif

// Standard input, a pipe or a redirected file, to its end.
std::string readStandardInput()
{
#ifdef _WIN32
    _setmode(0, _O_BINARY);
#endif
    std::string data;
    std::size_t used = 0;
    for (;;) {
        if (data.size() - used < (1u << 16))
            data.resize(std::max<std::size_t>(data.size() * 2, 1u << 16));
        const ReadCount got = readSome(0, data.data() + used, data.size() - used);
        if (got < 0)
            fail("cannot read", errno);
        if (got == 0)
            break;
        used += static_cast<std::size_t>(got);
        if (used > MaxInputBytes)
            throw CobError(tooLarge());
    }
    data.resize(used);
    return data;
}

} // namespace

InputBytes::~InputBytes()
{
#ifndef _WIN32
    if (region_)
        ::munmap(region_, regionSize_);
#endif
}

InputBytes::InputBytes(InputBytes&& other) noexcept
    : small_(std::move(other.small_)), region_(other.region_), regionSize_(other.regionSize_)
{
    bytes_ = region_ ? other.bytes_ : std::string_view(small_);
    other.region_ = nullptr;
    other.bytes_ = {};
}

char* InputBytes::allocate(std::size_t size)
{
#ifndef _WIN32
    if (size >= RegionFrom) {
        const std::size_t rounded = (size + RegionFrom - 1) / RegionFrom * RegionFrom;
        void* region = ::mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (region == MAP_FAILED)
            throw std::bad_alloc();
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

std::uint64_t expectedInputSize(const std::string& name)
{
    std::error_code error;
    const auto size = isStandardInput(name) ? 0 : std::filesystem::file_size(name, error);
    return error ? 0 : size;
}

InputBytes readInput(const std::string& name)
{
    if (isStandardInput(name))
        return InputBytes(readStandardInput());
#ifdef _WIN32
    return InputBytes(readCobFile(name));
#else
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        fail("cannot open", errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        fail("cannot read", errno);
    if (S_ISDIR(info.st_mode))
        throw CobError("cannot read: it is a folder");
    if (!S_ISREG(info.st_mode))
        throw CobError("cannot read: not a regular file");
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size > MaxInputBytes)
        throw CobError(tooLarge());

    // The size found at open is the file: a copy, never a mapping, so that
    // a file cut short meanwhile cannot end the process with SIGBUS.
    InputBytes data;
    char* bytes = data.allocate(static_cast<std::size_t>(size));
    std::size_t used = 0;
    while (used < size) {
        const ReadCount got = readSome(fd, bytes + used, static_cast<std::size_t>(size) - used);
        if (got < 0)
            fail("cannot read", errno);
        if (got == 0)
            throw CobError("cannot read: the file was cut short while it was read (" + std::to_string(used) + " of " +
                           std::to_string(size) + " bytes)");
        used += static_cast<std::size_t>(got);
    }
    char extra;
    const ReadCount more = readSome(fd, &extra, 1);
    if (more < 0)
        fail("cannot read", errno);
    if (more > 0)
        throw CobError("cannot read: the file grew while it was read (it had " + std::to_string(size) +
                       " bytes when opened)");
    return data;
#endif
}

} // namespace quillmar::cli
