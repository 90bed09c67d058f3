#include "Preferences.h"

#include "quillmar/Compiler.h"
#include "quillmar/Decompiler.h"
#include "quillmar/ProjectFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <filesystem>

namespace quillmar {

namespace {

const QString IncludeDirsKey = QStringLiteral("compile/includeDirs");
const QString DefinesKey = QStringLiteral("compile/defines");
const QString SettingsKey = QStringLiteral("compile/settings");
const QString RecentKey = QStringLiteral("files/recent");

QStringList nonBlank(const QStringList& lines) {
    QStringList kept;
    for (const QString& line : lines)
        if (!line.trimmed().isEmpty()) kept << line.trimmed();
    return kept;
}

struct ProjectLayer {
    ProjectFile project;
    std::optional<Diagnostic> error;
};

// The path goes through a u8string so that its bytes are read as UTF-8 on every platform, not in
// the narrow encoding of the system. Finding no project file is no error: the result is then an
// empty project, and the preferences stand alone.
ProjectLayer projectOf(const QString& file) {
    const std::string name = QDir::fromNativeSeparators(file).toStdString();
    const std::optional<std::filesystem::path> found =
        findProjectFile(std::filesystem::path(std::u8string(name.begin(), name.end())));
    if (!found) return {};
    ProjectFileRead read = readProjectFile(*found);
    return {std::move(read.project), std::move(read.error)};
}

} // namespace

Preferences Preferences::load() {
    const QSettings store;
    return {store.value(IncludeDirsKey).toStringList(), store.value(DefinesKey).toStringList(),
            store.value(SettingsKey).toStringList()};
}

void Preferences::save() const {
    QSettings store;
    store.setValue(IncludeDirsKey, nonBlank(includeDirs));
    store.setValue(DefinesKey, nonBlank(defines));
    store.setValue(SettingsKey, nonBlank(assignments));
}

SettingValues Preferences::settings() const {
    SettingValues values;
    // The returned problem is dropped on purpose, so one bad line does not cost the user the
    // others.
    for (const QString& assignment : assignments) (void)values.setAssignment(assignment.toStdString());
    return values;
}

std::vector<std::pair<std::string, std::string>> Preferences::definitions() const {
    std::vector<std::pair<std::string, std::string>> definitions;
    for (const QString& define : nonBlank(defines))
        if (auto definition = parseDefinition(define.toStdString())) definitions.push_back(std::move(*definition));
    return definitions;
}

std::optional<Diagnostic> Preferences::applyTo(CompileOptions& options, const QString& file) const {
    ProjectLayer layer = projectOf(file);
    // This must come before the first write to `options`, as the caller is promised untouched
    // options on an error.
    if (layer.error) return layer.error;
    for (const QString& folder : nonBlank(includeDirs))
        options.includeDirs.push_back(QDir::fromNativeSeparators(folder).toStdString());
    // Definitions and settings replace what `options` held, while the folders above are added
    // after those already there.
    options.defines = definitions();
    options.settings = settings();
    options = overProject(std::move(options), layer.project);
    return std::nullopt;
}

std::optional<Diagnostic> Preferences::applyTo(DecompileOptions& options, const QString& file) const {
    ProjectLayer layer = projectOf(file);
    if (layer.error) return layer.error;
    options.settings = settings().over(layer.project.settings);
    return std::nullopt;
}

QStringList recentFiles() { return QSettings().value(RecentKey).toStringList(); }

void rememberRecentFile(const QString& path) {
    // Whole paths: the next run may start in another folder.
    const QString native = QDir::toNativeSeparators(QFileInfo(QDir::fromNativeSeparators(path)).absoluteFilePath());
    QStringList files = recentFiles();
    // Removing before prepending keeps a reopened file from appearing twice. With eight entries, a
    // new path makes nine and the last is dropped; a path already listed only moves to the front.
    files.removeAll(native);
    files.prepend(native);
    while (files.size() > RecentFileCount) files.removeLast();
    QSettings().setValue(RecentKey, files);
}

} // namespace quillmar
