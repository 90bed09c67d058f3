/*
 * Runs the main window: it opens COB files as translated text and other files as source, shows
 * them in one text view, compiles that text and lists the messages. Translating and compiling go
 * through inBackground, which locks the view and drops a result that a later opening has
 * overtaken. An opening ends in showText, which swaps the view's document, and then in opened,
 * which records the file and whether the text is source. Saving, compiling, the outline and the
 * captions go by that record. What replaces the text at the user's wish asks mayDiscardEdits
 * first, and load restores the view options before it looks at the command line.
 */
#include "frmQuillmar.h"

#include "BosHighlighter.h"
#include "FileNames.h"
#include "FindBar.h"
#include "Outline.h"
#include "Preferences.h"
#include "PreferencesDialog.h"
#include "ScriptView.h"
#include "Twips.h"
#include "ViewText.h"
#include "frmProgress.h"
#include "quillmar/Codepage.h"
#include "quillmar/Compiler.h"
#include "quillmar/Decompiler.h"
#include "quillmar/SourceIndex.h"
#include "quillmar/TextLimit.h"
#include "quillmar/Version.h"
#include "quillmar/modRegistry.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFutureWatcher>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <new>
#include <type_traits>
#include <utility>

// The resources of a static library are registered by hand: nothing else
// would pull their object file into the program.
static void registerIcons() { Q_INIT_RESOURCE(quillmar); }

namespace quillmar {

namespace {

// Captions and patterns alternate between the bars, so a new entry needs both halves.
const QString OpenFilter = QStringLiteral("COB FILES (*.COB)|*.cob|ALl Files|*.*");
const QString OpenFolder = QStringLiteral("C:\\game\\script");
const QString SaveFilter = QStringLiteral("TXT Files (*.txt)|*.txt|Bos Files (*.bos)|*.bos|All Files (*.*)|*.*");
// Source text, opened or rebuilt, is saved as BOS first.
const QString SourceSaveFilter = QStringLiteral("Bos Files|*.bos|TXT Files|*.txt|All Files|*.*");
const QString SourceOpenFilter = QStringLiteral("Bos Files|*.bos|All Files|*.*");
const QString CompileFilter = QStringLiteral("Cob Files (*.cob)|*.cob|All Files (*.*)|*.*");

// What lasts from one run to the next.
const QString GeometryKey = QStringLiteral("window/geometry");
const QString StateKey = QStringLiteral("window/state");
// Stored as the enum's number, 0 for Listing, 1 for FullSource and 2 for Disassembly; reordering
// ViewMode would change what a stored number means.
const QString ModeKey = QStringLiteral("view/mode");
const QString ColourKey = QStringLiteral("view/colourSyntax");
const QString NumbersKey = QStringLiteral("view/lineNumbers");
const QString OutlineKey = QStringLiteral("view/outline");

QFont viewFont() {
    const QString preferred = QStringLiteral("Fixedsys");
    // Where the preferred family is not installed, the system's fixed-width font stands in, so
    // columns still line up. Size and weight are set on either one.
    QFont font =
        QFontDatabase::hasFamily(preferred) ? QFont(preferred) : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(9);
    font.setWeight(QFont::Normal);
    return font;
}

QString title() { return QString::fromUtf8(ApplicationTitle); }

// A file name as messages show it: native separators, control characters escaped.
QString shownName(const QString& path) {
    return QString::fromStdString(messageTextUtf8(QDir::toNativeSeparators(path).toStdString()));
}

QString modeName(ViewMode mode) {
    // Without a default case a compiler can warn when a new mode is missing here; until it is
    // added, it is shown as Listing.
    switch (mode) {
    case ViewMode::FullSource: return QStringLiteral("Full source");
    case ViewMode::Disassembly: return QStringLiteral("Disassembly");
    case ViewMode::Listing: break;
    }
    return QStringLiteral("Listing");
}

bool hasSuffix(const QString& path, const char* suffix) {
    // QFileInfo's suffix is what follows the last dot, so "arm.old.COB" matches "cob" and
    // "arm.cob.txt" does not.
    return QFileInfo(path).suffix().compare(QLatin1String(suffix), Qt::CaseInsensitive) == 0;
}

// Where the text of `path` goes when it is compiled: NAME.cob beside it.
QString besideAs(const QString& path, const char* suffix) {
    // completeBaseName takes off the last suffix alone: "arm.v2.cob" with "bos" gives "arm.v2.bos"
    // in the same folder.
    const QFileInfo info(QDir::fromNativeSeparators(path));
    return QDir::toNativeSeparators(
        info.dir().filePath(info.completeBaseName() + QLatin1Char('.') + QLatin1String(suffix)));
}

// A name for the compiled unit when no file is open: the last dialog's, as .cob.
QString proposedCobName(const QString& last) {
    // An empty name would otherwise turn into one whose file part is just ".cob".
    if (last.isEmpty()) return {};
    return besideAs(last, "cob");
}

bool samePath(const QString& a, const QString& b) {
    // Compared as files, not as strings, so two spellings of one existing file match. Qt leaves
    // the result for two empty names undefined, so callers make sure that one of them is a real
    // name.
    return QFileInfo(QDir::fromNativeSeparators(a)) == QFileInfo(QDir::fromNativeSeparators(b));
}

// What a message row carries tells messageActivated where to go: file, line and column for a place
// in a source text, a script name for a message about a script, neither for the file as a whole.
// GroupRole is set on the headings alone.
enum MessageRole { FileRole = Qt::UserRole, LineRole, ColumnRole, ScriptRole, GroupRole };

// The line a script's heading starts, from 1; 0 when the text has none.
int scriptLine(const QTextDocument* document, const QString& script) {
    // The document is searched block by block, so ^ stands for the start of a line: for "Create"
    // the line "Create()" matches, an indented call of it or "CreateAll()" does not. The name is
    // escaped because it goes into a pattern, and find ignores letter case unless a flag tells it
    // otherwise.
    const QRegularExpression start(QStringLiteral("^%1\\s*\\(").arg(QRegularExpression::escape(script)));
    const QTextCursor found = document->find(start, 0);
    return found.isNull() ? 0 : found.blockNumber() + 1;
}

} // namespace

QIcon applicationIcon() {
    // The icon's path can be resolved only once the resources are registered.
    registerIcons();
    return QIcon(QStringLiteral(":/icons/quillmar.svg"));
}

// The outline's dock hides while the window's widgets are taken down,
// which toggles its action: by then this is no window to save options of.
frmQuillmar::~frmQuillmar() { disconnect(mnuViewOutline, nullptr, this, nullptr); }

// Builds the widgets first and connects this window's handlers last, so the check mark set on the
// way starts none of them. Stored options are applied later, by restoreViewOptions, when the
// handlers are in place.
frmQuillmar::frmQuillmar(QWidget* parent)
    : QMainWindow(parent), TxtCob(new ScriptView(this)), CommonDialog(this), Boxes(this),
      ProgressWindow(new frmProgress(this)), Associate([](std::string Extension, std::string Command, std::string Icon,
                                                          std::string ProgramId, std::string Description) {
          // load calls this member and not the function itself, so another callable put in its
          // place takes over the registration.
          return AssociateFileType(std::move(Extension), std::move(Command), std::move(Icon), std::move(ProgramId),
                                   std::move(Description));
      }) {
    setObjectName(QStringLiteral("frmQuillmar"));
    setWindowTitle(QStringLiteral("Quillmar "));
    setWindowIcon(applicationIcon());
    // At 96 dpi a pixel is 15 twips, which makes this 439 by 396 pixels.
    resize(twipsToPixels(*this, 6585), twipsToPixels(*this, 5940)); // the restored size
    setAcceptDrops(true);

    // As the central widget the view always covers the client area.
    TxtCob->setObjectName(QStringLiteral("TxtCob"));
    TxtCob->setFont(viewFont());
    TxtCob->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Four spaces in the font set above; measured before setFont, the width would be that of
    // another font. newDocumentStyle passes the tab stops on to the documents that replace this
    // one.
    TxtCob->setTabStopDistance(4 * TxtCob->fontMetrics().horizontalAdvance(QLatin1Char(' ')));
    setCentralWidget(TxtCob);

    mnuFile = menuBar()->addMenu(QStringLiteral("&File"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    // The menu owns the action. An & in the caption marks the key that picks the entry, and
    // shortcutList takes it out again.
    const auto item = [](QMenu* menu, const char* name, const QString& caption) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    mnufileopencob = item(mnuFile, "mnufileopencob", QStringLiteral("&Open Cob"));
    mnuFileOpenBos = item(mnuFile, "mnuFileOpenBos", QStringLiteral("Open &Bos\u2026"));
    mnuFileRecent = mnuFile->addMenu(QStringLiteral("Open &Recent"));
    mnuFileRecent->setObjectName(QStringLiteral("mnuFileRecent"));
    mnufilesavebos = item(mnuFile, "mnufilesavebos", QStringLiteral("&Save Bos"));
    mnuFileCompile = item(mnuFile, "mnuFileCompile", QStringLiteral("Com&pile to Cob\u2026"));
    mnuFile->addSeparator()->setObjectName(QStringLiteral("mnuBreack2"));
    mnuFileShowColor = item(mnuFile, "mnuFileShowColor", QStringLiteral("Show &Color"));
    mnuFileSearchtext = item(mnuFile, "mnuFileSearchtext", QStringLiteral("Search text"));
    mnuFileFindNext = item(mnuFile, "mnuFileFindNext", QStringLiteral("Find &Next"));
    mnuFile->addSeparator()->setObjectName(QStringLiteral("mnubreak"));
    mnuFilePreferences = item(mnuFile, "mnuFilePreferences", QStringLiteral("Pr&eferences\u2026"));
    mnufileexit = item(mnuFile, "mnufileexit", QStringLiteral("E&xit"));
    // The same keys on every platform, so the menus say what works everywhere.
    mnufileopencob->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    mnuFileOpenBos->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    mnufilesavebos->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    mnuFileCompile->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    mnuFileSearchtext->setShortcut(QKeySequence(Qt::Key_F3));
    mnuFileFindNext->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    mnufileexit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    mnufileopencob->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    mnuFileOpenBos->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
    mnufilesavebos->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    mnuFileCompile->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));

    mnuEdit = menuBar()->addMenu(QStringLiteral("&Edit"));
    mnuEdit->setObjectName(QStringLiteral("mnuEdit"));
    mnuEditFind = item(mnuEdit, "mnuEditFind", QStringLiteral("&Find\u2026"));
    mnuEditGoToLine = item(mnuEdit, "mnuEditGoToLine", QStringLiteral("&Go to Line\u2026"));
    mnuEditFind->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    mnuEditGoToLine->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));

    mnuView = menuBar()->addMenu(QStringLiteral("&View"));
    mnuView->setObjectName(QStringLiteral("mnuView"));
    // The group is exclusive by default: checking one mode unchecks the other two, which is why
    // other code only ever checks the wanted one.
    ViewModes = new QActionGroup(this);
    mnuViewListing = item(mnuView, "mnuViewListing", QStringLiteral("&Listing"));
    mnuViewFullSource = item(mnuView, "mnuViewFullSource", QStringLiteral("&Full source"));
    mnuViewDisassembly = item(mnuView, "mnuViewDisassembly", QStringLiteral("&Disassembly"));
    for (QAction* mode : {mnuViewListing, mnuViewFullSource, mnuViewDisassembly}) {
        mode->setCheckable(true);
        ViewModes->addAction(mode);
    }
    mnuViewListing->setChecked(true);
    mnuView->addSeparator();
    mnuViewColourSyntax = item(mnuView, "mnuViewColourSyntax", QStringLiteral("Colour &syntax"));
    mnuViewLineNumbers = item(mnuView, "mnuViewLineNumbers", QStringLiteral("Line &numbers"));
    mnuViewColourSyntax->setCheckable(true);
    mnuViewLineNumbers->setCheckable(true);

    // The outline sees the text as the compiler would, with the same headers.
    Outline = new OutlineDock(
        TxtCob,
        [this]() -> OutlineIndexer {
            // The inner function holds copies of the name and the options and touches no widget,
            // so it does not depend on what the window does after handing it out. A project file
            // that cannot be read is not reported here; mnuFileCompile_Click does that.
            std::optional<Diagnostic> projectError;
            const std::string file = QDir::fromNativeSeparators(sourceName()).toStdString();
            return [file, options = compileOptions(projectError)](const QString& text) {
                const QByteArray bytes = bosFileBytes(text);
                const std::string_view source(bytes.constData(), static_cast<std::size_t>(bytes.size()));
                return outlineOf(SourceIndex::build(source, file, options), file);
            };
        },
        this);
    Outline->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    addDockWidget(Qt::LeftDockWidgetArea, Outline);
    Outline->hide();
    // The dock's own action follows the dock, so closing the outline by its button also clears the
    // check mark and saves the option.
    mnuViewOutline = Outline->toggleViewAction();
    mnuViewOutline->setObjectName(QStringLiteral("mnuViewOutline"));
    mnuViewOutline->setText(QStringLiteral("&Outline"));
    mnuView->addAction(mnuViewOutline);

    mnuHelp = menuBar()->addMenu(QStringLiteral("&Help"));
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    mnuHelpShortcuts = item(mnuHelp, "mnuHelpShortcuts", QStringLiteral("&Keyboard Shortcuts"));
    mnuHelpAbout = item(mnuHelp, "mnuHelpAbout", QStringLiteral("&About Quillmar"));

    Tools = addToolBar(QStringLiteral("Tools"));
    // saveState and restoreState recognise tool bars and docks by their object names; renaming one
    // loses its stored place.
    Tools->setObjectName(QStringLiteral("Tools"));
    Tools->setMovable(false);
    Tools->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    Tools->addActions({mnufileopencob, mnuFileOpenBos, mnufilesavebos, mnuFileCompile});
    Tools->addSeparator();
    // These are the menu's own actions, so the buttons and the menu entries share one check mark.
    Tools->addActions(ViewModes->actions());

    Find = new FindBar(TxtCob, this);
    addToolBar(Qt::BottomToolBarArea, Find);

    Messages = new QTreeWidget(this);
    Messages->setObjectName(QStringLiteral("Messages"));
    Messages->setHeaderHidden(true);
    Messages->setWordWrap(true);
    Messages->header()->setStretchLastSection(true);
    Messages->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const int iconSide = Messages->fontMetrics().height();
    Messages->setIconSize(QSize(iconSide, iconSide));
    MessagesPanel = new QDockWidget(QStringLiteral("Messages"), this);
    MessagesPanel->setObjectName(QStringLiteral("MessagesPanel"));
    MessagesPanel->setFeatures(QDockWidget::DockWidgetClosable);
    MessagesPanel->setAllowedAreas(Qt::BottomDockWidgetArea);
    MessagesPanel->setWidget(Messages);
    addDockWidget(Qt::BottomDockWidgetArea, MessagesPanel);
    MessagesPanel->hide();

    StatusMessage = new QLabel(this);
    StatusMode = new QLabel(modeName(Mode), this);
    StatusPosition = new QLabel(this);
    StatusMessage->setObjectName(QStringLiteral("StatusMessage"));
    StatusMode->setObjectName(QStringLiteral("StatusMode"));
    StatusPosition->setObjectName(QStringLiteral("StatusPosition"));
    statusBar()->addWidget(StatusMessage, 1);
    statusBar()->addPermanentWidget(StatusMode);
    statusBar()->addPermanentWidget(StatusPosition);
    // The cursor's signal is connected further down, so the first position is shown by hand.
    showPosition();

    connect(mnufileopencob, &QAction::triggered, this, &frmQuillmar::mnufileopencob_Click);
    connect(mnuFileOpenBos, &QAction::triggered, this, &frmQuillmar::mnuFileOpenBos_Click);
    connect(mnufilesavebos, &QAction::triggered, this, &frmQuillmar::mnufilesavebos_Click);
    connect(mnuFileCompile, &QAction::triggered, this, &frmQuillmar::mnuFileCompile_Click);
    connect(mnuFileSearchtext, &QAction::triggered, this, &frmQuillmar::mnuFileSearchtext_Click);
    connect(mnuFileFindNext, &QAction::triggered, this, &frmQuillmar::mnuFileFindNext_Click);
    connect(mnuFilePreferences, &QAction::triggered, this, &frmQuillmar::mnuFilePreferences_Click);
    connect(mnufileexit, &QAction::triggered, this, &frmQuillmar::mnufileexit_Click);
    connect(mnuEditFind, &QAction::triggered, Find, &FindBar::open);
    connect(mnuEditGoToLine, &QAction::triggered, this, &frmQuillmar::mnuEditGoToLine_Click);
    connect(mnuHelpShortcuts, &QAction::triggered, this, &frmQuillmar::mnuHelpShortcuts_Click);
    connect(mnuHelpAbout, &QAction::triggered, this, &frmQuillmar::mnuHelpAbout_Click);
    // Connected to triggered, which setChecked does not emit: restoreViewOptions and a refused
    // switch in setViewMode can set the check mark without starting a translation.
    connect(mnuViewListing, &QAction::triggered, this, [this] { setViewMode(ViewMode::Listing); });
    connect(mnuViewFullSource, &QAction::triggered, this, [this] { setViewMode(ViewMode::FullSource); });
    connect(mnuViewDisassembly, &QAction::triggered, this, [this] { setViewMode(ViewMode::Disassembly); });
    // Connected to toggled, which setChecked does emit, so options restored from the store take
    // effect just as a click would.
    connect(mnuViewColourSyntax, &QAction::toggled, this, &frmQuillmar::setColourSyntax);
    connect(mnuViewLineNumbers, &QAction::toggled, TxtCob, &ScriptView::setLineNumbersShown);
    for (QAction* option : {mnuViewColourSyntax, mnuViewLineNumbers, mnuViewOutline})
        connect(option, &QAction::toggled, this, [this] { saveViewOptions(); });
    connect(TxtCob, &QPlainTextEdit::cursorPositionChanged, this, &frmQuillmar::showPosition);
    connect(TxtCob, &ScriptView::fileDropped, this, &frmQuillmar::openDropped);
    connect(TxtCob, &ScriptView::paletteChanged, this, [this] {
        // Looked up each time, as the highlighter changes with the document and is missing while
        // colouring is off.
        if (BosHighlighter* colours = highlighter()) colours->setPalette(TxtCob->palette());
    });
    // This is a signal of the document, not of the view, so the connection ends with the document;
    // the handler below makes it anew for the next one.
    connect(TxtCob->document(), &QTextDocument::modificationChanged, this, &frmQuillmar::updateTitle);
    connect(TxtCob, &ScriptView::documentReplaced, this, [this] {
        connect(TxtCob->document(), &QTextDocument::modificationChanged, this, &frmQuillmar::updateTitle);
        // A document made while Colour syntax was on came coloured; one the
        // switch passed by meanwhile is coloured or plainly shown here.
        setColourSyntax(mnuViewColourSyntax->isChecked());
        updateTitle();
    });
    connect(Outline, &OutlineDock::entryActivated, this, [this](const QString& file, int line, int column) {
        // An entry without a file lies in the text shown here; one with a file lies in a header,
        // which gets a window of its own.
        if (file.isEmpty())
            TxtCob->moveCursorTo(line, column);
        else
            openHeader(file, line, column, {});
    });
    connect(Messages, &QTreeWidget::itemActivated, this, &frmQuillmar::messageActivated);
    connect(mnuFileRecent, &QMenu::aboutToShow, this, &frmQuillmar::updateRecentMenu);
    // The menu is disabled while there are no recent files, and a disabled menu does not open and
    // so cannot refresh itself; hence this first call and the one in opened.
    updateRecentMenu();
}

void frmQuillmar::load(const QString& commandLine) {
    setWindowTitle(
        QStringLiteral("%1 -Beta [%2.%3.%4]").arg(title()).arg(VersionMajor).arg(VersionMinor).arg(VersionRevision));
    const QFileInfo program(QCoreApplication::applicationFilePath());
    // The program's path without its last suffix: "C:\tools\quillmar.exe" gives
    // "C:\tools\quillmar".
    const QString command =
        QDir::toNativeSeparators(program.absolutePath() + QLatin1Char('/') + program.completeBaseName());
    // The program's own file carries its icon; a window's icon handle would
    // mean nothing to the desktop once the program has ended.
    const QString icon = QDir::toNativeSeparators(program.absoluteFilePath());
    Associate("cob", command.toStdString(), icon.toStdString(), "Cob 2 Bos", "Cob -> Bos");
    // The options have to come before the command line, whose file is translated in the stored
    // mode and coloured if the stored option says so.
    restoreViewOptions();
    CommandLine = commandLine;
    Commandcheck();
}

void frmQuillmar::present() {
    const QSettings store;
    // With no usable geometry in the store, as on a first run, the window opens maximised and the
    // stored state is not applied.
    if (!restoreGeometry(store.value(GeometryKey).toByteArray())) {
        showMaximized();
        return;
    }
    restoreState(store.value(StateKey).toByteArray());
    show();
}

void frmQuillmar::restoreViewOptions() {
    // All read before any is set: each option set saves them all.
    const QSettings store;
    const int mode = store.value(ModeKey, 0).toInt();
    const bool colour = store.value(ColourKey, false).toBool();
    const bool numbers = store.value(NumbersKey, false).toBool();
    const bool outline = store.value(OutlineKey, false).toBool();
    // A number outside 0 to 2 gives Listing. Mode is set before the options below, because each of
    // those that changes saves the mode as well, and a stale one would overwrite the stored one.
    Mode = mode == 1 ? ViewMode::FullSource : mode == 2 ? ViewMode::Disassembly : ViewMode::Listing;
    (Mode == ViewMode::Listing      ? mnuViewListing
     : Mode == ViewMode::FullSource ? mnuViewFullSource
                                    : mnuViewDisassembly)
        ->setChecked(true);
    // Mode was assigned directly and not through setViewMode, so the status bar has to be told
    // here.
    StatusMode->setText(documentKind());
    mnuViewColourSyntax->setChecked(colour);
    mnuViewLineNumbers->setChecked(numbers);
    mnuViewOutline->setChecked(outline);
}

void frmQuillmar::saveViewOptions() const {
    // The four options are written together whichever one changed, so the members and check marks
    // must be up to date before the call.
    QSettings store;
    store.setValue(ModeKey, static_cast<int>(Mode));
    store.setValue(ColourKey, mnuViewColourSyntax->isChecked());
    store.setValue(NumbersKey, mnuViewLineNumbers->isChecked());
    store.setValue(OutlineKey, mnuViewOutline->isChecked());
}

void frmQuillmar::Commandcheck() {
    if (CommandLine.isEmpty()) return;
    const QString name = unquotedName(CommandLine);
    if (!ordinaryFileMatches(name)) {
        // A folder, FIFO or device: the reader says what it is without opening it.
        const QFileInfo info(QDir::fromNativeSeparators(name));
        // A name with nothing behind it is passed over without a message. For something that
        // exists but is no file, the translation runs on this thread with a text limit of 0, just
        // for the reason it fails with.
        if (info.exists() && !info.isFile()) {
            const TranslationOutcome outcome = translateCob({name, Mode, 0, {}});
            if (!outcome.failure.isEmpty()) Boxes.MsgBox(cannotOpen(name, outcome.failure));
        }
        return;
    }
    if (!endsInCob(name)) {
        Boxes.MsgBox(QStringLiteral("Unknown File type"));
        return;
    }
    // Opening::CommandLine makes translated show the text made before a failure, where the other
    // openings stop after the message.
    translate(name, Opening::CommandLine);
}

QString frmQuillmar::cannotOpen(const QString& path, const QString& reason) const {
    return QStringLiteral("Cannot open %1:\n%2").arg(shownName(path), reason);
}

// Runs work on a pool thread and then done on the window's thread, with the view read-only in
// between. Since work runs beside the window, it must carry copies of what it needs and touch no
// widget. Each call takes a new generation: if job 5 is still running when job 6 starts, 5 ends by
// seeing 6, drops its result and leaves the lock alone, and 6 lifts it when it ends.
template <typename Work, typename Done>
void frmQuillmar::inBackground(const QString& status, Work work, Done done) {
    using Result = std::invoke_result_t<Work>;
    const unsigned generation = ++Generation;
    Translating = true;
    TxtCob->setReadOnly(true);
    say(status);
    // A child of the window: if the window is deleted first, the watcher goes with it and done is
    // not called on a window that is gone.
    auto* watcher = new QFutureWatcher<Result>(this);
    connect(watcher, &QFutureWatcher<Result>::finished, this,
            [this, watcher, generation, done = std::move(done)]() mutable {
                // The deletion waits for the event loop, so the result can still be read below.
                watcher->deleteLater();
                if (generation != Generation) return; // a later opening replaces this one
                // The lock is lifted before done runs, since done may show boxes and dialogs, and
                // may itself return early.
                Translating = false;
                TxtCob->setReadOnly(false);
                say({});
                done(watcher->result());
            });
    // Set after the connection, so that even a job that ends at once is noticed.
    watcher->setFuture(QtConcurrent::run(std::move(work)));
}

void frmQuillmar::translate(const QString& path, Opening opening) {
    clearMessages();
    // Each byte of Windows-1252 becomes one UTF-16 unit of two bytes in the view.
    const TranslationRequest request{path, Mode, std::min(DefaultTextLimit, ViewTextBytes / 2), Preferences::load()};
    // What the worker hands back in one piece; the document member stays empty if it was not
    // wanted or did not fit into memory.
    struct Shown {
        TranslationOutcome outcome;
        ViewDocument document;
    };
    // The view's document is filled on the worker too: for a long text that
    // is most of the opening's time.
    const bool shownOnFailure = opening == Opening::CommandLine;
    inBackground(
        QStringLiteral("Translating %1\u2026").arg(shownName(path)),
        [request, shownOnFailure, style = newDocumentStyle(), owner = thread()] {
            // The style and the owning thread were captured on the window's thread, because
            // reading them here would touch the view. make moves the finished document to that
            // thread.
            Shown shown{translateCob(request), {}};
            if (shown.outcome.ok || shownOnFailure) try {
                    shown.document = ViewDocument::make(shown.outcome.text, style, owner);
                } catch (const std::bad_alloc&) {
                    // showText says so
                }
            // Swapping with an empty string releases the memory here on the worker, where clear
            // would keep it. The text is in the document by now, and translated does not read it.
            std::string().swap(shown.outcome.text);
            return shown;
        },
        [this, path, opening](Shown shown) {
            translated(path, opening, std::move(shown.outcome), std::move(shown.document));
        });
}

void frmQuillmar::translated(const QString& path, Opening opening, TranslationOutcome outcome, ViewDocument document) {
    // A failed translation is explained by its failure alone; its warnings get no rows in the
    // message list.
    if (!outcome.ok) outcome.warnings.clear();
    std::vector<TextMark> marks;
    for (const Diagnostic& warning : outcome.warnings)
        addMessage(warning, QDir::fromNativeSeparators(path).toStdString(), marks);
    // Shown before ok is looked at: a listing of a refused version is ok and has a failure text
    // too, so it gives the message and then opens with an empty view.
    if (!outcome.failure.isEmpty()) Boxes.MsgBox(cannotOpen(path, outcome.failure));
    // A failed file from the command line goes on to show the text made so far, but the next line
    // keeps it from becoming the opened file.
    if (!outcome.ok && opening != Opening::CommandLine) return;
    if (!showText(std::move(document), path) || !outcome.ok) return;
    // A script rebuilt with warnings is marked at its heading.
    for (const Diagnostic& warning : outcome.warnings)
        if (warning.place.kind == DiagnosticPlace::Kind::ScriptWord)
            if (const int line = scriptLine(TxtCob->document(), QString::fromStdString(warning.place.name)))
                marks.push_back({line, 0, false, QString::fromStdString(warning.message)});
    // Set after showText, since putting a new document into the view drops the marks.
    TxtCob->setMarks(std::move(marks));
    if (opening == Opening::OpenCob) setWindowTitle(title() + QStringLiteral(" - ") + QDir::toNativeSeparators(path));
    // Named turns the file-name caption on, SameCaption leaves it as it was, OpenCob and
    // CommandLine turn it off. While it is off updateTitle does nothing, so the caption set above
    // for OpenCob stays.
    NamedCaption = opening == Opening::Named || (NamedCaption && opening == Opening::SameCaption);
    opened(path, false);
    say(QStringLiteral("Opened %1 (%2)").arg(shownName(path), modeName(Mode).toLower()) + outcome.summary);
}

// Makes path the file behind the text; sourceName, saving and mode switching go by it from here
// on. Call it once the text is in the view and NamedCaption is settled, because updateTitle reads
// both.
void frmQuillmar::opened(const QString& path, bool source) {
    OpenedFile = QDir::toNativeSeparators(path);
    OpenedSource = source;
    CommonDialog.OpenedFile = OpenedFile;
    StatusMode->setText(documentKind());
    rememberRecentFile(OpenedFile);
    updateRecentMenu();
    updateTitle();
}

bool frmQuillmar::showText(ViewDocument document, const QString& path) {
    // A null document means that making it ran out of memory. A real one belongs to this method
    // until takeDocument, right below, hands it to the view.
    QTextDocument* const made = document.take();
    if (!made) {
        TxtCob->clear();
        Boxes.MsgBox(cannotOpen(path, QStringLiteral("out of memory: the text does not fit into the view")));
        return false;
    }
    TxtCob->takeDocument(made);
    TxtCob->moveCursor(QTextCursor::Start);
    return true;
}

void frmQuillmar::openCob(const QString& path, Opening opening) {
    // The old text goes at once, before the new one is known to be readable, so callers ask
    // mayDiscardEdits beforehand.
    TxtCob->clear();
    translate(path, opening);
}

// Reads a source file on the window's thread. Until the bytes are read, a refusal returns false
// with the text, the messages and a running translation left as they were.
bool frmQuillmar::openSource(const QString& path) {
    QFile file(path);
    // isFile is asked first, so a FIFO or device is not opened, which could block the window.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        Boxes.MsgBox(
            cannotOpen(path, QFileInfo(path).isFile() ? file.errorString() : QStringLiteral("not a regular file")));
        return false;
    }
    // Each byte becomes a UTF-16 unit of two bytes, so the file may have half as many bytes as the
    // view's text. For the message the division comes before the shift: 512 MB of view text would
    // give a limit of 256 MB.
    if (static_cast<std::size_t>(file.size()) > ViewTextBytes / 2) {
        Boxes.MsgBox(cannotOpen(
            path, QStringLiteral("the file is larger than the view takes (%1 MB)").arg(ViewTextBytes / 2 >> 20)));
        return false;
    }
    const QByteArray bytes = file.readAll();
    // The outdated job returns before it lifts the lock, so the flag and the read-only state have
    // to be reset here.
    ++Generation; // a translation still running no longer has the view
    Translating = false;
    TxtCob->setReadOnly(false);
    clearMessages();
    ViewDocument document;
    try {
        document = ViewDocument::make(bytes.toStdString(), newDocumentStyle(), thread());
    } catch (const std::bad_alloc&) {
        // showText says so
    }
    if (!showText(std::move(document), path)) return false;
    CommonDialog.FileName = QDir::toNativeSeparators(path); // Save Bos writes it back
    NamedCaption = true;
    opened(path, true);
    say(QStringLiteral("Opened %1 as source text").arg(shownName(path)));
    return true;
}

void frmQuillmar::openAny(const QString& path) {
    if (!mayDiscardEdits()) return;
    // The suffix alone decides: whatever is not named .cob is read as source text.
    if (hasSuffix(path, "cob")) {
        CommonDialog.FileName = QDir::toNativeSeparators(path);
        openCob(path, Opening::Named);
    } else {
        openSource(path);
    }
}

void frmQuillmar::openDropped(const QString& path) { openAny(path); }

// Shows a header in a window of its own. An open window that already has the file as source is
// used again, with its edits; one that shows a COB file does not count.
void frmQuillmar::openHeader(const QString& path, int line, int column, std::vector<TextMark> marks) {
    frmQuillmar* target = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* other = qobject_cast<frmQuillmar*>(window);
            other && other->OpenedSource && samePath(other->OpenedFile, path))
            target = other;
    if (!target) {
        // Without a parent it is a window in its own right, which deletes itself on closing. It
        // takes over this window's ways of asking and answering, so boxes and dialogs behave alike
        // in both.
        target = new frmQuillmar;
        target->setAttribute(Qt::WA_DeleteOnClose);
        // Keeps closeEvent from storing this window's place over the main window's.
        target->KeepsPlace = false;
        target->Boxes.answerAs(Boxes);
        target->CommonDialog.AnswerHook = CommonDialog.AnswerHook;
        target->CommonDialog.UseNativeDialog = CommonDialog.UseNativeDialog;
        // Before the file is opened, so that its document is made with the stored colouring.
        target->restoreViewOptions();
        // openSource has already shown why it failed. The window was not shown yet, so closing
        // would not delete it and it is deleted by hand.
        if (!target->openSource(path)) {
            target->deleteLater();
            return;
        }
        target->show();
    }
    // The outline passes no marks; the ones the window already shows then stay.
    if (!marks.empty()) target->TxtCob->setMarks(std::move(marks));
    target->TxtCob->moveCursorTo(line, column);
    target->raise();
    target->activateWindow();
}

void frmQuillmar::updateTitle() {
    if (!NamedCaption || OpenedFile.isEmpty()) return;
    const QString name = QFileInfo(QDir::fromNativeSeparators(OpenedFile)).fileName();
    setWindowTitle(name + (TxtCob->document()->isModified() ? QStringLiteral("*") : QString()) +
                   QStringLiteral(" \u2014 ") + title());
}

void frmQuillmar::updateRecentMenu() {
    // Built anew from the stored list; clear also deletes the old entries, which the menu owns.
    mnuFileRecent->clear();
    const QStringList files = recentFiles();
    for (int i = 0; i < files.size(); ++i) {
        const QString& path = files[i];
        QAction* entry = mnuFileRecent->addAction(
            QStringLiteral("&%1 %2").arg(i + 1).arg(QFileInfo(QDir::fromNativeSeparators(path)).fileName()));
        entry->setToolTip(path);
        entry->setData(path);
        // The path is copied into the handler, since the list it comes from ends with this method.
        // openAny asks about unsaved edits first.
        connect(entry, &QAction::triggered, this, [this, path] { openAny(path); });
    }
    mnuFileRecent->setEnabled(!files.isEmpty());
}

// For opened source the view mode says nothing about the text; it waits for the next COB file.
QString frmQuillmar::documentKind() const { return OpenedSource ? QStringLiteral("Source") : modeName(Mode); }

// Takes drops on the bars and panels around the text; those on the text itself arrive through the
// view's fileDropped.
void frmQuillmar::dragEnterEvent(QDragEnterEvent* event) {
    if (!droppedScriptFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void frmQuillmar::dropEvent(QDropEvent* event) {
    const QString path = droppedScriptFile(event->mimeData());
    if (path.isEmpty()) return;
    event->acceptProposedAction();
    openDropped(path);
}

void frmQuillmar::mnufileopencob_Click() {
    // Asked before the dialog, so that keeping the edits ends the command without one.
    if (!mayDiscardEdits()) return;
    CommonDialog.Filter = OpenFilter;
    CommonDialog.InitDir = OpenFolder;
    // Cancelling may come as false or as DialogCancelled, and both leave the text as it is. The
    // dialog object is shared by the commands, so each sets the filter it needs.
    CommonDialog.CancelError = true;
    try {
        if (!CommonDialog.ShowOpen()) return;
    } catch (const DialogCancelled&) {
        return;
    }
    openCob(CommonDialog.FileName, Opening::OpenCob);
}

void frmQuillmar::mnuFileOpenBos_Click() {
    if (!mayDiscardEdits()) return;
    CommonDialog.Filter = SourceOpenFilter;
    // The folder of the file opened last; without one the dialog's own choice.
    const QStringList recent = recentFiles();
    CommonDialog.InitDir = recent.isEmpty() ? QString() : QFileInfo(QDir::fromNativeSeparators(recent[0])).path();
    CommonDialog.CancelError = true;
    try {
        if (!CommonDialog.ShowOpen()) return;
    } catch (const DialogCancelled&) {
        return;
    }
    openSource(CommonDialog.FileName);
}

void frmQuillmar::mnufilesavebos_Click() { saveBos(); }

// Returns true only when the file was written, which mayDiscardEdits relies on before the text may
// go.
bool frmQuillmar::saveBos() {
    // A COB file counts as source here when it is shown as rebuilt source; listings and
    // disassemblies are offered as TXT first, and so is text without a file.
    const bool source = OpenedSource || (!OpenedFile.isEmpty() && Mode == ViewMode::FullSource);
    CommonDialog.Filter = source ? SourceSaveFilter : SaveFilter;
    CommonDialog.FileName = proposedSaveName(CommonDialog.FileName);
    try {
        if (!CommonDialog.ShowSave()) return false;
    } catch (const DialogCancelled&) {
        return false;
    }
    QString reason;
    // toRawText keeps no-break spaces, which toPlainText would turn into plain ones. Its paragraph
    // separators become CR LF in bosFileBytes.
    if (!writeFileAtomically(QDir::fromNativeSeparators(CommonDialog.FileName),
                             bosFileBytes(TxtCob->document()->toRawText()), reason)) {
        Boxes.MsgBox(QStringLiteral("Cannot save %1:\n%2").arg(shownName(CommonDialog.FileName), reason));
        return false;
    }
    // Reached only after a successful write; it also takes the star out of the caption.
    TxtCob->document()->setModified(false);
    say(QStringLiteral("Saved %1").arg(shownName(CommonDialog.FileName)));
    return true;
}

// The name the text goes by for the compiler and the outline, whether or not such a file exists:
// source keeps its own, "arm.cob" becomes "arm.bos" beside it, and text without a file is
// "unit.bos". Separators are native, so callers convert them before comparing.
QString frmQuillmar::sourceName() const {
    if (OpenedFile.isEmpty()) return QStringLiteral("unit.bos");
    return OpenedSource ? OpenedFile : besideAs(OpenedFile, "bos");
}

CompileOptions frmQuillmar::compileOptions(std::optional<Diagnostic>& projectError) const {
    CompileOptions options;
    // Loaded on each call, so preferences saved in the dialog count from the next compile on. When
    // projectError is set, the compile command stops and does not use the options.
    projectError = Preferences::load().applyTo(options, sourceName());
    return options;
}

void frmQuillmar::mnuFileCompile_Click() {
    if (Translating) {
        // The text is about to be replaced, or being compiled already.
        say(QStringLiteral("Not compiled: wait until the text is in the view"));
        return;
    }
    clearMessages();
    // The compiler names the source in its messages and searches includes beside it.
    const std::string fileName = QDir::fromNativeSeparators(sourceName()).toStdString();
    // The document may be read only on the window's thread, so the worker gets these bytes. The
    // view stays read-only while it compiles, so the places in its messages still fit the text.
    const QByteArray source = bosFileBytes(TxtCob->document()->toRawText());
    std::vector<TextMark> marks;
    std::optional<Diagnostic> bad;
    const CompileOptions options = compileOptions(bad);
    if (bad) {
        // The project file is wrong, not the text: its message leads to it.
        addMessage(*bad, fileName, marks);
        say(QStringLiteral("Compiling failed: the project file cannot be read"));
        return;
    }
    struct Compiled {
        CompileResult result;
        DiagnosticList diagnostics;
        bool outOfMemory = false;
    };
    inBackground(
        QStringLiteral("Compiling %1\u2026").arg(shownName(sourceName())),
        [source, fileName, options] {
            Compiled run;
            try {
                run.result = compileBos(std::string_view(source.constData(), static_cast<std::size_t>(source.size())),
                                        fileName, options, run.diagnostics);
            } catch (const std::bad_alloc&) {
                // Carried as a flag, because an exception leaving the worker would surface on the
                // window's thread when the result is read.
                run.outOfMemory = true;
            }
            return run;
        },
        [this, fileName](const Compiled& run) {
            if (run.outOfMemory)
                Boxes.MsgBox(QStringLiteral("Cannot compile the text: out of memory"));
            else
                compiled(fileName, run.result, run.diagnostics);
        });
}

// Lists and marks what the compiler said, then either leads to the trouble or asks where the COB
// file goes. Until the replace question is answered nothing is written.
void frmQuillmar::compiled(const std::string& fileName, const CompileResult& result,
                           const DiagnosticList& diagnostics) {
    std::vector<TextMark> marks;
    for (const Diagnostic& diagnostic : diagnostics.items) addMessage(diagnostic, fileName, marks);
    // Set even when the list is empty, which clears the marks of the previous compile.
    TxtCob->setMarks(std::move(marks));
    const QString counts =
        QStringLiteral("%1 error(s), %2 warning(s)").arg(diagnostics.errorCount()).arg(diagnostics.warningCount());
    MessagesPanel->setWindowTitle(QStringLiteral("Messages: ") + counts);
    if (!result.ok) {
        say(QStringLiteral("Compiling failed: ") + counts);
        // The first error is where the text is wrong first: the cursor goes there.
        for (int g = 0; g < Messages->topLevelItemCount(); ++g)
            if (QTreeWidgetItem* first = Messages->topLevelItem(g)->child(0);
                first && first->data(0, FileRole).toString() == QString::fromStdString(fileName)) {
                // Selecting a row does not activate it, so the cursor is moved separately.
                Messages->setCurrentItem(first);
                TxtCob->moveCursorTo(first->data(0, LineRole).toInt(), first->data(0, ColumnRole).toInt());
                break;
            }
        return;
    }

    CommonDialog.Filter = CompileFilter;
    const QString proposed =
        OpenedFile.isEmpty() ? proposedCobName(CommonDialog.FileName) : besideAs(OpenedFile, "cob");
    // With a file open the proposal is NAME.cob beside it, which for a COB file is that file
    // itself; otherwise it comes from the dialog's last name.
    CommonDialog.FileName = proposed;
    // The replace question below also says when the file is the one opened.
    CommonDialog.ConfirmOverwrite = false;
    bool chosen = false;
    try {
        chosen = CommonDialog.ShowSave();
    } catch (const DialogCancelled&) {}
    // Set back whether the dialog was accepted or cancelled, as saveBos shares it and has no
    // replace question of its own.
    CommonDialog.ConfirmOverwrite = true;
    if (!chosen) return;
    const QString target = CommonDialog.FileName;
    // A file that exists is replaced only after a yes; a no ends the command without asking for
    // another name.
    if (QFileInfo::exists(QDir::fromNativeSeparators(target))) {
        const bool opened = !OpenedFile.isEmpty() && samePath(target, OpenedFile);
        const QString question =
            opened ? QStringLiteral("%1 is the file that was opened.\nReplace it with the compiled unit?")
                   : QStringLiteral("%1 already exists.\nReplace it?");
        if (!Boxes.YesNo(question.arg(shownName(target)))) return;
    }
    QString reason;
    // The length is given explicitly, so zero bytes in the image do not cut it short.
    const QByteArray image(result.image.data(), static_cast<qsizetype>(result.image.size()));
    if (!writeFileAtomically(QDir::fromNativeSeparators(target), image, reason)) {
        Boxes.MsgBox(QStringLiteral("Cannot save %1:\n%2").arg(shownName(target), reason));
        return;
    }
    // Writing the COB file neither makes it the opened file nor marks the text as saved.
    say(QStringLiteral("Compiled %1 script(s) into %2").arg(result.unit.scripts.size()).arg(shownName(target)) +
        (diagnostics.warningCount() ? QStringLiteral(", %1 warning(s)").arg(diagnostics.warningCount()) : QString()));
}

// True means the text may be replaced or the window closed. After Save that holds only if the save
// went through: a cancelled dialog or a failed write gives false and the edits stay.
bool frmQuillmar::mayDiscardEdits() {
    if (!TxtCob->document()->isModified()) return true;
    switch (Boxes.AskUnsaved(QStringLiteral("The text has changes that were not saved.\nSave them first?"))) {
    case ModalBoxes::UnsavedAnswer::Save: return saveBos();
    case ModalBoxes::UnsavedAnswer::Discard: return true;
    case ModalBoxes::UnsavedAnswer::Cancel: break;
    }
    return false;
}

void frmQuillmar::mnuFileSearchtext_Click() {
    const QString answer = Boxes.InputBox(QStringLiteral("Enter here the text you search :"));
    if (answer.isEmpty()) return;
    // Kept even when there is no match, so Find Next can try again after an edit.
    LastSearch = answer;
    // From the first character on, without regard to letter case.
    const QTextCursor match = TxtCob->document()->find(answer, 0);
    if (!match.isNull()) TxtCob->setTextCursor(match);
}

void frmQuillmar::mnuFileFindNext_Click() {
    if (LastSearch.isEmpty()) {
        say(QStringLiteral("Nothing to find yet: Search text (F3) asks for it"));
        return;
    }
    QTextDocument* document = TxtCob->document();
    // The search starts behind the selection, so with the last match still selected it goes on to
    // the next.
    QTextCursor match = document->find(LastSearch, TxtCob->textCursor());
    if (match.isNull()) {
        // Once around from the top. If the selected match is the only one, it is found again here.
        match = document->find(LastSearch, 0);
        if (match.isNull()) {
            say(QStringLiteral("No match for \"%1\"").arg(LastSearch));
            return;
        }
        say(QStringLiteral("Search went on from the start"));
    } else {
        say({});
    }
    TxtCob->setTextCursor(match);
}

void frmQuillmar::mnuFilePreferences_Click() {
    PreferencesDialog dialog(Preferences::load(), this);
    // Only OK saves. The text in the view is not translated again; the next translation or compile
    // loads what was saved.
    if (dialog.exec() == QDialog::Accepted) dialog.preferences().save();
}

void frmQuillmar::mnuEditGoToLine_Click() {
    // Blocks count from 0 and lines from 1. No value comes back when the question is cancelled,
    // and the cursor then stays.
    const std::optional<int> line = Boxes.AskLine(TxtCob->textCursor().blockNumber() + 1, TxtCob->blockCount());
    if (line) TxtCob->moveCursorTo(*line, 1);
}

QStringList frmQuillmar::shortcutList() const {
    QStringList rows;
    for (const QMenu* menu : {mnuFile, mnuEdit, mnuView, mnuHelp})
        for (const QAction* action : menu->actions())
            if (!action->shortcut().isEmpty())
                rows << action->text().remove(QLatin1Char('&')).remove(QChar(0x2026)) + QLatin1Char('\t') +
                            action->shortcut().toString(QKeySequence::NativeText);
    rows << QStringLiteral("Next match in the find bar\tEnter")
         << QStringLiteral("Previous match in the find bar\tShift+Enter")
         << QStringLiteral("Indent, outdent the selected lines\tTab, Shift+Tab");
    return rows;
}

void frmQuillmar::mnuHelpShortcuts_Click() {
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Keyboard Shortcuts"));
    auto* table = new QTreeWidget(&dialog);
    table->setHeaderLabels({QStringLiteral("Command"), QStringLiteral("Keys")});
    table->setRootIsDecorated(false);
    for (const QString& row : shortcutList()) new QTreeWidgetItem(table, row.split(QLatin1Char('\t')));
    table->resizeColumnToContents(0);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(table);
    layout->addWidget(buttons);
    // Twice the command column in width and one and a half times the suggested height: a column of
    // 200 pixels and a hint of 240 give 400 by 360.
    dialog.resize(table->columnWidth(0) * 2, dialog.sizeHint().height() * 3 / 2);
    dialog.exec();
}

void frmQuillmar::mnuHelpAbout_Click() {
    QMessageBox::about(this, QStringLiteral("About Quillmar"),
                       QStringLiteral("<b>Quillmar %1</b><p>Turns compiled unit scripts (COB files) back into "
                                      "BOS source and compiles BOS source to COB files.</p>"
                                      "<p>Licence: not chosen yet; ask the Quillmar developers before you copy "
                                      "or pass on the program.</p>")
                           .arg(QString::fromUtf8(VersionText)));
}

// Goes through closeEvent, so unsaved edits are asked about here as well.
void frmQuillmar::mnufileexit_Click() { close(); }

void frmQuillmar::closeEvent(QCloseEvent* event) {
    if (!mayDiscardEdits()) {
        // An ignored close event leaves the window open.
        event->ignore();
        return;
    }
    if (KeepsPlace) {
        QSettings store;
        store.setValue(GeometryKey, saveGeometry());
        store.setValue(StateKey, saveState());
    }
    ProgressWindow->close();
    event->accept();
}

void frmQuillmar::setViewMode(ViewMode mode) {
    // triggered also comes for a click on the mode already checked, which must not ask about edits
    // or translate again.
    if (mode == Mode) return;
    if (OpenedFile.isEmpty() || OpenedSource) {
        // There is no COB text to redo, so the text stays and the mode waits for the next COB
        // file.
        Mode = mode;
    } else if (!mayDiscardEdits()) {
        // The check mark goes back to the mode the text is in.
        (Mode == ViewMode::Listing      ? mnuViewListing
         : Mode == ViewMode::FullSource ? mnuViewFullSource
                                        : mnuViewDisassembly)
            ->setChecked(true);
        return;
    } else {
        // Set before openCob, whose translation request copies the mode.
        Mode = mode;
        // The caption stays as it was: the designed one names only files from Open Cob.
        openCob(OpenedFile, Opening::SameCaption);
    }
    StatusMode->setText(documentKind());
    saveViewOptions();
}

// May be called when nothing changes, as after each new document: a highlighter already there
// stays, and deleting none does nothing. Deleting one also takes its colours out of the text.
void frmQuillmar::setColourSyntax(bool on) {
    BosHighlighter* const colours = highlighter();
    // The highlighter goes with its document.
    if (on && !colours)
        new BosHighlighter(TxtCob->document(), TxtCob->palette(), TxtCob->document());
    else if (!on)
        delete colours;
}

BosHighlighter* frmQuillmar::highlighter() const {
    // Each highlighter is a child of the document it colours, here and in ViewDocument::make.
    // Looking it up avoids a stored pointer that would dangle once the document is replaced.
    return TxtCob->document()->findChild<BosHighlighter*>(QString(), Qt::FindDirectChildrenOnly);
}

// Reads the view and the menu, so it is called on the window's thread before a worker starts; the
// worker gets the copy.
ViewDocument::Style frmQuillmar::newDocumentStyle() const {
    ViewDocument::Style style = ViewDocument::styleOf(*TxtCob->document());
    if (mnuViewColourSyntax->isChecked()) style.colours = TxtCob->palette();
    return style;
}

// The label is the one place the message is kept, so lastMessage reads it back from there; an
// empty message clears it.
void frmQuillmar::say(const QString& message) { StatusMessage->setText(message); }

QString frmQuillmar::lastMessage() const { return StatusMessage->text(); }

void frmQuillmar::showPosition() {
    const QTextCursor cursor = TxtCob->textCursor();
    // Both count from 1, so the start of the text is "Ln 1, Col 1". The column counts UTF-16
    // units, and a tab is one of them however wide it looks.
    StatusPosition->setText(
        QStringLiteral("Ln %1, Col %2").arg(cursor.blockNumber() + 1).arg(cursor.positionInBlock() + 1));
}

// The panel stays hidden until addMessage shows it again. Marks in the text are not touched:
// setMarks or a new document replaces those.
void frmQuillmar::clearMessages() {
    Messages->clear();
    MessagesPanel->setWindowTitle(QStringLiteral("Messages"));
    MessagesPanel->hide();
}

// Adds one row under the heading of its file or script and, when the place concerns the text named
// sourceName, a mark to marks. The caller passes the finished list to setMarks, so the view is
// updated once for a whole run.
void frmQuillmar::addMessage(const Diagnostic& diagnostic, const std::string& sourceName,
                             std::vector<TextMark>& marks) {
    const DiagnosticPlace& place = diagnostic.place;
    const bool error = diagnostic.severity == Severity::Error;
    QString message = QString::fromStdString(diagnostic.message);
    // A note (the macro a wrong text came from) on a line of its own.
    for (const std::string& note : diagnostic.notes) message += QStringLiteral("\n") + QString::fromStdString(note);
    QString group, text;
    auto* row = new QTreeWidgetItem;
    if (place.kind == DiagnosticPlace::Kind::Source) {
        // The cleaned path brings spellings such as "inc/../a.bos" and "a.bos" under one heading.
        // FileRole keeps the name as given, since it is compared with the source's name later.
        group = QDir::toNativeSeparators(QDir::cleanPath(QString::fromStdString(place.name)));
        text = QStringLiteral("%1:%2: ").arg(place.line).arg(place.column) + message;
        row->setData(0, FileRole, QString::fromStdString(place.name));
        row->setData(0, LineRole, place.line);
        row->setData(0, ColumnRole, place.column);
        if (place.name == sourceName) {
            marks.push_back({place.line, place.column, error, message});
        } else if (!place.includedFrom.empty() && place.includedFrom.back().first == sourceName) {
            // A fault in a header is marked where this text includes it.
            marks.push_back({place.includedFrom.back().second, 0, error,
                             QStringLiteral("in %1: ").arg(QFileInfo(group).fileName()) + text});
        }
    } else {
        text = QString::fromStdString(diagnostic.describe());
        // Such a row has no line of its own; messageActivated looks the script up by name.
        if (place.kind == DiagnosticPlace::Kind::ScriptWord && !place.name.empty()) {
            group = QStringLiteral("script ") + QString::fromStdString(place.name);
            row->setData(0, ScriptRole, QString::fromStdString(place.name));
        } else {
            group = QFileInfo(QString::fromStdString(sourceName)).fileName(); // the file as a whole
        }
    }
    // messageActivated tells errors from warnings by the "error" that starts the tool tip set
    // below, so that word has to stay in step with it.
    row->setText(0, text);
    row->setIcon(0, style()->standardIcon(error ? QStyle::SP_MessageBoxCritical : QStyle::SP_MessageBoxWarning));
    // The whole message, with its source line and caret, in full.
    row->setToolTip(0, (error ? QStringLiteral("error: ") : QStringLiteral("warning: ")) +
                           QString::fromStdString(diagnostic.render()).trimmed());
    QTreeWidgetItem* parent = nullptr;
    // Headings stand in the order their first message came, and the search stops at the first that
    // fits.
    for (int g = 0; g < Messages->topLevelItemCount() && !parent; ++g)
        if (Messages->topLevelItem(g)->data(0, GroupRole).toString() == group) parent = Messages->topLevelItem(g);
    if (!parent) {
        parent = new QTreeWidgetItem(Messages, QStringList(group));
        parent->setData(0, GroupRole, group);
        // Enabled but not selectable; if a heading is activated all the same, messageActivated
        // finds neither a line nor a script on it and does nothing.
        parent->setFlags(Qt::ItemIsEnabled);
        parent->setExpanded(true);
        QFont bold = parent->font(0);
        bold.setBold(true);
        parent->setFont(0, bold);
    }
    // From here the tree owns the row.
    parent->addChild(row);
    parent->setExpanded(true);
    MessagesPanel->show();
}

void frmQuillmar::messageActivated(QTreeWidgetItem* item) {
    const QVariant line = item->data(0, LineRole);
    if (line.isValid()) {
        const QString file = item->data(0, FileRole).toString();
        const int column = item->data(0, ColumnRole).toInt();
        // A name that leads to no file, like that of unsaved text, is taken to mean this text.
        // Otherwise the header opens in its own window, with this one message as its mark.
        if (file == QDir::fromNativeSeparators(sourceName()) || !QFileInfo(file).isFile())
            TxtCob->moveCursorTo(line.toInt(), column);
        else
            openHeader(file, line.toInt(), column,
                       {{line.toInt(), column, item->toolTip(0).startsWith(QLatin1String("error")), item->text(0)}});
        return;
    }
    // A message about a script leads to the line that starts it.
    const QVariant script = item->data(0, ScriptRole);
    if (!script.isValid()) return;
    // Searched for at the time of the click, so a script that edits have moved is still found;
    // without a match the cursor stays.
    if (const int at = scriptLine(TxtCob->document(), script.toString())) TxtCob->moveCursorTo(at, 1);
}

} // namespace quillmar
