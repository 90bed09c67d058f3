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
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quillmar::cli {

namespace {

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

bool isStandardInput(std::string_view name) { return name == "-" || name == "/dev/stdin"; }

std::uint64_t expectedInputSize(const std::string& name)
{
    std::error_code error;
    const auto size = isStandardInput(name) ? 0 : std::filesystem::file_size(name, error);
    return error ? 0 : size;
}

std::string readInput(const std::string& name)
{
    if (isStandardInput(name))
        return readStandardInput();
#ifdef _WIN32
    return readCobFile(name);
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
    std::string data(static_cast<std::size_t>(size), '\0');
    std::size_t used = 0;
    while (used < data.size()) {
        const ReadCount got = readSome(fd, data.data() + used, data.size() - used);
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
