#pragma once

#include "RegFile.h"

#include <filesystem>
#include <string>

namespace quillmar {

// The app where its package installs it, and its desktop entry there.
struct InstalledApp {
    std::filesystem::path program;
    std::string desktopId;
    std::string name;
    std::string icon; // a name of the icon theme
};
// The install prefix's, as configured.
const InstalledApp& ThisInstall();

// Installs, under the XDG data folder dataHome, the desktop's association
// for every extension key of the tree that points at a program id with an
// open command: a shared-mime-info package, a desktop entry and the default
// in applications/mimeapps.list. Files whose content is unchanged are left
// alone; when something changed, update-mime-database and
// update-desktop-database run if they are installed. False when a file could
// not be written.
//
// When an association's command runs the installed app, its desktop entry
// takes the installed entry's id, name and icon.
bool InstallDesktopAssociations(const RegTree& tree, const std::filesystem::path& dataHome,
                                const InstalledApp& app = ThisInstall());

} // namespace quillmar
