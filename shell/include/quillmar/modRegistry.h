#pragma once

#include <string>

namespace quillmar {

// Registers a file extension with the desktop: the extension points at
// ProgramId, which gets Description, an icon and the open command (Command
// followed by " %1"). Texts are UTF-8. Returns true when all four entries
// were written, false at the first one that could not be.
bool AssociateFileType(std::string Extension, std::string Command, std::string Icon = {},
                       std::string ProgramId = {}, std::string Description = {});

} // namespace quillmar
