#pragma once

#include "CommonDialog.h"
#include "ModalBoxes.h"

#include <QIcon>
#include <QMainWindow>

#include <cstddef>
#include <functional>
#include <string>

class QAction;
class QActionGroup;
class QDockWidget;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;

namespace quillmar {

class BosHighlighter;
class frmProgress;
class ScriptView;
struct Diagnostic;

// The program's icon, from the app's resources.
QIcon applicationIcon();

// The main window: a text view with the translated script text that fills
// the client area, the File and View menus, a panel of compiler and
// decompiler messages under the view (shown when it has any) and a status
// bar. The program ends when it is closed.
class frmQuillmar : public QMainWindow {
    Q_OBJECT
public:
    explicit frmQuillmar(QWidget* parent = nullptr);

    // The load handler, run once before the window is first shown: caption,
    // file-type association, then the file named on the command line.
    void load(const QString& commandLine);

    // Opens the COB file named on the command line, if there is one.
    void Commandcheck();

    // What the view shows of a COB file.
    enum class ViewMode { Listing, FullSource, Disassembly };
    ViewMode viewMode() const { return Mode; }

    // Opens a .cob file (in the view mode) or a .bos file (as source text),
    // asking first when the view holds unsaved edits; as a drop does.
    void openDropped(const QString& path);

    // The status bar's last message.
    QString lastMessage() const;

    ScriptView* TxtCob;
    quillmar::CommonDialog CommonDialog;
    ModalBoxes Boxes;
    frmProgress* ProgressWindow;

    QMenu* mnuFile;
    QAction* mnufileopencob;
    QAction* mnufilesavebos;
    QAction* mnuFileCompile;
    QAction* mnuFileShowColor;
    QAction* mnuFileSearchtext;
    QAction* mnuFileFindNext;
    QAction* mnufileexit;

    QMenu* mnuView;
    QAction* mnuViewListing;
    QAction* mnuViewFullSource;
    QAction* mnuViewDisassembly;
    QAction* mnuViewColourSyntax;
    QAction* mnuViewLineNumbers;

    // The messages panel: one row per compiler or decompiler message.
    QDockWidget* MessagesPanel;
    QListWidget* Messages;

    QLabel* StatusMessage;
    QLabel* StatusMode;
    QLabel* StatusPosition;

    // The most UTF-16 bytes the view is given; a longer text is refused with
    // a message. A small hostile file can ask for gigabytes of listing.
    static constexpr std::size_t DefaultViewTextBytes = std::size_t{64} << 20;
    std::size_t ViewTextBytes = DefaultViewTextBytes;

    // Registers the program as the opener of an extension; tests put a
    // recorder in place of the real association.
    std::function<bool(std::string Extension, std::string Command, std::string Icon, std::string ProgramId,
                       std::string Description)>
        Associate;

public slots:
    void mnufileopencob_Click();
    void mnufilesavebos_Click();
    void mnuFileCompile_Click();
    void mnuFileSearchtext_Click();
    void mnuFileFindNext_Click();
    void mnufileexit_Click();

protected:
    // The unload handler.
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Translates one file in the view mode into `text`; a failure is shown
    // with the file's name and the reason, and `text` then holds what was
    // produced before it (the listing's) or nothing.
    bool translate(const QString& path, std::string& text);
    // Puts Windows-1252 text into the view; false, with a message, when it
    // does not fit into memory.
    bool showText(const std::string& cp1252, const QString& path);
    // Opens a COB file as Open Cob does after its dialog.
    void openCob(const QString& path);
    void openSource(const QString& path);
    // Save Bos; true when the text was written.
    bool saveBos();
    // Whether the view's text may be replaced or dropped: true when it holds
    // no unsaved edits or the user saved or discarded them.
    bool mayDiscardEdits();
    void setViewMode(ViewMode mode);
    void say(const QString& message);
    void showPosition();
    void clearMessages();
    void addMessage(const Diagnostic& diagnostic, const std::string& sourceName);
    void messageActivated(QListWidgetItem* item);
    void setColourSyntax(bool on);
    QString cannotOpen(const QString& path, const QString& reason) const;
    // The name the view's text compiles under: the opened .bos file, or
    // NAME.bos beside the opened .cob file.
    QString sourceName() const;

    QString CommandLine;
    ViewMode Mode = ViewMode::Listing;
    QActionGroup* ViewModes;
    BosHighlighter* Highlighter = nullptr;
    QString OpenedFile;        // the file whose text the view shows, native separators
    bool OpenedSource = false; // it is a .bos file
    QString LastSearch;
    QString Summary; // what the last translation adds to the status, as ": ..."
};

} // namespace quillmar
