#include "frmQuillmar.h"

#include "BosHighlighter.h"
#include "FileNames.h"
#include "ScriptView.h"
#include "Twips.h"
#include "ViewText.h"
#include "frmProgress.h"
#include "quillmar/ClsCob.h"
#include "quillmar/Codepage.h"
#include "quillmar/Compiler.h"
#include "quillmar/Decompiler.h"
#include "quillmar/Disassembler.h"
#include "quillmar/Version.h"
#include "quillmar/modRegistry.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QRegularExpression>
#include <QStatusBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>

#include <exception>
#include <new>
#include <thread>
#include <utility>

// The resources of a static library are registered by hand: nothing else
// would pull their object file into the program.
static void registerIcons() { Q_INIT_RESOURCE(quillmar); }

namespace quillmar {

namespace {

const QString OpenFilter = QStringLiteral("COB FILES (*.COB)|*.cob|ALl Files|*.*");
const QString OpenFolder = QStringLiteral("C:\\game\\script");
const QString SaveFilter = QStringLiteral("TXT Files (*.txt)|*.txt|Bos Files (*.bos)|*.bos|All Files (*.*)|*.*");
const QString CompileFilter = QStringLiteral("Cob Files (*.cob)|*.cob|All Files (*.*)|*.*");

QFont viewFont() {
    const QString preferred = QStringLiteral("Fixedsys");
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

QString modeName(frmQuillmar::ViewMode mode) {
    switch (mode) {
    case frmQuillmar::ViewMode::FullSource: return QStringLiteral("Full source");
    case frmQuillmar::ViewMode::Disassembly: return QStringLiteral("Disassembly");
    case frmQuillmar::ViewMode::Listing: break;
    }
    return QStringLiteral("Listing");
}

bool hasSuffix(const QString& path, const char* suffix) {
    return QFileInfo(path).suffix().compare(QLatin1String(suffix), Qt::CaseInsensitive) == 0;
}

// Where the text of `path` goes when it is compiled: NAME.cob beside it.
QString besideAs(const QString& path, const char* suffix) {
    const QFileInfo info(QDir::fromNativeSeparators(path));
    return QDir::toNativeSeparators(
        info.dir().filePath(info.completeBaseName() + QLatin1Char('.') + QLatin1String(suffix)));
}

// A name for the compiled unit when no file is open: the last dialog's, as .cob.
QString proposedCobName(const QString& last) {
    if (last.isEmpty()) return {};
    return besideAs(last, "cob");
}

enum MessageRole { LineRole = Qt::UserRole, ColumnRole, ScriptRole };

} // namespace

QIcon applicationIcon() {
    registerIcons();
    return QIcon(QStringLiteral(":/icons/quillmar.svg"));
}

frmQuillmar::frmQuillmar(QWidget* parent)
    : QMainWindow(parent), TxtCob(new ScriptView(this)), CommonDialog(this), Boxes(this),
      ProgressWindow(new frmProgress(this)), Associate([](std::string Extension, std::string Command, std::string Icon,
                                                          std::string ProgramId, std::string Description) {
          return AssociateFileType(std::move(Extension), std::move(Command), std::move(Icon), std::move(ProgramId),
                                   std::move(Description));
      }) {
    setObjectName(QStringLiteral("frmQuillmar"));
    setWindowTitle(QStringLiteral("Quillmar "));
    setWindowIcon(applicationIcon());
    resize(twipsToPixels(*this, 6585), twipsToPixels(*this, 5940)); // the restored size
    setAcceptDrops(true);

    // As the central widget the view always covers the client area.
    TxtCob->setObjectName(QStringLiteral("TxtCob"));
    TxtCob->setFont(viewFont());
    TxtCob->setLineWrapMode(QPlainTextEdit::NoWrap);
    TxtCob->setTabStopDistance(4 * TxtCob->fontMetrics().horizontalAdvance(QLatin1Char(' ')));
    setCentralWidget(TxtCob);

    mnuFile = menuBar()->addMenu(QStringLiteral("&File"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    const auto item = [](QMenu* menu, const char* name, const QString& caption) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    mnufileopencob = item(mnuFile, "mnufileopencob", QStringLiteral("&Open Cob"));
    mnufilesavebos = item(mnuFile, "mnufilesavebos", QStringLiteral("&Save Bos"));
    mnuFileCompile = item(mnuFile, "mnuFileCompile", QStringLiteral("Com&pile to Cob\u2026"));
    mnuFile->addSeparator()->setObjectName(QStringLiteral("mnuBreack2"));
    mnuFileShowColor = item(mnuFile, "mnuFileShowColor", QStringLiteral("Show &Color"));
    mnuFileSearchtext = item(mnuFile, "mnuFileSearchtext", QStringLiteral("Search text"));
    mnuFileFindNext = item(mnuFile, "mnuFileFindNext", QStringLiteral("Find &Next"));
    mnuFile->addSeparator()->setObjectName(QStringLiteral("mnubreak"));
    mnufileexit = item(mnuFile, "mnufileexit", QStringLiteral("E&xit"));
    // The same keys on every platform, so the menus say what works everywhere.
    mnufileopencob->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    mnufilesavebos->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    mnuFileCompile->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    mnuFileSearchtext->setShortcut(QKeySequence(Qt::Key_F3));
    mnuFileFindNext->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    mnufileexit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    mnuView = menuBar()->addMenu(QStringLiteral("&View"));
    mnuView->setObjectName(QStringLiteral("mnuView"));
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

    Messages = new QListWidget(this);
    Messages->setObjectName(QStringLiteral("Messages"));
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
    showPosition();

    connect(mnufileopencob, &QAction::triggered, this, &frmQuillmar::mnufileopencob_Click);
    connect(mnufilesavebos, &QAction::triggered, this, &frmQuillmar::mnufilesavebos_Click);
    connect(mnuFileCompile, &QAction::triggered, this, &frmQuillmar::mnuFileCompile_Click);
    connect(mnuFileSearchtext, &QAction::triggered, this, &frmQuillmar::mnuFileSearchtext_Click);
    connect(mnuFileFindNext, &QAction::triggered, this, &frmQuillmar::mnuFileFindNext_Click);
    connect(mnufileexit, &QAction::triggered, this, &frmQuillmar::mnufileexit_Click);
    connect(mnuViewListing, &QAction::triggered, this, [this] { setViewMode(ViewMode::Listing); });
    connect(mnuViewFullSource, &QAction::triggered, this, [this] { setViewMode(ViewMode::FullSource); });
    connect(mnuViewDisassembly, &QAction::triggered, this, [this] { setViewMode(ViewMode::Disassembly); });
    connect(mnuViewColourSyntax, &QAction::toggled, this, &frmQuillmar::setColourSyntax);
    connect(mnuViewLineNumbers, &QAction::toggled, TxtCob, &ScriptView::setLineNumbersShown);
    connect(TxtCob, &QPlainTextEdit::cursorPositionChanged, this, &frmQuillmar::showPosition);
    connect(TxtCob, &ScriptView::fileDropped, this, &frmQuillmar::openDropped);
    connect(TxtCob, &ScriptView::paletteChanged, this, [this] {
        if (Highlighter) Highlighter->setPalette(TxtCob->palette());
    });
    connect(Messages, &QListWidget::itemActivated, this, &frmQuillmar::messageActivated);
}

void frmQuillmar::load(const QString& commandLine) {
    setWindowTitle(
        QStringLiteral("%1 -Beta [%2.%3.%4]").arg(title()).arg(VersionMajor).arg(VersionMinor).arg(VersionRevision));
    const QFileInfo program(QCoreApplication::applicationFilePath());
    const QString command =
        QDir::toNativeSeparators(program.absolutePath() + QLatin1Char('/') + program.completeBaseName());
    // The program's own file carries its icon; a window's icon handle would
    // mean nothing to the desktop once the program has ended.
    const QString icon = QDir::toNativeSeparators(program.absoluteFilePath());
    Associate("cob", command.toStdString(), icon.toStdString(), "Cob 2 Bos", "Cob -> Bos");
    CommandLine = commandLine;
    Commandcheck();
}

void frmQuillmar::Commandcheck() {
    if (CommandLine.isEmpty()) return;
    const QString name = unquotedName(CommandLine);
    if (!ordinaryFileMatches(name)) {
        // A folder, FIFO or device: the reader says what it is without opening it.
        const QFileInfo info(QDir::fromNativeSeparators(name));
        std::string text;
        if (info.exists() && !info.isFile()) translate(name, text);
        return;
    }
    if (!endsInCob(name)) {
        Boxes.MsgBox(QStringLiteral("Unknown File type"));
        return;
    }
    std::string text;
    const bool translated = translate(name, text);
    if (showText(text, name) && translated) {
        OpenedFile = QDir::toNativeSeparators(name);
        OpenedSource = false;
        CommonDialog.OpenedFile = OpenedFile;
        say(QStringLiteral("Opened %1 (%2)").arg(shownName(name), modeName(Mode).toLower()) + Summary);
    }
}

QString frmQuillmar::cannotOpen(const QString& path, const QString& reason) const {
    return QStringLiteral("Cannot open %1:\n%2").arg(shownName(path), reason);
}

bool frmQuillmar::translate(const QString& path, std::string& text) {
    clearMessages();
    Summary.clear();
    // Each byte of Windows-1252 becomes one UTF-16 unit of two bytes in the view.
    const std::size_t limit = ViewTextBytes / 2;
    const std::string name = QDir::fromNativeSeparators(path).toStdString(); // UTF-8, as the reader takes names
    ClsCob cob;
    try {
        if (Mode == ViewMode::Listing) {
            cob.setTextLimit(limit);
            cob.LoadCob(name);
            text = std::move(cob.TxtStr);
            if (!cob.diagnostics().empty())
                Boxes.MsgBox(cannotOpen(path, QString::fromStdString(cob.diagnostics().front().describe())));
            return true;
        }
        const std::string image = readCobFile(name);
        DiagnosticList warnings;
        if (Mode == ViewMode::FullSource) {
            DecompileOptions options;
            options.threads = std::max(1u, std::thread::hardware_concurrency());
            const DecompileResult result = decompileCob(image, options, &warnings);
            text = result.text;
            Summary = QStringLiteral(": %1 of %2 script(s) rebuilt exactly").arg(result.exact).arg(result.scripts);
        } else {
            text = disassembleCob(image, &warnings);
        }
        for (const Diagnostic& warning : warnings.items) addMessage(warning, {});
        if (text.size() > limit) {
            const std::size_t megabytes = text.size() >> 20;
            text.clear();
            clearMessages();
            Boxes.MsgBox(cannotOpen(path, QStringLiteral("its text of %1 MB is more than the view takes (%2 MB)")
                                              .arg(megabytes)
                                              .arg(limit >> 20)));
            return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        text.clear();
        Boxes.MsgBox(cannotOpen(path, QStringLiteral("out of memory")));
        return false;
    } catch (const std::exception& error) {
        text = std::move(cob.TxtStr);
        Boxes.MsgBox(cannotOpen(path, QString::fromUtf8(error.what())));
        return false;
    }
}

bool frmQuillmar::showText(const std::string& cp1252, const QString& path) {
    try {
        // Into the document itself: the editor's own setPlainText formats the
        // whole text once more, a tenth of the time for a long one.
        QTextDocument* document = TxtCob->document();
        document->setPlainText(viewTextFromCob(cp1252));
        document->setModified(false);
        TxtCob->moveCursor(QTextCursor::Start);
        return true;
    } catch (const std::bad_alloc&) {
        TxtCob->clear();
        Boxes.MsgBox(cannotOpen(path, QStringLiteral("out of memory: the text does not fit into the view")));
        return false;
    }
}

void frmQuillmar::openCob(const QString& path) {
    TxtCob->clear();
    std::string text;
    if (!translate(path, text)) return;
    if (!showText(text, path)) return;
    OpenedFile = QDir::toNativeSeparators(path);
    OpenedSource = false;
    CommonDialog.OpenedFile = OpenedFile;
    setWindowTitle(title() + QStringLiteral(" - ") + OpenedFile);
    say(QStringLiteral("Opened %1 (%2)").arg(shownName(path), modeName(Mode).toLower()) + Summary);
}

void frmQuillmar::openSource(const QString& path) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        Boxes.MsgBox(
            cannotOpen(path, QFileInfo(path).isFile() ? file.errorString() : QStringLiteral("not a regular file")));
        return;
    }
    if (static_cast<std::size_t>(file.size()) > ViewTextBytes / 2) {
        Boxes.MsgBox(cannotOpen(
            path, QStringLiteral("the file is larger than the view takes (%1 MB)").arg(ViewTextBytes / 2 >> 20)));
        return;
    }
    const QByteArray bytes = file.readAll();
    clearMessages();
    if (!showText(bytes.toStdString(), path)) return;
    OpenedFile = QDir::toNativeSeparators(path);
    OpenedSource = true;
    CommonDialog.OpenedFile = OpenedFile;
    CommonDialog.FileName = OpenedFile; // Save Bos writes it back
    setWindowTitle(title() + QStringLiteral(" - ") + OpenedFile);
    say(QStringLiteral("Opened %1 as source text").arg(shownName(path)));
}

void frmQuillmar::openDropped(const QString& path) {
    if (!mayDiscardEdits()) return;
    if (hasSuffix(path, "bos")) {
        openSource(path);
        return;
    }
    CommonDialog.FileName = QDir::toNativeSeparators(path);
    openCob(path);
}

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
    if (!mayDiscardEdits()) return;
    CommonDialog.Filter = OpenFilter;
    CommonDialog.InitDir = OpenFolder;
    CommonDialog.CancelError = true;
    try {
        if (!CommonDialog.ShowOpen()) return;
    } catch (const DialogCancelled&) {
        return;
    }
    openCob(CommonDialog.FileName);
}

void frmQuillmar::mnufilesavebos_Click() { saveBos(); }

bool frmQuillmar::saveBos() {
    CommonDialog.Filter = SaveFilter;
    CommonDialog.FileName = proposedSaveName(CommonDialog.FileName);
    try {
        if (!CommonDialog.ShowSave()) return false;
    } catch (const DialogCancelled&) {
        return false;
    }
    QString reason;
    if (!writeFileAtomically(QDir::fromNativeSeparators(CommonDialog.FileName),
                             bosFileBytes(TxtCob->document()->toRawText()), reason)) {
        Boxes.MsgBox(QStringLiteral("Cannot save %1:\n%2").arg(shownName(CommonDialog.FileName), reason));
        return false;
    }
    TxtCob->document()->setModified(false);
    say(QStringLiteral("Saved %1").arg(shownName(CommonDialog.FileName)));
    return true;
}

QString frmQuillmar::sourceName() const {
    if (OpenedFile.isEmpty()) return QStringLiteral("unit.bos");
    return OpenedSource ? OpenedFile : besideAs(OpenedFile, "bos");
}

void frmQuillmar::mnuFileCompile_Click() {
    clearMessages();
    // The compiler names the source in its messages and searches includes beside it.
    const std::string fileName = QDir::fromNativeSeparators(sourceName()).toStdString();
    const QByteArray source = bosFileBytes(TxtCob->document()->toRawText());
    DiagnosticList diagnostics;
    CompileResult result;
    try {
        result = compileBos(std::string_view(source.constData(), static_cast<std::size_t>(source.size())), fileName,
                            CompileOptions{}, diagnostics);
    } catch (const std::bad_alloc&) {
        Boxes.MsgBox(QStringLiteral("Cannot compile the text: out of memory"));
        return;
    }
    for (const Diagnostic& diagnostic : diagnostics.items) addMessage(diagnostic, fileName);
    if (!result.ok) {
        say(QStringLiteral("Compiling failed: %1 error(s), %2 warning(s)")
                .arg(diagnostics.errorCount())
                .arg(diagnostics.warningCount()));
        if (Messages->count() > 0) Messages->setCurrentRow(0);
        return;
    }

    CommonDialog.Filter = CompileFilter;
    const QString proposed =
        OpenedFile.isEmpty() ? proposedCobName(CommonDialog.FileName) : besideAs(OpenedFile, "cob");
    CommonDialog.FileName = proposed;
    // The replace question below also says when the file is the one opened.
    CommonDialog.ConfirmOverwrite = false;
    bool chosen = false;
    try {
        chosen = CommonDialog.ShowSave();
    } catch (const DialogCancelled&) {}
    CommonDialog.ConfirmOverwrite = true;
    if (!chosen) return;
    const QString target = CommonDialog.FileName;
    if (QFileInfo::exists(QDir::fromNativeSeparators(target))) {
        const bool opened = !OpenedFile.isEmpty() && QFileInfo(QDir::fromNativeSeparators(target)) ==
                                                         QFileInfo(QDir::fromNativeSeparators(OpenedFile));
        const QString question =
            opened ? QStringLiteral("%1 is the file that was opened.\nReplace it with the compiled unit?")
                   : QStringLiteral("%1 already exists.\nReplace it?");
        if (!Boxes.YesNo(question.arg(shownName(target)))) return;
    }
    QString reason;
    const QByteArray image(result.image.data(), static_cast<qsizetype>(result.image.size()));
    if (!writeFileAtomically(QDir::fromNativeSeparators(target), image, reason)) {
        Boxes.MsgBox(QStringLiteral("Cannot save %1:\n%2").arg(shownName(target), reason));
        return;
    }
    say(QStringLiteral("Compiled %1 script(s) into %2").arg(result.unit.scripts.size()).arg(shownName(target)));
}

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
    QTextCursor match = document->find(LastSearch, TxtCob->textCursor());
    if (match.isNull()) {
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

void frmQuillmar::mnufileexit_Click() { close(); }

void frmQuillmar::closeEvent(QCloseEvent* event) {
    if (!mayDiscardEdits()) {
        event->ignore();
        return;
    }
    ProgressWindow->close();
    event->accept();
}

void frmQuillmar::setViewMode(ViewMode mode) {
    if (mode == Mode) return;
    if (OpenedFile.isEmpty() || OpenedSource) {
        Mode = mode;
    } else if (!mayDiscardEdits()) {
        // The check mark goes back to the mode the text is in.
        (Mode == ViewMode::Listing      ? mnuViewListing
         : Mode == ViewMode::FullSource ? mnuViewFullSource
                                        : mnuViewDisassembly)
            ->setChecked(true);
        return;
    } else {
        Mode = mode;
        // The caption stays as it was: the designed one names only files from Open Cob.
        const QString caption = windowTitle();
        const QString path = OpenedFile;
        openCob(path);
        setWindowTitle(caption);
    }
    StatusMode->setText(modeName(Mode));
}

void frmQuillmar::setColourSyntax(bool on) {
    if (on && !Highlighter) {
        Highlighter = new BosHighlighter(TxtCob->document(), TxtCob->palette());
    } else if (!on && Highlighter) {
        delete Highlighter;
        Highlighter = nullptr;
    }
}

void frmQuillmar::say(const QString& message) { StatusMessage->setText(message); }

QString frmQuillmar::lastMessage() const { return StatusMessage->text(); }

void frmQuillmar::showPosition() {
    const QTextCursor cursor = TxtCob->textCursor();
    StatusPosition->setText(
        QStringLiteral("Ln %1, Col %2").arg(cursor.blockNumber() + 1).arg(cursor.positionInBlock() + 1));
}

void frmQuillmar::clearMessages() {
    Messages->clear();
    MessagesPanel->hide();
}

void frmQuillmar::addMessage(const Diagnostic& diagnostic, const std::string& sourceName) {
    const DiagnosticPlace& place = diagnostic.place;
    QString text;
    auto* row = new QListWidgetItem;
    if (place.kind == DiagnosticPlace::Kind::Source && place.name == sourceName) {
        text = QStringLiteral("%1:%2: ").arg(place.line).arg(place.column) + QString::fromStdString(diagnostic.message);
        row->setData(LineRole, place.line);
        row->setData(ColumnRole, place.column);
    } else {
        text = QString::fromStdString(diagnostic.describe());
        if (place.kind == DiagnosticPlace::Kind::ScriptWord && !place.name.empty())
            row->setData(ScriptRole, QString::fromStdString(place.name));
    }
    const bool error = diagnostic.severity == Severity::Error;
    row->setText(text);
    row->setIcon(style()->standardIcon(error ? QStyle::SP_MessageBoxCritical : QStyle::SP_MessageBoxWarning));
    row->setToolTip(error ? QStringLiteral("error") : QStringLiteral("warning"));
    Messages->addItem(row);
    MessagesPanel->show();
}

void frmQuillmar::messageActivated(QListWidgetItem* item) {
    const QVariant line = item->data(LineRole);
    if (line.isValid()) {
        TxtCob->moveCursorTo(line.toInt(), item->data(ColumnRole).toInt());
        return;
    }
    // A message about a script leads to the line that starts it.
    const QVariant script = item->data(ScriptRole);
    if (!script.isValid()) return;
    const QRegularExpression start(QStringLiteral("^%1\\s*\\(").arg(QRegularExpression::escape(script.toString())));
    const QTextCursor found = TxtCob->document()->find(start, 0);
    if (found.isNull()) return;
    TxtCob->moveCursorTo(found.blockNumber() + 1, 1);
}

} // namespace quillmar
