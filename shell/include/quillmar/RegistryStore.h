#pragma once

// The registry on systems without one: a REGEDIT4 .reg file, rewritten whole
// under a lock for every change and renamed into place, so a crash leaves the
// old file or the new one and concurrent writers lose nothing. The file is
// read again only when another instance or program changed it, and what
// others wrote comes back as it was.

#include <quillmar/RegistryLayer.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>

namespace quillmar {

class RegTree;

class RegistryStore final : public RegistryLayer {
public:
    // With a desktopDataHome, every change also installs the desktop's own
    // association (MIME type, desktop entry, default application) there for
    // each extension that points at a program id with an open command.
    explicit RegistryStore(std::filesystem::path storeFile, std::filesystem::path desktopDataHome = {});
    ~RegistryStore() override;
    RegistryStore(const RegistryStore&) = delete;
    RegistryStore& operator=(const RegistryStore&) = delete;

    RegistryResult OpenKey(RegistryKey root, const std::string& subKey, std::uint32_t access,
                           RegistryKey& key) override;
    RegistryResult CreateKey(RegistryKey root, const std::string& subKey, std::uint32_t access,
                             RegistryKey& key) override;
    RegistryResult SetValue(RegistryKey key, const std::string& valueName, std::uint32_t type,
                            std::string_view data) override;
    void CloseKey(RegistryKey key) override;

    std::size_t OpenKeyCount() const { return openKeys_.size(); }
    // How many times the file was read and parsed.
    std::size_t LoadCount() const { return loadCount_; }

    // $XDG_CONFIG_HOME/quillmar/registry.reg, or ~/.config/quillmar/registry.reg;
    // empty when neither folder is known.
    static std::filesystem::path UserStoreFile();
    // $XDG_DATA_HOME, or ~/.local/share; empty when neither is known.
    static std::filesystem::path UserDataHome();

private:
    struct Cache;
    RegistryResult Load(bool missingIsEmpty, std::uint64_t generation, const RegTree*& tree);
    template <typename Change, typename AfterSave>
    RegistryResult Update(Change change, AfterSave afterSave);
    RegistryResult KeyPath(RegistryKey root, const std::string& subKey, std::string& path) const;
    RegistryKey Remember(std::string path);

    std::filesystem::path storeFile_;
    std::filesystem::path dataHome_;
    std::map<RegistryKey, std::string> openKeys_;
    RegistryKey nextKey_ = 1;
    std::unique_ptr<Cache> cache_;
    std::size_t loadCount_ = 0;
};

} // namespace quillmar
