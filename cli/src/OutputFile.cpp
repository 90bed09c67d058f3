/*
 * Writes one output at a time through a descriptor that open sets up, write feeds and commit
 * closes, in that order; faults come back as text, an empty text meaning success. An empty
 * temporary_ marks a target written directly, so commit has nothing to rename and discard nothing
 * to remove. The destructor's discard cleans up whatever was not committed. Temporary names carry
 * the process id, which removeStaleTemporaries reads back to find files whose process has ended.
 */
#include "OutputFile.h"

#include "Platform.h"

#include <atomic>
#include <cerrno>
#include <charconv>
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

namespace fs = std::filesystem;

namespace {

constexpr std::string_view TemporaryPrefix = ".quillmar-";
constexpr std::string_view TemporarySuffix = ".tmp";

// ".quillmar-PID-N.tmp": short whatever the target's name, so a long valid
// name never fails for its temporary, and recognisable for the clean-up.
fs::path temporaryNameFor(const fs::path& target) {
    // Atomic because jobs on several threads draw names at once; the number keeps names within one
    // process apart.
    static std::atomic<unsigned long long> counter{0};
    std::string name(TemporaryPrefix);
    name.append(std::to_string(currentProcessId())).append("-").append(std::to_string(counter++));
    name.append(TemporarySuffix);
    fs::path temporary = target;
    temporary.replace_filename(name);
    return temporary;
}

// The process id in a temporary name of this program's naming, else -1.
long temporaryOwner(const std::string& name) {
    // At least one character must lie between prefix and suffix, so that first stays below last.
    if (name.size() <= TemporaryPrefix.size() + TemporarySuffix.size() || !name.starts_with(TemporaryPrefix) ||
        !name.ends_with(TemporarySuffix))
        return -1;
    const char* first = name.data() + TemporaryPrefix.size();
    const char* last = name.data() + name.size() - TemporarySuffix.size();
    long pid = -1;
    auto [stop, error] = std::from_chars(first, last, pid);
    if (error != std::errc{} || stop == last || *stop != '-') return -1;
    unsigned long long counter = 0;
    auto [end, counterError] = std::from_chars(stop + 1, last, counter);
    // The second number must reach the suffix exactly: ".quillmar-412-7.tmp" gives 412, while
    // ".quillmar-412-7x.tmp" gives -1.
    return counterError == std::errc{} && end == last ? pid : -1;
}

bool isStream(const fs::file_status& status) {
    return fs::is_character_file(status) || fs::is_block_file(status) || fs::is_fifo(status) || fs::is_socket(status);
}

int closeDescriptor(int fd) {
#ifdef _WIN32
    return _close(fd);
#else
    return ::close(fd);
#endif
}

} // namespace

std::string existsMessage(const fs::path& target) { return target.string() + " exists; use --force to replace it"; }

void removeStaleTemporaries(const fs::path& folder) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const long pid = temporaryOwner(it->path().filename().string());
        std::error_code statusError;
        // Parsing accepts a minus sign, so pid may be negative here. This process's own files are
        // passed over because they may still be in use.
        if (pid > 0 && pid != currentProcessId() && it->is_regular_file(statusError) && !processIsAlive(pid))
            fs::remove(it->path(), statusError);
    }
}

std::string OutputFile::failure(int reason) const {
    return "cannot write " + target_.string() + ": " + std::generic_category().message(reason);
}

std::string OutputFile::open(const fs::path& target, const std::string& input, bool replace, bool named) {
    target_ = target;
    replace_ = replace;
    std::error_code error;
    // Looks at the link itself, so a dangling link counts as existing and needs `replace`;
    // `followed` describes what a link leads to.
    const fs::file_status entry = fs::symlink_status(target, error);
    const bool exists = fs::exists(entry);
    const fs::file_status followed = exists ? fs::status(target, error) : entry;
    // Compares the files, not the spellings, so a link to the input is caught too.
    if (exists && fs::equivalent(input, target, error))
        return target.string() + " is the input file itself; give another output";
    if (fs::is_directory(followed)) return "cannot write " + target.string() + ": it is a folder";

    if (named && isStream(followed)) {
#ifdef _WIN32
        fd_ = _wopen(target.c_str(), _O_WRONLY | _O_BINARY);
#else
        // Without a reader a FIFO refuses at once (ENXIO) instead of blocking.
        fd_ = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0 && errno == ENXIO) return "cannot write " + target.string() + ": nothing reads from it";
        // Blocking is restored so that a slow reader makes write wait instead of failing with
        // EAGAIN.
        if (fd_ >= 0) ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
#endif
        return fd_ < 0 ? failure(errno) : std::string();
    }
    if (exists && !replace) return existsMessage(target);

    temporary_ = temporaryNameFor(target);
    fd_ = createTemporary(temporary_);
    if (fd_ < 0) {
        // errno is saved before other calls can change it. Clearing the name keeps discard from
        // removing a file this object did not create.
        const int reason = errno;
        temporary_.clear();
        return failure(reason);
    }
#ifndef _WIN32
    // A replaced file keeps its permissions and, where allowed, its owner.
    struct stat old {};
    if (exists && ::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        ::fchmod(fd_, old.st_mode & 07777);
        // Without the old owner the set-ID and sticky bits go, so 04755 becomes 0755.
        if (::fchown(fd_, old.st_uid, old.st_gid) != 0) ::fchmod(fd_, old.st_mode & 0777);
    }
#endif
    return {};
}

std::string OutputFile::write(std::string_view bytes) {
    // One call may take only part: of 10 bytes with 4 taken, the next round offers 6.
    while (!bytes.empty()) {
#ifdef _WIN32
        const int wrote =
            _write(fd_, bytes.data(), static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1u << 30)));
#else
        const ssize_t wrote = ::write(fd_, bytes.data(), bytes.size());
        if (wrote < 0 && errno == EINTR) continue;
#endif
        if (wrote < 0) return failure(errno);
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return {};
}

std::string OutputFile::commit() {
    const int fd = fd_;
    // Cleared first, so that discard never closes the descriptor a second time.
    fd_ = -1;
    // Closing can still report a failed write, so it must succeed before the rename replaces the
    // target.
    if (closeDescriptor(fd) != 0) {
        const int reason = errno;
        discard();
        return failure(reason);
    }
    if (temporary_.empty()) return {};
    std::error_code error;
    // Checked again just before the rename, for a file made meanwhile.
    if (!replace_ && fs::exists(fs::symlink_status(target_, error))) {
        discard();
        return existsMessage(target_);
    }
    fs::rename(temporary_, target_, error);
    if (error) {
        discard();
        return "cannot write " + target_.string() + ": " + error.message();
    }
    forgetTemporary(temporary_);
    temporary_.clear();
    return {};
}

void OutputFile::discard() {
    if (fd_ >= 0) closeDescriptor(fd_);
    fd_ = -1;
    if (!temporary_.empty()) {
        std::error_code ignored;
        // Removed before it is unregistered, so an interrupt in between still knows the file.
        fs::remove(temporary_, ignored);
        forgetTemporary(temporary_);
        temporary_.clear();
    }
}

} // namespace quillmar::cli
