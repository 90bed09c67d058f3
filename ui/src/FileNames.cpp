/*
 * Small, stateless helpers for file names as typed or passed to the program, with the file system
 * consulted only by ordinaryFileMatches.
 */
#include "FileNames.h"

#include <QDir>
#include <QFileInfo>

namespace quillmar {

QString commandLineText(const QStringList& arguments) { return arguments.mid(1).join(QLatin1Char(' ')); }

QString unquotedName(const QString& name) {
    QString result = name;
    // The two ends are tested separately, so an unpaired quote goes too; a lone quote becomes
    // empty text.
    if (result.endsWith(QLatin1Char('"'))) result.chop(1);
    if (result.startsWith(QLatin1Char('"'))) result.remove(0, 1);
    return result;
}

bool ordinaryFileMatches(const QString& name) {
    if (name.isEmpty()) return false;
    const QFileInfo info(QDir::fromNativeSeparators(name));
    QString pattern = info.fileName();
    if (pattern.isEmpty()) return false; // a folder name such as "dir/"
    if (!pattern.contains(QLatin1Char('*')) && !pattern.contains(QLatin1Char('?')))
        return info.isFile() && !info.isHidden();
    // Only * and ? are wildcards here; QDir would also read [ as one.
    pattern.replace(QLatin1Char('['), QStringLiteral("[[]"));
    const QDir folder = info.dir();
    return !folder.entryList({pattern}, QDir::Files).isEmpty();
}

bool endsInCob(const QString& name) { return name.right(3).toLower() == QLatin1String("cob"); }

QString proposedSaveName(const QString& name) {
    // Unlike endsInCob this needs a real extension: unit.COB becomes unit.bos, but a file named
    // just cob keeps its name.
    if (QFileInfo(name).suffix().compare(QLatin1String("cob"), Qt::CaseInsensitive) != 0) return name;
    return name.chopped(3) + QStringLiteral("bos");
}

} // namespace quillmar
