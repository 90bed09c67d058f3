#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>

class QWidget;

namespace quillmar {

// Raised by ShowOpen and ShowSave when the user cancels and CancelError is set.
class DialogCancelled : public std::runtime_error {
public:
    DialogCancelled() : std::runtime_error("Cancel was selected.") {}
};

// What a file dialog is asked to show, as a test sees it.
struct FileDialogRequest {
    enum class Kind { Open, Save };
    Kind kind;
    QStringList nameFilters; // in QFileDialog's "description (patterns)" form
    QString initialDir;      // as the owner set it
    QString proposedName;
    QString startFolder; // where the dialog really opens (see CommonDialog::startFolder)
};

// The open and save dialog of the main window, over QFileDialog. Its
// properties stay as set from one showing to the next; after a confirmed
// dialog FileName holds the chosen file's full path.
class CommonDialog {
public:
    explicit CommonDialog(QWidget* owner) : Owner(owner) {}

    QString Filter; // "description|pattern|description|pattern..."
    QString InitDir;
    bool CancelError = false;
    QString FileName;
    // Save asks itself before it replaces a file, unless the owner asks.
    bool ConfirmOverwrite = true;

    // The file the owner has open, if any, and the folder of the last file
    // confirmed in this run: where the dialog opens when InitDir is missing.
    QString OpenedFile;
    QString LastFolder;

    // InitDir when that folder exists; else the opened file's folder, else
    // the last folder used, else the home folder.
    QString startFolder() const;

    // Both return true when the user confirmed a file, false on a cancel
    // (or raise DialogCancelled when CancelError is set).
    bool ShowOpen();
    bool ShowSave();

    // Native dialogs by default; tests that drive the widgets turn them off.
    bool UseNativeDialog = true;
    // Answers in place of the user: the chosen path, or nothing for a cancel.
    std::function<std::optional<QString>(const FileDialogRequest&)> AnswerHook;

private:
    bool Show(FileDialogRequest::Kind kind);

    QWidget* Owner;
};

// Turns "description|pattern|..." into QFileDialog name filters. A pattern
// may list several globs separated by ";"; *.* means every file.
QStringList qtNameFilters(const QString& filter);

} // namespace quillmar
