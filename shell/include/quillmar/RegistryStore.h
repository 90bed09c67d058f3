#pragma once

// The registry on systems without one: a REGEDIT4 .reg file, read and
// rewritten whole under a lock for every change and renamed into place, so a
// crash leaves the old file or the new one and concurrent writers lose nothing.

#include <quillmar/RegistryLayer.h>

#include <filesystem>
#include <map>

namespace quillmar {

class RegistryStore final : public RegistryLayer {
public:
    // With a desktopDataHome, every change also installs the desktop's own
    // association (MIME type, desktop entry, default application) there for
    // each extension that points at a program id with an open command.
    explicit RegistryStore(std::filesystem::path storeFile,
                           std::filesystem::path desktopDataHome = {});

    RegistryResult OpenKey(RegistryKey root, const std::string& subKey, std::uint32_t access,
                           RegistryKey& key) override;
    RegistryResult CreateKey(RegistryKey root, const std::string& subKey, std::uint32_t access,
                             RegistryKey& key) override;
    RegistryResult SetValue(RegistryKey key, const std::string& valueName, std::uint32_t type,
                            std::string_view data) override;
    void CloseKey(RegistryKey key) override;

    std::size_t OpenKeyCount() const { return openKeys_.size(); }

    // $XDG_CONFIG_HOME/quillmar/registry.reg, or ~/.config/quillmar/registry.reg;
    // empty when neither folder is known.
    static std::filesystem::path UserStoreFile();
    // $XDG_DATA_HOME, or ~/.local/share; empty when neither is known.
    static std::filesystem::path UserDataHome();

private:
    RegistryResult KeyPath(RegistryKey root, const std::string& subKey, std::string& path) const;
    RegistryKey Remember(std::string path);

    std::filesystem::path storeFile_;
    std::filesystem::path dataHome_;
    std::map<RegistryKey, std::string> openKeys_;
    RegistryKey nextKey_ = 1;
};

} // namespace quillmar
