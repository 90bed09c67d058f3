#include "ViewText.h"

#include "quillmar/Codepage.h"

#include <QSaveFile>

namespace quillmar {

QString viewTextFromCob(const std::string& cp1252) { return QString::fromStdString(cp1252ToUtf8(cp1252)); }

QByteArray bosFileBytes(const QString& viewText) {
    QString text = viewText;
    // A text document separates its blocks and soft lines with these.
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n')).replace(QChar::LineSeparator, QLatin1Char('\n'));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    text += QStringLiteral("\r\n");
    const std::string bytes = utf8ToCp1252(text.toStdString(), '?');
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString& reason) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        reason = file.errorString();
        return false;
    }
    return true;
}

} // namespace quillmar
