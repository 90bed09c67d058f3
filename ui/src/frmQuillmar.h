#pragma once

#include "CommonDialog.h"
#include "ModalBoxes.h"

#include <QMainWindow>

#include <functional>
#include <string>

class QAction;
class QMenu;
class QPlainTextEdit;

namespace quillmar {

class frmProgress;

// The main window: a text view with the translated script text that fills
// the client area, and the File menu. The program ends when it is closed.
class frmQuillmar : public QMainWindow {
    Q_OBJECT
public:
    explicit frmQuillmar(QWidget* parent = nullptr);

    // The load handler, run once before the window is first shown: caption,
    // file-type association, then the file named on the command line.
    void load(const QString& commandLine);

    // Opens the COB file named on the command line, if there is one.
    void Commandcheck();

    QPlainTextEdit* TxtCob;
    quillmar::CommonDialog CommonDialog;
    ModalBoxes Boxes;
    frmProgress* ProgressWindow;

    QMenu* mnuFile;
    QAction* mnufileopencob;
    QAction* mnufilesavebos;
    QAction* mnuFileShowColor;
    QAction* mnuFileSearchtext;
    QAction* mnufileexit;

    // Registers the program as the opener of an extension; tests put a
    // recorder in place of the real association.
    std::function<bool(std::string Extension, std::string Command, std::string Icon, std::string ProgramId,
                       std::string Description)>
        Associate;

public slots:
    void mnufileopencob_Click();
    void mnufilesavebos_Click();
    void mnuFileSearchtext_Click();
    void mnufileexit_Click();

protected:
    // The unload handler.
    void closeEvent(QCloseEvent* event) override;

private:
    // Translates one file with a ClsCob of its own into `text`; a failure is
    // shown with the file's name and the reason, and `text` then holds what
    // was produced before it.
    bool translate(const QString& path, std::string& text);

    QString CommandLine;
};

} // namespace quillmar
