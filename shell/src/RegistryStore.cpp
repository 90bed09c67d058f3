#include <quillmar/RegistryStore.h>

#include "DesktopAssociation.h"
#include "RegFile.h"
#include "WholeFile.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace quillmar {
namespace {

constexpr std::string_view RootName = "HKEY_CLASSES_ROOT";
constexpr RegistryResult KeyDeleted = 1018; // ERROR_KEY_DELETED

// An exclusive lock on a file beside the store, held for one
// read-modify-write. The store itself is replaced by rename, so it cannot
// carry the lock.
class StoreLock {
public:
    explicit StoreLock(const std::filesystem::path& storeFile) {
        std::filesystem::path lockFile = storeFile;
        lockFile += ".lock";
        fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~StoreLock() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Loads the store; a missing file is an empty store when missingIsEmpty.
RegistryResult Load(const std::filesystem::path& file, bool missingIsEmpty, RegTree& tree) {
    if (file.empty())
        return RegistryIoFailed;
    std::string text;
    switch (ReadWholeFile(file, text)) {
    case ReadStatus::Missing:
        tree = RegTree();
        return missingIsEmpty ? RegistrySuccess : RegistryNotFound;
    case ReadStatus::Failed:
        return RegistryIoFailed;
    case ReadStatus::Read:
        break;
    }
    auto parsed = RegTree::Parse(text);
    if (!parsed)
        return RegistryCorrupt;
    tree = std::move(*parsed);
    return RegistrySuccess;
}

// Runs change on the loaded store under the lock, saves the result and then
// runs afterSave on it, still under the lock.
template <typename Change, typename AfterSave>
RegistryResult Update(const std::filesystem::path& file, Change change, AfterSave afterSave) {
    if (file.empty())
        return RegistryIoFailed;
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    StoreLock lock(file);
    if (!lock.Held())
        return RegistryIoFailed;
    RegTree tree;
    if (RegistryResult result = Load(file, true, tree); result != RegistrySuccess)
        return result;
    if (RegistryResult result = change(tree); result != RegistrySuccess)
        return result;
    if (!ReplaceFile(file, tree.Format()))
        return RegistryIoFailed;
    return afterSave(tree);
}

std::filesystem::path EnvironmentFolder(const char* variable, const char* homeRelative) {
    if (const char* value = std::getenv(variable); value && value[0] == '/')
        return value;
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::filesystem::path(home) / homeRelative;
    return {};
}

} // namespace

RegistryStore::RegistryStore(std::filesystem::path storeFile,
                             std::filesystem::path desktopDataHome)
    : storeFile_(std::move(storeFile)), dataHome_(std::move(desktopDataHome)) {}

RegistryResult RegistryStore::KeyPath(RegistryKey root, const std::string& subKey,
                                      std::string& path) const {
    if (root == ClassesRoot) {
        path = RootName;
    } else if (auto open = openKeys_.find(root); open != openKeys_.end()) {
        path = open->second;
    } else {
        return RegistryInvalidHandle;
    }
    if (subKey.empty())
        return RegistrySuccess;
    if (subKey.front() == '\\' || subKey.back() == '\\' ||
        subKey.find("\\\\") != std::string::npos ||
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

RegistryResult RegistryStore::OpenKey(RegistryKey root, const std::string& subKey,
                                      std::uint32_t, RegistryKey& key) {
    std::string path;
    if (RegistryResult result = KeyPath(root, subKey, path); result != RegistrySuccess)
        return result;
    RegTree tree;
    if (RegistryResult result = Load(storeFile_, false, tree); result != RegistrySuccess)
        return result;
    if (path != RootName && !tree.Find(path))
        return RegistryNotFound;
    key = Remember(std::move(path));
    return RegistrySuccess;
}

RegistryResult RegistryStore::CreateKey(RegistryKey root, const std::string& subKey,
                                        std::uint32_t, RegistryKey& key) {
    std::string path;
    if (RegistryResult result = KeyPath(root, subKey, path); result != RegistrySuccess)
        return result;
    const RegistryResult result = Update(storeFile_, [&](RegTree& tree) {
        tree.Ensure(path);
        return RegistrySuccess;
    }, [](const RegTree&) { return RegistrySuccess; });
    if (result == RegistrySuccess)
        key = Remember(std::move(path));
    return result;
}

RegistryResult RegistryStore::SetValue(RegistryKey key, const std::string& valueName,
                                       std::uint32_t type, std::string_view data) {
    const auto open = openKeys_.find(key);
    if (open == openKeys_.end())
        return RegistryInvalidHandle;
    const std::string& path = open->second;
    return Update(
        storeFile_,
        [&](RegTree& tree) {
            if (path != RootName && !tree.Find(path))
                return KeyDeleted;
            tree.Ensure(path).SetValue(valueName, type, data);
            return RegistrySuccess;
        },
        [&](const RegTree& tree) {
            if (dataHome_.empty() || InstallDesktopAssociations(tree, dataHome_))
                return RegistrySuccess;
            return RegistryIoFailed;
        });
}

void RegistryStore::CloseKey(RegistryKey key) { openKeys_.erase(key); }

std::filesystem::path RegistryStore::UserStoreFile() {
    const auto config = EnvironmentFolder("XDG_CONFIG_HOME", ".config");
    return config.empty() ? config : config / "quillmar" / "registry.reg";
}

std::filesystem::path RegistryStore::UserDataHome() {
    return EnvironmentFolder("XDG_DATA_HOME", ".local/share");
}

RegistryLayer& PlatformRegistry() {
    static RegistryStore store(RegistryStore::UserStoreFile(), RegistryStore::UserDataHome());
    return store;
}

std::string ToRegistryCodePage(std::string_view utf8) {
    return std::string(utf8); // the system's code page here is UTF-8
}

} // namespace quillmar
