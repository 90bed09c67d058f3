#pragma once

#include <QString>
#include <QStringList>

namespace quillmar {

// The argument part of the command line as one text: the arguments after
// the program's own name, joined by single blanks; empty when there are none.
QString commandLineText(const QStringList& arguments);

// The name with one leading and one trailing double quote removed.
QString unquotedName(const QString& name);

// Whether an ordinary file (no folder, no hidden or system file) matches the
// name. The last part of the name may hold the wildcards * and ?.
bool ordinaryFileMatches(const QString& name);

// Whether the last three characters of the name, in any letter case, are
// "cob" (the whole name when it is shorter).
bool endsInCob(const QString& name);

// The name a save proposes for a file: a COB file's own name would be
// overwritten with text, so a .cob extension becomes .bos.
QString proposedSaveName(const QString& name);

} // namespace quillmar
