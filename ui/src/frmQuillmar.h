#pragma once

#include "CommonDialog.h"
#include "ModalBoxes.h"
#include "Translation.h"
#include "ViewText.h"

#include <QIcon>
#include <QMainWindow>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QActionGroup;
class QDockWidget;
class QLabel;
class QMenu;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace quillmar {

class BosHighlighter;
class FindBar;
class frmProgress;
class OutlineDock;
class ScriptView;
struct CompileOptions;
struct CompileResult;
struct Diagnostic;
class DiagnosticList;
struct TextMark;

// The program's icon, from the app's resources.
QIcon applicationIcon();

// The main window: a text view with the translated script text that fills
// the client area, the File, Edit, View and Help menus, a toolbar, an
// outline of the text's declarations, a find bar, a panel of compiler and
// decompiler messages under the view (shown when it has any) and a status
// bar. COB files are translated on a worker thread. The view, its options,
// the window's place and the recent files last from one run to the next.
// The program ends when the last window is closed.
class frmQuillmar : public QMainWindow {
    Q_OBJECT
public:
    explicit frmQuillmar(QWidget* parent = nullptr);
    ~frmQuillmar() override;

    // The load handler, run once before the window is first shown: caption,
    // file-type association, then the file named on the command line.
    void load(const QString& commandLine);

    // Opens the COB file named on the command line, if there is one.
    void Commandcheck();

    // Shows the window where it was when the last one closed, else maximised.
    void present();

    using ViewMode = quillmar::ViewMode;
    ViewMode viewMode() const { return Mode; }

    // Opens a .cob file (in the view mode) or a .bos file (as source text),
    // asking first when the view holds unsaved edits; as a drop does.
    void openDropped(const QString& path);

    // While a COB file is being translated, or the text compiled, the view
    // is read-only.
    bool isTranslating() const { return Translating; }

    // The status bar's last message.
    QString lastMessage() const;
    // What the view holds: "Source", "Listing", "Full source" or "Disassembly".
    QString documentKind() const;

    // The menu items with their shortcuts, as Keyboard Shortcuts shows them.
    QStringList shortcutList() const;

    ScriptView* TxtCob;
    quillmar::CommonDialog CommonDialog;
    ModalBoxes Boxes;
    frmProgress* ProgressWindow;

    QMenu* mnuFile;
    QAction* mnufileopencob;
    QAction* mnuFileOpenBos;
    QMenu* mnuFileRecent;
    QAction* mnufilesavebos;
    QAction* mnuFileCompile;
    QAction* mnuFileShowColor;
    QAction* mnuFileSearchtext;
    QAction* mnuFileFindNext;
    QAction* mnuFilePreferences;
    QAction* mnufileexit;

    QMenu* mnuEdit;
    QAction* mnuEditFind;
    QAction* mnuEditGoToLine;

    QMenu* mnuView;
    QAction* mnuViewListing;
    QAction* mnuViewFullSource;
    QAction* mnuViewDisassembly;
    QAction* mnuViewColourSyntax;
    QAction* mnuViewLineNumbers;
    QAction* mnuViewOutline;

    QMenu* mnuHelp;
    QAction* mnuHelpShortcuts;
    QAction* mnuHelpAbout;

    QToolBar* Tools;
    FindBar* Find;
    OutlineDock* Outline;

    // The messages panel: the compiler's or decompiler's messages, grouped
    // by the file or script they are about.
    QDockWidget* MessagesPanel;
    QTreeWidget* Messages;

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
    void mnuFileOpenBos_Click();
    void mnufilesavebos_Click();
    void mnuFileCompile_Click();
    void mnuFileSearchtext_Click();
    void mnuFileFindNext_Click();
    void mnuFilePreferences_Click();
    void mnufileexit_Click();
    void mnuEditGoToLine_Click();
    void mnuHelpShortcuts_Click();
    void mnuHelpAbout_Click();

protected:
    // The unload handler.
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // How an opening of a COB file leaves the caption.
    enum class Opening {
        OpenCob,     // the designed "Quillmar - PATH"
        CommandLine, // the load handler's caption stays; a failed file shows what was translated
        SameCaption, // a new view of the file already open
        Named,       // NAME — Quillmar
    };
    // Translates the file in the view mode on a worker thread; the result
    // replaces the view when it comes, unless a later opening came first.
    void translate(const QString& path, Opening opening);
    void translated(const QString& path, Opening opening, TranslationOutcome outcome, ViewDocument document);
    // Runs `work` on a worker thread with the view read-only and `status`
    // shown, then `done` with its result, unless a later run came first.
    template <typename Work, typename Done>
    void inBackground(const QString& status, Work work, Done done);
    // What Compile to Cob does once the compiler is through.
    void compiled(const std::string& fileName, const CompileResult& result, const DiagnosticList& diagnostics);
    // Puts a document of the text into the view; false, with a message, when
    // there is none because the text did not fit into memory.
    bool showText(ViewDocument document, const QString& path);
    // Opens a COB file as Open Cob does after its dialog.
    void openCob(const QString& path, Opening opening);
    bool openSource(const QString& path);
    // A .cob file in the view mode, anything else as source text.
    void openAny(const QString& path);
    // An included header, at a message's place: in the window that has it
    // open, else in a new one.
    void openHeader(const QString& path, int line, int column, std::vector<TextMark> marks);
    void opened(const QString& path, bool source);
    void updateTitle();
    void updateRecentMenu();
    void saveViewOptions() const;
    void restoreViewOptions();
    // Save Bos; true when the text was written.
    bool saveBos();
    // Whether the view's text may be replaced or dropped: true when it holds
    // no unsaved edits or the user saved or discarded them.
    bool mayDiscardEdits();
    void setViewMode(ViewMode mode);
    void say(const QString& message);
    void showPosition();
    void clearMessages();
    // A row under its file's or script's group; the mark it gives the view,
    // if any. `sourceName` is the file the view's text is, or was read from.
    void addMessage(const Diagnostic& diagnostic, const std::string& sourceName, std::vector<TextMark>& marks);
    void messageActivated(QTreeWidgetItem* item);
    void setColourSyntax(bool on);
    // The view document's own highlighter, when Colour syntax colours it.
    BosHighlighter* highlighter() const;
    // What a new view document takes on: the view's look, and its colours
    // when Colour syntax is on, so that it is coloured where it is filled.
    ViewDocument::Style newDocumentStyle() const;
    QString cannotOpen(const QString& path, const QString& reason) const;
    // The name the view's text compiles under: the opened .bos file, or
    // NAME.bos beside the opened .cob file.
    QString sourceName() const;
    // What the compiler is given besides the text: the preferences and the project's.
    CompileOptions compileOptions(std::optional<Diagnostic>& projectError) const;

    QString CommandLine;
    ViewMode Mode = ViewMode::Listing;
    QActionGroup* ViewModes;
    QString OpenedFile;        // the file whose text the view shows, native separators
    bool OpenedSource = false; // it is a .bos file
    QString LastSearch;
    bool NamedCaption = false; // the title is NAME — Quillmar
    bool KeepsPlace = true;    // its place is the one the next start takes; a header's window's is not
    bool Translating = false;
    unsigned Generation = 0; // of the latest translation; an older one's result is dropped
};

} // namespace quillmar
