#pragma once

#include "RegFile.h"

#include <filesystem>

namespace quillmar {

// Installs, under the XDG data folder dataHome, the desktop's association
// for every extension key of the tree that points at a program id with an
// open command: a shared-mime-info package, a desktop entry and the default
// in applications/mimeapps.list. Files whose content is unchanged are left
// alone; when something changed, update-mime-database and
// update-desktop-database run if they are installed. False when a file could
// not be written.
bool InstallDesktopAssociations(const RegTree& tree, const std::filesystem::path& dataHome);

} // namespace quillmar
