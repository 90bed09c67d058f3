#pragma once

#include "quillmar/Compiler.h"
#include "quillmar/Diagnostic.h"
#include "quillmar/Settings.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmar {

// The project file: settings, include folders and definitions shared by
// every source in its folder and below it.
inline constexpr std::string_view ProjectFileName = "quillmar.toml";

struct ProjectFile {
    std::filesystem::path path;
    SettingValues settings;
    // Searched after the user's own -I folders; made absolute against the
    // project file's folder.
    std::vector<std::string> includeDirs;
    // NAME and its text ("1" when none was given), after the user's own.
    std::vector<std::pair<std::string, std::string>> defines;
};

struct ProjectFileRead {
    ProjectFile project;
    // An unreadable file, TOML that does not parse, an unknown key or a bad
    // value, with the file, line and column; the project is then empty.
    std::optional<Diagnostic> error;
};

// The project file nearest to `input`: in the input's own folder or the
// nearest folder above it, up to the file system's root. Standard input
// ("-" or an empty name) looks from the current folder.
std::optional<std::filesystem::path> findProjectFile(const std::filesystem::path& input);

ProjectFileRead readProjectFile(const std::filesystem::path& path);

// The user's options for a source under `project`: the user's include
// folders, then the project's; the user's definitions, then the project's
// (a name the user defines keeps the user's text); the user's settings over
// the project's.
CompileOptions overProject(CompileOptions user, const ProjectFile& project);

// NAME or NAME=TEXT, as -D and the project file's `define` take them;
// nothing when NAME is missing.
std::optional<std::pair<std::string, std::string>> parseDefinition(std::string_view text);

} // namespace quillmar
