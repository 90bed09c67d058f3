/*
 * Reads regular files whole and replaces files by renaming, with a stamp that callers can compare
 * to notice a change. A read makes its checks and takes its stamp on the opened descriptor, so
 * both concern the very file being read. A replacement runs through temporary file, permissions,
 * content, sync, stamp, close and rename, in that order; a failure once the temporary file exists
 * removes it and leaves the target as it was.
 */
#include "WholeFile.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmar {
namespace {

FileStamp StampOf(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::int64_t>(status.st_size), static_cast<std::int64_t>(status.st_mtim.tv_sec),
            static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
}

// A name beside file that nobody can guess ahead of time.
std::filesystem::path TemporaryBeside(const std::filesystem::path& file) {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    // `sizeof letters` is 37 because it counts the terminating NUL, and the range includes both
    // ends, so the last index is 35, the `9`.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    std::string suffix = ".tmp-";
    for (int i = 0; i < 16; ++i) suffix += letters[pick(random)];
    std::filesystem::path temporary = file;
    temporary += suffix;
    return temporary;
}

bool WriteAll(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t count = ::write(fd, content.data(), content.size());
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        // write may take fewer bytes than asked; the rest goes in the next round.
        content.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

} // namespace

ReadStatus ReadWholeFile(const std::filesystem::path& file, std::string& content, FileStamp* stamp, std::size_t limit) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? ReadStatus::Missing : ReadStatus::Failed;
    struct stat status {};
    ReadStatus result = ReadStatus::Read;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || static_cast<std::uint64_t>(status.st_size) > limit) {
        result = ReadStatus::Failed;
    } else {
        content.clear();
        content.reserve(static_cast<std::size_t>(status.st_size));
        char buffer[8192];
        for (;;) {
            const ssize_t count = ::read(fd, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) {
                result = count < 0 ? ReadStatus::Failed : ReadStatus::Read;
                break;
            }
            content.append(buffer, static_cast<std::size_t>(count));
            // Checked after the append, so `content` exceeds `limit` by at most one buffer. After
            // a failure here or in read, it holds part of the file.
            if (content.size() > limit) { // the file grew while it was read
                result = ReadStatus::Failed;
                break;
            }
        }
    }
    // The stamp dates from before the first read, so a write during the read makes a later stamp
    // differ instead of going unnoticed.
    if (result == ReadStatus::Read && stamp) *stamp = StampOf(status);
    ::close(fd);
    return result;
}

std::optional<FileStamp> StampOf(const std::filesystem::path& file) {
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return StampOf(status);
}

bool ReplaceFile(const std::filesystem::path& file, std::string_view content, FileStamp* written) {
    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
        temporary = TemporaryBeside(file);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        // Only a name that is already taken is worth another try with a new name.
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    bool ok = true;
    // fchmod ignores the umask, which the mode given to open does not. Without an old regular file
    // the new one keeps what open gave it.
    if (struct stat old{}; ::lstat(file.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    ok = ok && WriteAll(fd, content) && ::fsync(fd) == 0;
    struct stat status {};
    // Renaming keeps the inode, size and modification time, so this stamp still fits the file
    // under its final name.
    ok = ok && ::fstat(fd, &status) == 0;
    // close stands first so that the descriptor is released even when an earlier step failed.
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temporary.c_str(), file.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    if (written) *written = StampOf(status);
    return true;
}

} // namespace quillmar
