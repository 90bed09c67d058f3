#include "CommonDialog.h"

#include <QDir>
#include <QFileDialog>

namespace quillmar {

QStringList qtNameFilters(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList result;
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

bool CommonDialog::ShowOpen() { return Show(FileDialogRequest::Kind::Open); }

bool CommonDialog::ShowSave() { return Show(FileDialogRequest::Kind::Save); }

bool CommonDialog::Show(FileDialogRequest::Kind kind) {
    const FileDialogRequest request{kind, qtNameFilters(Filter), InitDir, FileName};
    std::optional<QString> chosen;
    if (AnswerHook) {
        chosen = AnswerHook(request);
    } else {
        QFileDialog dialog(Owner, {}, QDir::fromNativeSeparators(InitDir));
        const bool opening = kind == FileDialogRequest::Kind::Open;
        dialog.setAcceptMode(opening ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        dialog.setFileMode(opening ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        // The descriptions already say what they match; the globs stay hidden
        // as on Windows.
        dialog.setOption(QFileDialog::HideNameFilterDetails);
        dialog.setOption(QFileDialog::DontUseNativeDialog, !UseNativeDialog);
        dialog.setNameFilters(request.nameFilters);
        if (!FileName.isEmpty()) dialog.selectFile(QDir::fromNativeSeparators(FileName));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().constFirst();
    }
    if (!chosen) {
        if (CancelError) throw DialogCancelled();
        return false;
    }
    FileName = QDir::toNativeSeparators(*chosen);
    return true;
}

} // namespace quillmar
