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

#include <atomic>
#include <csignal>
#include <new>

namespace quillmar::cli {

namespace {

#ifndef _WIN32
// The mappings a SIGBUS may hit: a file mapped whole is cut short by another
// program, and the pages beyond its new end can no longer be read. The
// handler puts zero pages in their place and marks the mapping, so the
// translation ends on zeros and the file's error is reported after it.
struct BusGuard {
    std::atomic<char*> start{nullptr};
    std::atomic<std::size_t> size{0};
    std::atomic<bool> hit{false};
};
constexpr int BusGuards = 64;
BusGuard busGuards[BusGuards];
struct sigaction previousBusAction {};

void onBusError(int signal, siginfo_t* info, void* context) {
    auto* at = static_cast<char*>(info->si_addr);
    for (BusGuard& guard : busGuards) {
        char* const start = guard.start.load();
        const std::size_t size = guard.size.load();
        if (!start || at < start || at >= start + size) continue;
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        char* const from = start + static_cast<std::size_t>(at - start) / page * page;
        const std::size_t length = start + size - from;
        if (::mmap(from, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) break;
        guard.hit.store(true);
        return;
    }
    // Not a mapping of ours: what would have happened without this handler.
    if (previousBusAction.sa_flags & SA_SIGINFO && previousBusAction.sa_sigaction) {
        previousBusAction.sa_sigaction(signal, info, context);
        return;
    }
    if (previousBusAction.sa_handler != SIG_DFL && previousBusAction.sa_handler != SIG_IGN &&
        previousBusAction.sa_handler) {
        previousBusAction.sa_handler(signal);
        return;
    }
    ::signal(SIGBUS, SIG_DFL);
    ::raise(SIGBUS);
}

// A free slot for [start, start + size), or -1 when all are taken.
int guardMapping(char* start, std::size_t size) {
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        return ::sigaction(SIGBUS, &action, &previousBusAction) == 0;
    }();
    if (!installed) return -1;
    for (int k = 0; k < BusGuards; ++k) {
        char* expected = nullptr;
        if (busGuards[k].start.compare_exchange_strong(expected, start)) {
            busGuards[k].hit.store(false);
            busGuards[k].size.store(size);
            return k;
        }
    }
    return -1;
}

void releaseGuard(int k) {
    busGuards[k].size.store(0);
    busGuards[k].start.store(nullptr);
}
#endif

#ifndef _WIN32
// Files from this size on get a region of their own, in 2 MiB pages.
constexpr std::size_t RegionFrom = std::size_t{2} << 20;
#endif

[[noreturn]] void fail(const std::string& what, int reason) {
    throw CobError(what + ": " + std::generic_category().message(reason));
}

std::string tooLarge(std::uint64_t limit = MaxInputBytes) {
    return "cannot read: larger than " + std::to_string(limit) + " bytes, more than a COB file can use";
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

} // namespace

InputBytes::~InputBytes() {
#ifndef _WIN32
    if (guard_ >= 0) releaseGuard(guard_);
    if (region_ && (unmapAtEnd_ || mappedFd_ < 0)) ::munmap(region_, regionSize_);
    if (mappedFd_ >= 0) ::close(mappedFd_);
#endif
}

InputBytes::InputBytes(InputBytes&& other) noexcept
    : small_(std::move(other.small_)), region_(other.region_), regionSize_(other.regionSize_),
      mappedFd_(other.mappedFd_), guard_(other.guard_), unmapAtEnd_(other.unmapAtEnd_) {
    bytes_ = region_ ? other.bytes_ : std::string_view(small_);
    other.region_ = nullptr;
    other.mappedFd_ = -1;
    other.guard_ = -1;
    other.bytes_ = {};
}

bool InputBytes::map(int fd, std::size_t size) {
#ifdef _WIN32
    (void)fd;
    (void)size;
    return false;
#else
    if (size == 0) return false;
    // Not populated up front: the pages come in as they are first read, by
    // the threads that read them, side by side.
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) return false;
    const int guard = guardMapping(static_cast<char*>(mapped), size);
    if (guard < 0) {
        ::munmap(mapped, size);
        return false;
    }
    region_ = mapped;
    regionSize_ = size;
    mappedFd_ = fd;
    guard_ = guard;
    bytes_ = {static_cast<const char*>(mapped), size};
    return true;
#endif
}

std::string InputBytes::changed() const {
#ifndef _WIN32
    if (mappedFd_ < 0) return {};
    struct stat info {};
    const bool cut = busGuards[guard_].hit.load();
    if (!cut && ::fstat(mappedFd_, &info) == 0 && static_cast<std::uint64_t>(info.st_size) == bytes_.size()) return {};
    if (cut || static_cast<std::uint64_t>(info.st_size) < bytes_.size())
        return "cannot read: the file was cut short while it was read (it had " + std::to_string(bytes_.size()) +
               " bytes when opened)";
    return "cannot read: the file grew while it was read (it had " + std::to_string(bytes_.size()) +
           " bytes when opened)";
#else
    return {};
#endif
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

char* InputBytes::reallocate(std::size_t size, std::size_t kept) {
#ifndef _WIN32
    if (size >= RegionFrom) {
        const std::size_t rounded = (size + RegionFrom - 1) / RegionFrom * RegionFrom;
        char* const from = region_ ? static_cast<char*>(region_) : small_.data();
#ifdef MREMAP_MAYMOVE
        // The kernel moves the pages: no copy, and no second buffer.
        if (region_) {
            void* moved = ::mremap(region_, regionSize_, rounded, MREMAP_MAYMOVE);
            if (moved == MAP_FAILED) throw std::bad_alloc();
            region_ = moved;
            regionSize_ = rounded;
            bytes_ = {static_cast<const char*>(moved), size};
            return static_cast<char*>(moved);
        }
#endif
        InputBytes larger;
        char* const bytes = larger.allocate(size);
        std::copy(from, from + kept, bytes);
        std::swap(region_, larger.region_);
        std::swap(regionSize_, larger.regionSize_);
        std::string().swap(small_);
        bytes_ = larger.bytes_;
        return bytes;
    }
#endif
    (void)kept;
    small_.resize(size);
    bytes_ = small_;
    return small_.data();
}

InputBytes readStream(int fd, std::uint64_t limit) {
#ifdef _WIN32
    _setmode(fd, _O_BINARY);
#endif
    // Room doubles as the bytes come, up to one byte beyond the limit: the
    // byte that tells a stream over the limit from one of just the limit.
    const auto most = static_cast<std::size_t>(std::min<std::uint64_t>(limit, SIZE_MAX - 1) + 1);
    InputBytes data;
    char* bytes = nullptr;
    std::size_t capacity = 0, used = 0;
    for (;;) {
        if (used == capacity) {
            if (capacity == most) throw CobError(tooLarge(limit));
            capacity = std::min(most, std::max<std::size_t>(capacity * 2, 1u << 16));
            bytes = data.reallocate(capacity, used);
        }
        const ReadCount got = readSome(fd, bytes + used, capacity - used);
        if (got < 0) fail("cannot read", errno);
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    // Held in a string the bytes are all of it, also once moved.
    if (data.region_) {
        data.bytes_ = data.bytes_.substr(0, used);
    } else {
        data.small_.resize(used);
        data.bytes_ = data.small_;
    }
    return data;
}

bool isStandardInput(std::string_view name) { return name == "-" || name == "/dev/stdin"; }

std::uint64_t expectedInputSize(const std::string& name) {
    std::error_code error;
    const auto size = isStandardInput(name) ? 0 : std::filesystem::file_size(name, error);
    return error ? 0 : size;
}

InputBytes readInput(const std::string& name) {
    if (isStandardInput(name)) return readStream(0);
#ifdef _WIN32
    return InputBytes(readCobFile(name));
#else
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) fail("cannot open", errno);
    struct Closer {
        int fd;
        ~Closer() {
            if (fd >= 0) ::close(fd);
        }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) fail("cannot read", errno);
    if (S_ISDIR(info.st_mode)) throw CobError("cannot read: it is a folder");
    if (!S_ISREG(info.st_mode)) throw CobError("cannot read: not a regular file");
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size > MaxInputBytes) throw CobError(tooLarge());

    // The size found at open is the file. A large one is mapped, guarded
    // against being cut short meanwhile; a small one, or one that cannot be
    // mapped, is copied.
    InputBytes data;
    if (size >= RegionFrom && data.map(fd, static_cast<std::size_t>(size))) {
        closer.fd = -1;
        return data;
    }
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
