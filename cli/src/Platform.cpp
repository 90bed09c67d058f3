#include "Platform.h"

#include <mutex>
#include <set>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <unistd.h>
#endif

namespace quillmar::cli {

namespace {

std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::set<std::filesystem::path>& registry() {
    static std::set<std::filesystem::path> paths;
    return paths;
}

// Under the registry's lock: after an interrupt no new temporary is made.
bool interrupted = false;

void removeRegistered() {
    std::error_code ignored;
    for (const auto& path : registry()) std::filesystem::remove(path, ignored);
    registry().clear();
}

} // namespace

#ifdef _WIN32

void ensureStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd)
        if (_get_osfhandle(fd) == -1) {
            const int opened = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
            if (opened >= 0 && opened != fd) {
                _dup2(opened, fd);
                _close(opened);
            }
        }
}

namespace {
BOOL WINAPI onConsoleEvent(DWORD) {
    std::lock_guard lock(registryMutex());
    interrupted = true;
    removeRegistered();
    return FALSE; // the default handler then ends the process
}
} // namespace

void removeTemporariesOnInterrupt() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

void reserveThreadHeaps() {}

long currentProcessId() { return static_cast<long>(_getpid()); }

bool processIsAlive(long pid) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
    const bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return alive;
}

int createTemporary(const std::filesystem::path& path) {
    std::lock_guard lock(registryMutex());
    if (interrupted) return -1;
    const int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd >= 0) registry().insert(path);
    return fd;
}

#else

void ensureStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open() takes the lowest free descriptor, which is this one.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

void removeTemporariesOnInterrupt() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    // Every thread started later inherits the mask; one thread waits for
    // the signals and may then take locks and remove files freely.
    if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) return;
    try {
        std::thread([signals] {
            int signal = 0;
            if (sigwait(&signals, &signal) != 0) return;
            std::lock_guard lock(registryMutex());
            interrupted = true;
            removeRegistered();
            // End the way the signal would have ended the process.
            std::signal(signal, SIG_DFL);
            sigset_t only;
            sigemptyset(&only);
            sigaddset(&only, signal);
            pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
            std::raise(signal);
            _exit(128 + signal);
        }).detach();
    } catch (const std::system_error&) {
        pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    }
}

void reserveThreadHeaps() {
#ifdef __GLIBC__
    // A new heap is made writable this far beyond its first request, in one
    // step; its pages cost no memory until they are touched.
    constexpr int ThreadHeapPadding = 16 << 20;
    ::mallopt(M_TOP_PAD, ThreadHeapPadding);
#endif
}

long currentProcessId() { return static_cast<long>(::getpid()); }

bool processIsAlive(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH); }

int createTemporary(const std::filesystem::path& path) {
    std::lock_guard lock(registryMutex());
    if (interrupted) {
        errno = EINTR;
        return -1;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) registry().insert(path);
    return fd;
}

#endif

void forgetTemporary(const std::filesystem::path& path) {
    std::lock_guard lock(registryMutex());
    registry().erase(path);
}

} // namespace quillmar::cli
