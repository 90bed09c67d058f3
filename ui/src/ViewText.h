#pragma once

#include <QByteArray>
#include <QString>

#include <string>

namespace quillmar {

// The text view holds Unicode; the translator and the saved files speak
// Windows-1252 with CR LF line ends.

// The translator's text as the view shows it.
QString viewTextFromCob(const std::string& cp1252);

// A saved file's bytes: the view's text in Windows-1252 ("?" for characters
// it lacks), every line end as CR LF, and one more CR LF at the end.
QByteArray bosFileBytes(const QString& viewText);

// Writes the bytes through a temporary file in the same folder that then
// replaces the target, so a failed save leaves an existing file as it was.
// On failure returns false and sets `reason`.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString& reason);

} // namespace quillmar
