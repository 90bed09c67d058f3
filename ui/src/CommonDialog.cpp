/*
 * Asks for a file to open or save and remembers the answer for the next time. ShowOpen and
 * ShowSave both go through Show, which packs the properties into a request and gets a path from
 * AnswerHook or from a QFileDialog. Either way the result takes the same route: a path updates
 * FileName and LastFolder, while a cancel leaves both as they were.
 */
#include "CommonDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace quillmar {

QStringList qtNameFilters(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList result;
    // Parts are taken in pairs, so a last description without a pattern is dropped.
    // "Scripts|*.bos;*.h|All|*.*" gives "Scripts (*.bos *.h)" and "All (*)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList globs = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& glob : globs) {
            glob = glob.trimmed();
            if (glob == QLatin1String("*.*")) glob = QStringLiteral("*"); // also names without a dot
        }
        result << parts[i] + QStringLiteral(" (") + globs.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return result;
}

QString CommonDialog::startFolder() const {
    QString designed = QDir::fromNativeSeparators(InitDir);
    // Each candidate is checked on disk, since a remembered folder may have been removed in the
    // meantime.
    if (!designed.isEmpty() && QFileInfo(designed).isDir()) return designed;
    if (!OpenedFile.isEmpty()) {
        QString folder = QFileInfo(QDir::fromNativeSeparators(OpenedFile)).absolutePath();
        if (QFileInfo(folder).isDir()) return folder;
    }
    if (!LastFolder.isEmpty() && QFileInfo(LastFolder).isDir()) return LastFolder;
    return QDir::homePath();
}

bool CommonDialog::ShowOpen() { return Show(FileDialogRequest::Kind::Open); }

bool CommonDialog::ShowSave() { return Show(FileDialogRequest::Kind::Save); }

bool CommonDialog::Show(FileDialogRequest::Kind kind) {
    const FileDialogRequest request{kind, qtNameFilters(Filter), InitDir, FileName, startFolder()};
    std::optional<QString> chosen;
    if (AnswerHook) {
        chosen = AnswerHook(request);
    } else {
        // A folder that does not exist would land in the file name field.
        QFileDialog dialog(Owner, {}, request.startFolder);
        const bool opening = kind == FileDialogRequest::Kind::Open;
        dialog.setAcceptMode(opening ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        dialog.setFileMode(opening ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        // The descriptions already say what they match; the globs stay hidden
        // as on Windows.
        dialog.setOption(QFileDialog::HideNameFilterDetails);
        dialog.setOption(QFileDialog::DontUseNativeDialog, !UseNativeDialog);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !ConfirmOverwrite);
        dialog.setNameFilters(request.nameFilters);
        const QString proposed = QDir::fromNativeSeparators(FileName);
        // A name that is really a folder is not proposed as a file.
        if (!proposed.isEmpty() && !QFileInfo(proposed).isDir()) dialog.selectFile(proposed);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().constFirst();
    }
    if (!chosen) {
        // CancelError turns a cancel into an exception, so callers that set it must catch
        // DialogCancelled.
        if (CancelError) throw DialogCancelled();
        return false;
    }
    // FileName takes the platform's separators; LastFolder keeps Qt's forward slashes, which
    // startFolder hands straight to QFileInfo.
    FileName = QDir::toNativeSeparators(*chosen);
    LastFolder = QFileInfo(*chosen).absolutePath();
    return true;
}

} // namespace quillmar
