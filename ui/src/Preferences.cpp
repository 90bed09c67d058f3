#include "Preferences.h"

#include "quillmar/Compiler.h"
#include "quillmar/Decompiler.h"

#include <QDir>
#include <QSettings>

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
    for (const QString& assignment : assignments) (void)values.setAssignment(assignment.toStdString());
    return values;
}

std::vector<std::pair<std::string, std::string>> Preferences::definitions() const {
    std::vector<std::pair<std::string, std::string>> definitions;
    for (const QString& define : nonBlank(defines)) {
        const qsizetype eq = define.indexOf(QLatin1Char('='));
        if (eq < 0)
            definitions.emplace_back(define.toStdString(), "1");
        else
            definitions.emplace_back(define.left(eq).trimmed().toStdString(), define.mid(eq + 1).toStdString());
    }
    return definitions;
}

void Preferences::applyTo(CompileOptions& options, const QString& file) const {
    for (const QString& folder : nonBlank(includeDirs))
        options.includeDirs.push_back(QDir::fromNativeSeparators(folder).toStdString());
    options.defines = definitions();
    options.settings = settings().over(projectSettings(file));
}

void Preferences::applyTo(DecompileOptions& options, const QString& file) const {
    options.settings = settings().over(projectSettings(file));
}

SettingValues projectSettings(const QString& /*file*/) { return {}; }

QStringList recentFiles() { return QSettings().value(RecentKey).toStringList(); }

void rememberRecentFile(const QString& path) {
    const QString native = QDir::toNativeSeparators(path);
    QStringList files = recentFiles();
    files.removeAll(native);
    files.prepend(native);
    while (files.size() > RecentFileCount) files.removeLast();
    QSettings().setValue(RecentKey, files);
}

} // namespace quillmar
