#include <quillmar/RegistryStore.h>

#include "DesktopAssociation.h"
#include "RegFile.h"
#include "WholeFile.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quillmar {
namespace {

constexpr std::string_view RootName = "HKEY_CLASSES_ROOT";
constexpr RegistryResult KeyDeleted = 1018; // ERROR_KEY_DELETED
constexpr auto LockTimeout = std::chrono::seconds(3);

// An exclusive lock on a file beside the store, held for one
// read-modify-write. The store itself is replaced by rename, so it cannot
// carry the lock. The lock file also counts the writes, so that an instance
// knows whether the store it read last is still the one on disk.
class StoreLock {
public:
    explicit StoreLock(const std::filesystem::path& storeFile) {
        fd_ = ::open(LockFile(storeFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        struct stat status {};
        if (fd_ >= 0 && (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode) || !Acquire())) Release();
    }
    ~StoreLock() { Release(); }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    bool Held() const { return fd_ >= 0; }

    std::uint64_t Generation() const { return GenerationOf(fd_); }
    // The count without taking the lock: read before the store, it is never
    // newer than what the store then holds.
    static std::uint64_t Peek(const std::filesystem::path& storeFile) {
        const int fd = ::open(LockFile(storeFile).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) return 0;
        const std::uint64_t generation = GenerationOf(fd);
        ::close(fd);
        return generation;
    }
    void SetGeneration(std::uint64_t generation) {
        const std::string text = std::to_string(generation) + "\n";
        if (::pwrite(fd_, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()))
            (void)::ftruncate(fd_, static_cast<off_t>(text.size()));
    }

private:
    static std::filesystem::path LockFile(const std::filesystem::path& storeFile) {
        std::filesystem::path lockFile = storeFile;
        lockFile += ".lock";
        return lockFile;
    }
    static std::uint64_t GenerationOf(int fd) {
        char text[24] = {};
        const ssize_t count = ::pread(fd, text, sizeof text - 1, 0);
        std::uint64_t generation = 0;
        if (count > 0) std::from_chars(text, text + count, generation);
        return generation;
    }
    // Waits a bounded time: an instance that hangs must not hang the others.
    bool Acquire() {
        const auto deadline = std::chrono::steady_clock::now() + LockTimeout;
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    void Release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    int fd_ = -1;
};

std::filesystem::path EnvironmentFolder(const char* variable, const char* homeRelative) {
    if (const char* value = std::getenv(variable); value && value[0] == '/') return value;
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::filesystem::path(home) / homeRelative;
    return {};
}

} // namespace

// The store as this instance read or wrote it last.
struct RegistryStore::Cache {
    RegTree tree;
    std::string text; // the file's bytes
    FileStamp stamp;
    std::uint64_t generation = 0;
};

RegistryStore::RegistryStore(std::filesystem::path storeFile, std::filesystem::path desktopDataHome)
    : storeFile_(std::move(storeFile)), dataHome_(std::move(desktopDataHome)) {}

RegistryStore::~RegistryStore() = default;

// The store, read again only when the file changed since this instance saw
// it (its stamp and the lock file's count of writes agree); a missing file
// is an empty store when missingIsEmpty.
RegistryResult RegistryStore::Load(bool missingIsEmpty, std::uint64_t generation, const RegTree*& tree) {
    if (storeFile_.empty()) return RegistryIoFailed;
    const auto stamp = StampOf(storeFile_);
    if (cache_ && stamp && *stamp == cache_->stamp && generation == cache_->generation) {
        tree = &cache_->tree;
        return RegistrySuccess;
    }
    std::string text;
    FileStamp readStamp;
    ++loadCount_;
    switch (ReadWholeFile(storeFile_, text, &readStamp)) {
    case ReadStatus::Missing: {
        if (!missingIsEmpty) return RegistryNotFound;
        cache_.reset();
        static const RegTree empty;
        tree = &empty;
        return RegistrySuccess;
    }
    case ReadStatus::Failed: return RegistryIoFailed;
    case ReadStatus::Read: break;
    }
    auto parsed = RegTree::Parse(text);
    if (!parsed) return RegistryCorrupt;
    cache_ = std::make_unique<Cache>(Cache{std::move(*parsed), std::move(text), readStamp, generation});
    tree = &cache_->tree;
    return RegistrySuccess;
}

// Runs change on a copy of the store under the lock, saves the result and
// then runs afterSave on it, still under the lock.
template <typename Change, typename AfterSave>
RegistryResult RegistryStore::Update(Change change, AfterSave afterSave) {
    if (storeFile_.empty()) return RegistryIoFailed;
    std::error_code error;
    std::filesystem::create_directories(storeFile_.parent_path(), error);
    StoreLock lock(storeFile_);
    if (!lock.Held()) return RegistryIoFailed;
    const std::uint64_t generation = lock.Generation();
    const RegTree* loaded = nullptr;
    if (RegistryResult result = Load(true, generation, loaded); result != RegistrySuccess) return result;
    RegTree tree = *loaded;
    if (RegistryResult result = change(tree); result != RegistrySuccess) return result;
    std::string text = tree.Format();
    // A start that finds its keys in place writes nothing.
    if (!cache_ || text != cache_->text) {
        FileStamp written;
        if (!ReplaceFile(storeFile_, text, &written)) return RegistryIoFailed;
        lock.SetGeneration(generation + 1);
        cache_ = std::make_unique<Cache>(Cache{std::move(tree), std::move(text), written, generation + 1});
    }
    return afterSave(cache_->tree);
}

RegistryResult RegistryStore::KeyPath(RegistryKey root, const std::string& subKey, std::string& path) const {
    if (root == ClassesRoot) {
        path = RootName;
    } else if (auto open = openKeys_.find(root); open != openKeys_.end()) {
        path = open->second;
    } else {
        return RegistryInvalidHandle;
    }
    if (subKey.empty()) return RegistrySuccess;
    if (subKey.front() == '\\' || subKey.back() == '\\' || subKey.find("\\\\") != std::string::npos ||
        subKey.find_first_of("\r\n") != std::string::npos)
        return RegistryBadPath;
    path += '\\';
    path += subKey;
    return RegistrySuccess;
}

RegistryKey RegistryStore::Remember(std::string path) {
    const RegistryKey key = nextKey_++;
    openKeys_.emplace(key, std::move(path));
    return key;
}

RegistryResult RegistryStore::OpenKey(RegistryKey root, const std::string& subKey, std::uint32_t, RegistryKey& key) {
    std::string path;
    if (RegistryResult result = KeyPath(root, subKey, path); result != RegistrySuccess) return result;
    const RegTree* tree = nullptr;
    if (RegistryResult result = Load(false, StoreLock::Peek(storeFile_), tree); result != RegistrySuccess)
        return result;
    if (path != RootName && !tree->Find(path)) return RegistryNotFound;
    key = Remember(std::move(path));
    return RegistrySuccess;
}

RegistryResult RegistryStore::CreateKey(RegistryKey root, const std::string& subKey, std::uint32_t, RegistryKey& key) {
    std::string path;
    if (RegistryResult result = KeyPath(root, subKey, path); result != RegistrySuccess) return result;
    const RegistryResult result = Update(
        [&](RegTree& tree) {
            tree.Ensure(path);
            return RegistrySuccess;
        },
        [](const RegTree&) { return RegistrySuccess; });
    if (result == RegistrySuccess) key = Remember(std::move(path));
    return result;
}

RegistryResult RegistryStore::SetValue(RegistryKey key, const std::string& valueName, std::uint32_t type,
                                       std::string_view data) {
    const auto open = openKeys_.find(key);
    if (open == openKeys_.end()) return RegistryInvalidHandle;
    const std::string& path = open->second;
    return Update(
        [&](RegTree& tree) {
            if (path != RootName && !tree.Find(path)) return KeyDeleted;
            tree.Ensure(path).SetValue(valueName, type, data);
            return RegistrySuccess;
        },
        [&](const RegTree& tree) {
            if (dataHome_.empty() || InstallDesktopAssociations(tree, dataHome_)) return RegistrySuccess;
            return RegistryIoFailed;
        });
}

void RegistryStore::CloseKey(RegistryKey key) { openKeys_.erase(key); }

std::filesystem::path RegistryStore::UserStoreFile() {
    const auto config = EnvironmentFolder("XDG_CONFIG_HOME", ".config");
    return config.empty() ? config : config / "quillmar" / "registry.reg";
}

std::filesystem::path RegistryStore::UserDataHome() { return EnvironmentFolder("XDG_DATA_HOME", ".local/share"); }

RegistryLayer& PlatformRegistry() {
    static RegistryStore store(RegistryStore::UserStoreFile(), RegistryStore::UserDataHome());
    return store;
}

std::string ToRegistryCodePage(std::string_view utf8) {
    return std::string(utf8); // the system's code page here is UTF-8
}

} // namespace quillmar
