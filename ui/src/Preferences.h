#pragma once

#include "quillmar/Diagnostic.h"
#include "quillmar/Settings.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillmar {

struct CompileOptions;
struct DecompileOptions;

// What the user set in Preferences, kept between runs: the folders searched
// for included headers, the definitions every compile starts with and the
// settings in which real compilers differ. A source's own `#pragma
// quillmar` lines win over these; these win over a project file's.
struct Preferences {
    QStringList includeDirs;
    QStringList defines;     // NAME or NAME=TEXT
    QStringList assignments; // KEY=VALUE, one per setting given

    static Preferences load();
    void save() const;

    // The settings given, each checked; a bad line is left out.
    SettingValues settings() const;
    // The definitions as the compiler takes them: NAME and its text, "1"
    // when none is given.
    std::vector<std::pair<std::string, std::string>> definitions() const;

    // Fills in a compile or a decompile of `file` (the source or the unit):
    // these preferences over those of the nearest quillmar.toml at or above
    // its folder. Its include folders are searched after these, its
    // definitions come after these (a name defined here keeps its text).
    // A project file that cannot be read is returned as the error, and the
    // options are left as they were.
    std::optional<Diagnostic> applyTo(CompileOptions& options, const QString& file) const;
    std::optional<Diagnostic> applyTo(DecompileOptions& options, const QString& file) const;
};

// The files opened last, newest first, at most RecentFileCount.
inline constexpr int RecentFileCount = 8;
QStringList recentFiles();
// Puts `path` (made whole) first, dropping an older entry of it and the
// oldest beyond the count.
void rememberRecentFile(const QString& path);

} // namespace quillmar
