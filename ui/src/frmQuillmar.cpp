#include "frmQuillmar.h"

#include "FileNames.h"
#include "Twips.h"
#include "ViewText.h"
#include "frmProgress.h"
#include "quillmar/ClsCob.h"
#include "quillmar/Version.h"
#include "quillmar/modRegistry.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextDocument>

#include <exception>
#include <utility>

namespace quillmar {

namespace {

const QString OpenFilter = QStringLiteral("COB FILES (*.COB)|*.cob|ALl Files|*.*");
const QString OpenFolder = QStringLiteral("C:\\game\\script");
const QString SaveFilter = QStringLiteral("TXT Files (*.txt)|*.txt|Bos Files (*.bos)|*.bos|All Files (*.*)|*.*");

QFont viewFont() {
    const QString preferred = QStringLiteral("Fixedsys");
    QFont font = QFontDatabase::hasFamily(preferred) ? QFont(preferred) : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(9);
    font.setWeight(QFont::Normal);
    return font;
}

QString title() { return QString::fromUtf8(ApplicationTitle); }

} // namespace

frmQuillmar::frmQuillmar(QWidget* parent)
    : QMainWindow(parent), TxtCob(new QPlainTextEdit(this)), CommonDialog(this), Boxes(this),
      ProgressWindow(new frmProgress(this)),
      Associate([](std::string Extension, std::string Command, std::string Icon, std::string ProgramId,
                   std::string Description) {
          return AssociateFileType(std::move(Extension), std::move(Command), std::move(Icon), std::move(ProgramId),
                                   std::move(Description));
      }) {
    setObjectName(QStringLiteral("frmQuillmar"));
    setWindowTitle(QStringLiteral("Quillmar "));
    resize(twipsToPixels(*this, 6585), twipsToPixels(*this, 5940)); // the restored size

    // As the central widget the view always covers the client area.
    TxtCob->setObjectName(QStringLiteral("TxtCob"));
    TxtCob->setFont(viewFont());
    TxtCob->setLineWrapMode(QPlainTextEdit::NoWrap);
    TxtCob->setTabStopDistance(4 * TxtCob->fontMetrics().horizontalAdvance(QLatin1Char(' ')));
    setCentralWidget(TxtCob);

    mnuFile = menuBar()->addMenu(QStringLiteral("&File"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    const auto item = [this](const char* name, const QString& caption) {
        QAction* action = mnuFile->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    mnufileopencob = item("mnufileopencob", QStringLiteral("&Open Cob"));
    mnufilesavebos = item("mnufilesavebos", QStringLiteral("&Save Bos"));
    mnuFile->addSeparator()->setObjectName(QStringLiteral("mnuBreack2"));
    mnuFileShowColor = item("mnuFileShowColor", QStringLiteral("Show &Color"));
    mnuFileSearchtext = item("mnuFileSearchtext", QStringLiteral("Search text"));
    mnuFileSearchtext->setShortcut(QKeySequence(Qt::Key_F3));
    mnuFile->addSeparator()->setObjectName(QStringLiteral("mnubreak"));
    mnufileexit = item("mnufileexit", QStringLiteral("E&xit"));

    connect(mnufileopencob, &QAction::triggered, this, &frmQuillmar::mnufileopencob_Click);
    connect(mnufilesavebos, &QAction::triggered, this, &frmQuillmar::mnufilesavebos_Click);
    connect(mnuFileSearchtext, &QAction::triggered, this, &frmQuillmar::mnuFileSearchtext_Click);
    connect(mnufileexit, &QAction::triggered, this, &frmQuillmar::mnufileexit_Click);
}

void frmQuillmar::load(const QString& commandLine) {
    setWindowTitle(QStringLiteral("%1 -Beta [%2.%3.%4]").arg(title()).arg(VersionMajor).arg(VersionMinor).arg(VersionRevision));
    const QFileInfo program(QCoreApplication::applicationFilePath());
    const QString command = QDir::toNativeSeparators(program.absolutePath() + QLatin1Char('/') + program.completeBaseName());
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
    if (!ordinaryFileMatches(name)) return;
    if (!endsInCob(name)) {
        Boxes.MsgBox(QStringLiteral("Unknown File type"));
        return;
    }
    std::string text;
    translate(name, text);
    TxtCob->setPlainText(viewTextFromCob(text));
}

bool frmQuillmar::translate(const QString& path, std::string& text) {
    ClsCob cob;
    try {
        cob.LoadCob(QDir::fromNativeSeparators(path).toStdString()); // UTF-8, as LoadCob takes names
        text = std::move(cob.TxtStr);
        return true;
    } catch (const std::exception& error) {
        text = std::move(cob.TxtStr);
        Boxes.MsgBox(QStringLiteral("Cannot open %1:\n%2").arg(QDir::toNativeSeparators(path), QString::fromUtf8(error.what())));
        return false;
    }
}

void frmQuillmar::mnufileopencob_Click() {
    CommonDialog.Filter = OpenFilter;
    CommonDialog.InitDir = OpenFolder;
    CommonDialog.CancelError = true;
    try {
        if (!CommonDialog.ShowOpen()) return;
    } catch (const DialogCancelled&) {
        return;
    }
    TxtCob->clear();
    std::string text;
    if (!translate(CommonDialog.FileName, text)) return;
    TxtCob->setPlainText(viewTextFromCob(text));
    setWindowTitle(title() + QStringLiteral(" - ") + CommonDialog.FileName);
}

void frmQuillmar::mnufilesavebos_Click() {
    CommonDialog.Filter = SaveFilter;
    CommonDialog.FileName = proposedSaveName(CommonDialog.FileName);
    try {
        if (!CommonDialog.ShowSave()) return;
    } catch (const DialogCancelled&) {
        return;
    }
    QString reason;
    if (!writeFileAtomically(QDir::fromNativeSeparators(CommonDialog.FileName),
                             bosFileBytes(TxtCob->document()->toRawText()), reason))
        Boxes.MsgBox(QStringLiteral("Cannot save %1:\n%2").arg(CommonDialog.FileName, reason));
}

void frmQuillmar::mnuFileSearchtext_Click() {
    const QString answer = Boxes.InputBox(QStringLiteral("Enter here the text you search :"));
    if (answer.isEmpty()) return;
    // From the first character on, without regard to letter case.
    const QTextCursor match = TxtCob->document()->find(answer, 0);
    if (!match.isNull()) TxtCob->setTextCursor(match);
}

void frmQuillmar::mnufileexit_Click() { close(); }

void frmQuillmar::closeEvent(QCloseEvent* event) {
    ProgressWindow->close();
    event->accept();
}

} // namespace quillmar
