// The window's additions for modders: the View menu, the status bar, Find
// Next, the unsaved-edits question, drops, bad files and the start folder.
#include "Application.h"
#include "BosHighlighter.h"
#include "MainWindowFixture.h"
#include "ProgramInfo.h"
#include "ViewText.h"
#include "quillmar/Compiler.h"
#include "quillmar/Decompiler.h"
#include "quillmar/Disassembler.h"

#include <QActionGroup>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QStatusBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <new>

namespace quillmar {
namespace {

using namespace quillmar::test;
using Answer = ModalBoxes::UnsavedAnswer;

// Tests queue the replies to dialogs first (answers, choices, unsaved, yesNo), then trigger an
// action, then read what the window asked or said from requests, questions and messages. The
// helpers here send real events to the view, so the window's own handlers do the work.
class Workbench : public MainWindow {
protected:
    QString status() const { return window.lastMessage(); }
    QString modeShown() const { return window.StatusMode->text(); }
    // Types into the view, which makes its text an unsaved edit.
    void edit(const QString& typed) {
        // Keys go in at the cursor and would replace a selection. A freshly loaded text has its
        // cursor at the start, so without this move the typed text would land before the first
        // line.
        window.TxtCob->moveCursor(QTextCursor::End);
        QTest::keyClicks(window.TxtCob, typed);
    }
    // Drops a file onto the view as a file manager would; true when accepted.
    bool drop(const QString& file) {
        // The events keep just a pointer to this object. It may live on the stack because
        // sendEvent returns after the handlers have run.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(file)});
        const QPoint at = window.TxtCob->viewport()->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.TxtCob->viewport(), &enter);
        // A widget that refuses the enter event gets no drop from Qt, so the simulated drag ends
        // here too. That is how the .txt file yields false.
        if (!enter.isAccepted()) return false;
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.TxtCob->viewport(), &dropped);
        // Wait for the translation, so that callers can compare the view at once. The result then
        // tells whether the drop was taken, not whether the file replaced the text: the DropCancel
        // case expects true although the edits stay.
        settle();
        return dropped.isAccepted();
    }
};

TEST_F(Workbench, ViewMenuFollowsFileWithOneModeCheckedAndTheOptionsOff) {
    QStringList menus;
    for (QAction* menu : window.menuBar()->actions()) menus << menu->text();
    EXPECT_EQ(menus, QStringList({"&File", "&Edit", "&View", "&Help"}));
    EXPECT_EQ(window.menuBar()->actions()[0]->menu(), window.mnuFile);
    QStringList captions;
    // A separator has no caption of its own, so it is written as "-". The one list then checks
    // captions, order and the place of the dividing line together.
    for (QAction* item : window.mnuView->actions()) captions << (item->isSeparator() ? "-" : item->text());
    EXPECT_EQ(captions, QStringList({"&Listing", "&Full source", "&Disassembly", "-", "Colour &syntax", "Line &numbers",
                                     "&Outline"}));
    EXPECT_TRUE(window.mnuViewListing->isChecked());
    EXPECT_FALSE(window.mnuViewColourSyntax->isChecked());
    EXPECT_FALSE(window.mnuViewLineNumbers->isChecked());
    // Exclusive means that checking one mode unchecks the others and that the checked one cannot
    // be switched off by choosing it again. The view therefore has exactly one mode at any time.
    EXPECT_EQ(window.mnuViewListing->actionGroup()->exclusionPolicy(), QActionGroup::ExclusionPolicy::Exclusive);
    // Asking for a pixmap makes Qt really load the image. A QIcon made from a name that cannot be
    // found need not be null itself, but its pixmap is.
    EXPECT_FALSE(window.windowIcon().pixmap(16).isNull()) << "the icon from the app's resources";
}

TEST_F(Workbench, ModeSwitchWithoutAFileMovesOnlyTheCheckMark) {
    start();
    window.TxtCob->setPlainText("notes");
    // With no file behind the text there is nothing to translate, so "notes" has to survive. The
    // mode itself is still stored, and a file opened later is shown in it.
    window.mnuViewDisassembly->trigger();
    EXPECT_TRUE(window.mnuViewDisassembly->isChecked());
    EXPECT_FALSE(window.mnuViewListing->isChecked());
    EXPECT_EQ(window.viewMode(), frmQuillmar::ViewMode::Disassembly);
    EXPECT_EQ(modeShown(), "Disassembly");
    EXPECT_EQ(viewText(), "notes");
    EXPECT_EQ(window.windowTitle(), VersionCaption);
    EXPECT_TRUE(messages.isEmpty());
}

QString viewFormOf(const std::string& cp1252) { return viewTextFromCob(cp1252).replace("\r\n", "\n"); }

TEST_F(Workbench, ModeSwitchTranslatesTheOpenedFileAgain) {
    // The bytes are kept in memory as well as written to disk. The expected texts below come from
    // running the library on these same bytes, so the test checks that the window shows the
    // library's output, not whether that output is good.
    const std::string cob =
        CobBuilder()
            .pieces({"base", "turret"})
            .script("Create", words({push(2 * MoveUnit), push(MoveUnit / 2), {op::Move, 1, 0}, push(0), {op::Return}}))
            .build();
    writeFile("unit.cob", cob);
    start();
    openCob("unit.cob");
    // Taken after the file was opened, to show at the end that three mode switches leave the
    // caption alone.
    const QString caption = window.windowTitle();

    window.mnuViewFullSource->trigger();
    settle();
    DiagnosticList warnings;
    const DecompileResult full = decompileCob(cob, {}, &warnings);
    EXPECT_EQ(viewText(), viewFormOf(full.text));
    EXPECT_TRUE(viewText().contains("piece base")) << viewText().toStdString();
    EXPECT_EQ(modeShown(), "Full source");
    EXPECT_EQ(status().toStdString(),
              ("Opened " + native("unit.cob") + " (full source): 1 of 1 script(s) rebuilt exactly").toStdString());
    // The text after << is evaluated just when the check fails. It asks for the row count first
    // because the panel could be visible without rows, and topLevelItem(0) would then be null.
    EXPECT_FALSE(window.MessagesPanel->isVisible())
        << "no warnings for an exact file: "
        << (window.Messages->topLevelItemCount() ? window.Messages->topLevelItem(0)->text(0).toStdString() : "");

    window.mnuViewDisassembly->trigger();
    settle();
    EXPECT_EQ(viewText(), viewFormOf(disassembleCob(cob)));
    EXPECT_EQ(modeShown(), "Disassembly");

    window.mnuViewListing->trigger();
    settle();
    EXPECT_EQ(viewText(), viewFormOf(translated(path("unit.cob"))));
    EXPECT_EQ(modeShown(), "Listing");
    EXPECT_EQ(window.windowTitle(), caption);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    EXPECT_TRUE(questions.isEmpty());
}

// A file given at start leaves the version in the title bar, unlike a dropped file, whose name
// goes there. Translating it again for another mode must not change that.
TEST_F(Workbench, ModeSwitchAfterACommandLineOpenKeepsTheVersionCaption) {
    start(writeFile("unit.cob", sampleCob()));
    window.mnuViewDisassembly->trigger();
    settle();
    EXPECT_TRUE(viewText().contains("MOVE")) << viewText().toStdString();
    EXPECT_EQ(window.windowTitle(), VersionCaption);
}

TEST_F(Workbench, FullSourceShowsTheDecompilersWarningsInThePanel) {
    // A word no instruction claims cannot be written as source.
    writeFile("odd.cob", CobBuilder().pieces({"base"}).script("Create", {0x12345678, op::Return}).build());
    start();
    window.mnuViewFullSource->trigger();
    settle();
    openCob("odd.cob");
    EXPECT_TRUE(window.MessagesPanel->isVisible());
    // The panel is a tree of two levels: one group for each script with warnings, and under it one
    // row for each warning. ASSERT is needed because the group is dereferenced next.
    ASSERT_EQ(window.Messages->topLevelItemCount(), 1);
    QTreeWidgetItem* group = window.Messages->topLevelItem(0);
    EXPECT_EQ(group->text(0), "script Create");
    ASSERT_GE(group->childCount(), 1);
    EXPECT_TRUE(group->child(0)->text(0).contains("Create")) << group->child(0)->text(0).toStdString();
    EXPECT_TRUE(status().contains("0 of 1 script(s) rebuilt exactly")) << status().toStdString();
    // The script is marked at its heading, the warning as the mark's tooltip.
    ASSERT_EQ(window.TxtCob->marks().size(), 1u);
    const int heading = window.TxtCob->markedLines()[0];
    EXPECT_TRUE(window.TxtCob->document()->findBlockByNumber(heading - 1).text().startsWith("Create("));
    EXPECT_FALSE(window.TxtCob->marks()[0].error);
    EXPECT_EQ(window.TxtCob->markMessageAt(window.TxtCob->document()->findBlockByNumber(heading - 1).position()),
              window.TxtCob->marks()[0].message);

    // Puts the cursor away from the script's heading, so that only the row's activation can bring
    // it back there. The key press needs the list to have the focus and a current row.
    window.TxtCob->moveCursor(QTextCursor::End);
    window.Messages->setFocus();
    window.Messages->setCurrentItem(group->child(0));
    QTest::keyClick(window.Messages, Qt::Key_Return);
    EXPECT_TRUE(window.TxtCob->textCursor().block().text().startsWith("Create(")) << "the row leads to its script";
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_F(Workbench, StatusBarShowsTheCursorsLineAndColumn) {
    start();
    EXPECT_EQ(window.StatusPosition->text(), "Ln 1, Col 1");
    window.TxtCob->setPlainText("piece base;\n\tturret");
    window.TxtCob->moveCursorTo(2, 3);
    EXPECT_EQ(window.StatusPosition->text(), "Ln 2, Col 3");
    EXPECT_EQ(window.TxtCob->textCursor().position(), 12 + 2);
    window.TxtCob->moveCursorTo(9, 99); // clipped to the last line's end
    EXPECT_EQ(window.StatusPosition->text(), "Ln 2, Col 8");
}

TEST_F(Workbench, FindNextSearchesOnFromTheCursorAndWrapsAtTheEnd) {
    start();
    window.TxtCob->setPlainText("turn a;\nTURN b;\nmove c;");
    // No text has been searched for yet, so Find Next has to explain itself in the status bar
    // instead of searching for an empty string.
    window.mnuFileFindNext->trigger();
    EXPECT_TRUE(status().startsWith("Nothing to find")) << status().toStdString();

    // This is what the search prompt will return. "turn a;" and its line feed take 8 characters,
    // so the second match, found in spite of its capitals, starts at 8. Nothing follows it, and
    // the third search goes round to 0.
    answers << "turn";
    window.mnuFileSearchtext->trigger();
    EXPECT_EQ(selectionStart(), 0);
    window.mnuFileFindNext->trigger();
    EXPECT_EQ(selectionStart(), 8);
    EXPECT_EQ(selection(), "TURN");
    window.mnuFileFindNext->trigger();
    EXPECT_EQ(selectionStart(), 0) << "wrapped to the start";
    EXPECT_TRUE(status().contains("from the start")) << status().toStdString();

    // A failed search leaves the selection from the search before, which started at 0.
    answers << "barrel";
    window.mnuFileSearchtext->trigger();
    window.mnuFileFindNext->trigger();
    EXPECT_EQ(status(), "No match for \"barrel\"");
    EXPECT_EQ(selectionStart(), 0) << "the cursor stays";
}

TEST_F(Workbench, ShortcutsReachTheirItems) {
    start();
    window.activateWindow();
    // Qt delivers window shortcuts to the active window alone. Without this wait the key presses
    // below could do nothing, and each later check would fail for a misleading reason.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.TxtCob->setPlainText("piece base, base2;");
    // F3 opens the search prompt and finds "base" at 6. Ctrl+G goes on to the "base" inside
    // "base2" at 12, so a match need not be a whole word.
    answers << "base";
    QTest::keyClick(window.TxtCob, Qt::Key_F3);
    QTest::keyClick(window.TxtCob, Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(selectionStart(), 12) << "Ctrl+G found the next one";

    // An empty choice stands for a cancelled dialog. The request is recorded all the same, which
    // is enough to show which dialog the shortcut opened, and no file is touched.
    choices.push_back(std::nullopt);
    QTest::keyClick(window.TxtCob, Qt::Key_O, Qt::ControlModifier);
    choices.push_back(std::nullopt);
    QTest::keyClick(window.TxtCob, Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].kind, FileDialogRequest::Kind::Open);
    EXPECT_EQ(requests[1].kind, FileDialogRequest::Kind::Save);

    // This comes last because it closes the window. The text was set by setPlainText, which leaves
    // the document unmodified, so no question about edits stands in the way.
    QTest::keyClick(window.TxtCob, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(window.isVisible()) << "Ctrl+Q closed the window";
}

// What each answer to the unsaved-edits question does, for each action that
// would replace or drop the edited text.
enum class Trigger { OpenCob, Drop, ModeSwitch, Exit };
// One combination of action and answer. The label becomes the end of the test's name, so
// GoogleTest needs it to be unique and made of letters, digits or underscores.
struct UnsavedCase {
    const char* label;
    Trigger trigger;
    Answer answer;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of its
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const UnsavedCase& c, std::ostream* os) { *os << c.label; }

class UnsavedEdits : public Workbench, public testing::WithParamInterface<UnsavedCase> {};

TEST_P(UnsavedEdits, AreNeverLostUnasked) {
    const UnsavedCase& c = GetParam();
    writeFile("unit.cob", sampleCob());
    start();
    openCob("unit.cob");
    edit("// mine");
    const QString edited = viewText();
    // Forget whatever opening the file may have asked, since the action below must ask exactly one
    // question.
    questions.clear();
    unsaved.push_back(c.answer);
    // File choices are queued in the order their dialogs are due. For OpenCobSave that is unit.bos
    // for saving, then unit.cob for opening. A cancelled action gets none, as it must not reach a
    // file dialog.
    if (c.answer == Answer::Save) choices.push_back(path("unit.bos")); // Save Bos's dialog
    const bool goesOn = c.answer != Answer::Cancel;
    if (c.trigger == Trigger::OpenCob && goesOn) choices.push_back(path("unit.cob"));

    switch (c.trigger) {
    case Trigger::OpenCob: window.mnufileopencob->trigger(); break;
    case Trigger::Drop: EXPECT_TRUE(drop(path("unit.cob"))); break;
    case Trigger::ModeSwitch: window.mnuViewDisassembly->trigger(); break;
    case Trigger::Exit: window.mnufileexit->trigger(); break;
    }
    settle();
    // One question for each action, whichever of the four it is: asking twice would be as wrong as
    // not asking.
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains("not saved")) << questions[0].toStdString();
    // A choice still in the queue means that a dialog the case counted on never came up.
    EXPECT_TRUE(choices.empty()) << "a dialog was not shown";
    // The saved file must hold the text as it was before the action. Were the new text loaded
    // before the saving, the bytes would differ from these.
    if (c.answer == Answer::Save)
        EXPECT_EQ(readFile("unit.bos"), bosFileBytes(edited));
    else
        EXPECT_FALSE(QFileInfo::exists(path("unit.bos")));

    if (c.trigger == Trigger::Exit) {
        EXPECT_EQ(window.isVisible(), !goesOn);
    } else if (goesOn) {
        // Three of the actions end with another text in the view. Even opening the same unit.cob
        // again differs, because the listing comes back without the typed "// mine".
        EXPECT_NE(viewText(), edited);
        EXPECT_FALSE(window.TxtCob->document()->isModified());
    } else {
        EXPECT_EQ(viewText(), edited);
        // Triggering a checkable item moves the check mark before the handler runs. A cancelled
        // mode switch therefore has to put the mark back on Listing, or the menu would disagree
        // with the text.
        EXPECT_TRUE(window.mnuViewListing->isChecked()) << "the check mark stays with the text";
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

// All four actions with all three answers, twelve cases. A new Trigger needs three more entries
// here and a branch in the switch above.
INSTANTIATE_TEST_SUITE_P(Cases, UnsavedEdits,
                         testing::Values(UnsavedCase{"OpenCobSave", Trigger::OpenCob, Answer::Save},
                                         UnsavedCase{"OpenCobDiscard", Trigger::OpenCob, Answer::Discard},
                                         UnsavedCase{"OpenCobCancel", Trigger::OpenCob, Answer::Cancel},
                                         UnsavedCase{"DropSave", Trigger::Drop, Answer::Save},
                                         UnsavedCase{"DropDiscard", Trigger::Drop, Answer::Discard},
                                         UnsavedCase{"DropCancel", Trigger::Drop, Answer::Cancel},
                                         UnsavedCase{"ModeSwitchSave", Trigger::ModeSwitch, Answer::Save},
                                         UnsavedCase{"ModeSwitchDiscard", Trigger::ModeSwitch, Answer::Discard},
                                         UnsavedCase{"ModeSwitchCancel", Trigger::ModeSwitch, Answer::Cancel},
                                         UnsavedCase{"ExitSave", Trigger::Exit, Answer::Save},
                                         UnsavedCase{"ExitDiscard", Trigger::Exit, Answer::Discard},
                                         UnsavedCase{"ExitCancel", Trigger::Exit, Answer::Cancel}),
                         [](const testing::TestParamInfo<UnsavedCase>& info) { return std::string(info.param.label); });

// Answering Save is no permission to go on by itself. When the file dialog that follows is
// cancelled, nothing has been written, so the close has to be stopped as if the question had been
// cancelled.
TEST_F(Workbench, ASaveThatIsCancelledKeepsTheEditsAndTheWindow) {
    start();
    edit("mine");
    unsaved.push_back(Answer::Save);
    choices.push_back(std::nullopt);
    window.close();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(viewText(), "mine");
}

// Saving clears the document's modified state, and that state decides whether closing asks.
TEST_F(Workbench, SavedTextIsNotAskedAbout) {
    start();
    edit("mine");
    saveBos("mine.bos");
    window.close();
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_FALSE(window.isVisible());
}

TEST_F(Workbench, DropOpensCobFilesAndBosFilesAsSourceText) {
    writeFile("unit.cob", sampleCob());
    // The extension in capitals shows that its case does not matter for a drop. The CRLF line ends
    // come out as plain line feeds in the view further down.
    writeFile("tank.BOS", "piece base;\r\nCreate()\r\n{\r\n}\r\n");
    writeFile("notes.txt", "text");
    start();
    EXPECT_FALSE(drop(path("notes.txt")));
    EXPECT_EQ(viewText(), "");

    window.TxtCob->moveCursor(QTextCursor::End);
    EXPECT_TRUE(drop(path("unit.cob")));
    EXPECT_EQ(viewText(), SampleView);
    // A fresh text: the cursor at its start, nothing to undo, no edits.
    EXPECT_EQ(window.TxtCob->textCursor().position(), 0);
    // Undo must not lead back across a load, or the view could show the former text under the new
    // file's name.
    EXPECT_FALSE(window.TxtCob->document()->isUndoAvailable());
    EXPECT_FALSE(window.TxtCob->document()->isModified());
    EXPECT_EQ(window.windowTitle(), "unit.cob \u2014 Quillmar") << "a drop is no designed Open Cob";
    EXPECT_EQ(modeShown(), "Listing");
    // The proposed name comes from the dropped file, with .cob turned into .bos. The dialog is
    // cancelled, so nothing is written.
    choices.push_back(std::nullopt);
    window.mnufilesavebos->trigger();
    EXPECT_EQ(requests.back().proposedName, native("unit.bos"));

    EXPECT_TRUE(drop(path("tank.BOS")));
    EXPECT_EQ(viewText(), "piece base;\nCreate()\n{\n}\n");
    EXPECT_EQ(window.windowTitle(), "tank.BOS \u2014 Quillmar");
    // A .bos file is shown as it is, without translation, so the status bar names none of the
    // three modes of the View menu.
    EXPECT_EQ(modeShown(), "Source");
    EXPECT_TRUE(status().contains("as source text")) << status().toStdString();
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

// Files that are no COB file, given on the command line: each says why in
// one message, and none blocks the app.
struct BadFileCase {
    const char* label;
    const char* reason; // a part of the message
};
void PrintTo(const BadFileCase& c, std::ostream* os) { *os << c.label; }

class BadFile : public Workbench, public testing::WithParamInterface<BadFileCase> {};

// Each branch makes one kind of bad file, picked by the case's label, and hands its path to the
// window at start. The last branch takes every label not named before it, so a new case needs a
// branch of its own.
TEST_P(BadFile, OnTheCommandLineSaysWhatHappened) {
    const std::string label = GetParam().label;
    QString name;
#ifdef _WIN32
    if (label == "Fifo" || label == "Device") GTEST_SKIP() << "a POSIX file type";
#else
    // Opening a FIFO for reading blocks until a writer appears, and here none ever does. The
    // window has to look at the file's type before it opens it, or this test would hang.
    if (label == "Fifo") {
        name = path("pipe.cob");
        ASSERT_EQ(mkfifo(QFile::encodeName(name).constData(), 0600), 0);
    } else
#endif
    if (label == "Folder") {
        // The folder's name ends in .cob, so the name alone cannot give it away.
        ASSERT_TRUE(QDir(folder.path()).mkdir("units.cob"));
        name = path("units.cob");
    } else if (label == "Device") {
        name = "/dev/null";
    } else if (label == "Text") {
        name = writeFile("readme.cob", "This is not a unit.\n");
    } else {
        name = writeFile("v7.cob", sampleCob(7));
    }
    start(name);
    EXPECT_EQ(viewText(), "");
    ASSERT_EQ(messages.size(), 1);
    // The message has a fixed shape: the path with native separators, a colon and a line feed,
    // then the reason.
    EXPECT_TRUE(messages[0].startsWith("Cannot open " + QDir::toNativeSeparators(name) + ":\n"))
        << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(GetParam().reason)) << messages[0].toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, BadFile,
                         testing::Values(BadFileCase{"Fifo", "not a regular file"}, BadFileCase{"Folder", "folder"},
                                         BadFileCase{"Device", "not a regular file"},
                                         BadFileCase{"Text", "does not look like a COB file"},
                                         BadFileCase{"RefusedVersion", "refused version 7"}),
                         [](const testing::TestParamInfo<BadFileCase>& info) { return std::string(info.param.label); });

TEST_F(Workbench, MessagesEscapeControlCharactersInFileNames) {
    // The name holds a line feed and an escape character. Both must appear as visible \x codes, so
    // that the one real line feed in the heading is the one after the colon.
    const QString name = writeFile("bad\nname\x1b[31m.cob", CobBuilder().pieces({}).build());
    start();
    openCob(QFileInfo(name).fileName());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("bad\\x0aname\\x1b[31m.cob:\n")) << messages[0].toStdString();
    EXPECT_FALSE(messages[0].contains('\x1b'));
}

TEST_F(Workbench, ATextLongerThanTheViewTakesIsCutWithAMessage) {
    writeFile("unit.cob", sampleCob());
    start();
    // The limit counts bytes, and a QChar takes two. It has to be set before the file is opened,
    // since it applies as the text goes into the view.
    window.ViewTextBytes = 2 * 40; // 40 characters of UTF-16
    openCob("unit.cob");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("Cannot open " + native("unit.cob") + ":\n")) << messages[0].toStdString();
    // characterCount includes the paragraph separator that even an empty document has, so 40
    // characters of text give 41.
    EXPECT_LE(window.TxtCob->document()->characterCount(), 41);
}

TEST(OutOfMemory, InAnEventHandlerBecomesAMessage) {
    // The test program must run on the application's own class, not on a plain QApplication,
    // because that class turns the exception into a message.
    auto* app = qobject_cast<Application*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    QStringList said;
    app->OutOfMemoryHook = [&said](const QString& text) { said << text; };
    // The exception is thrown from inside the event loop, as one from a user's action would be.
    // The second timer fires later and ends the loop, so exec returning 0 shows that the loop went
    // on running after the throw.
    QTimer::singleShot(0, app, [] { throw std::bad_alloc(); });
    QTimer::singleShot(50, app, [] { QCoreApplication::exit(0); });
    EXPECT_EQ(QApplication::exec(), 0);
    // The hook holds a reference to the local list and the application outlives this test, so it
    // must be removed before the function returns.
    app->OutOfMemoryHook = nullptr;
    EXPECT_EQ(said, QStringList("Out of memory: the last action was stopped."));
}

TEST_F(Workbench, DialogsStartInAFolderThatExists) {
    writeFile("unit.cob", sampleCob());
    start();
    choices.push_back(std::nullopt);
    window.mnufileopencob->trigger();
    ASSERT_EQ(requests.size(), 1u);
    // The designed folder stays in the request even when it does not exist. The folder the dialog
    // really starts in is worked out separately, as startFolder.
    EXPECT_EQ(requests[0].initialDir, "C:\\game\\script") << "as designed";
    const bool designedExists = QFileInfo(QDir::fromNativeSeparators("C:\\game\\script")).isDir();
    // Where the designed folder exists it comes first, so the fallbacks checked below could not be
    // reached on such a machine.
    if (designedExists) GTEST_SKIP() << "the designed folder exists here";
    EXPECT_EQ(requests[0].startFolder, QDir::homePath());

    openCob("unit.cob");
    choices.push_back(std::nullopt);
    window.mnufileopencob->trigger();
    EXPECT_EQ(requests.back().startFolder, QDir(folder.path()).absolutePath()) << "the opened file's folder";

    frmQuillmar other; // a file from the command line counts as opened too
    other.Associate = window.Associate;
    other.load(path("unit.cob"));
    // The file is translated in the background, so the window is asked for its folder once that
    // has ended.
    ASSERT_TRUE(QTest::qWaitFor([&other] { return !other.isTranslating(); }, 30000));
    EXPECT_EQ(other.CommonDialog.startFolder(), QDir(folder.path()).absolutePath());
}

// Sets the four sources from the weakest to the strongest, so that each new value has to overrule
// the one before: home, the last folder, the opened file's folder, and finally a designed folder
// that exists.
TEST(StartFolder, IsTheDesignedOneElseTheOpenedFilesElseTheLastElseHome) {
    QTemporaryDir opened, last;
    QWidget owner;
    CommonDialog dialog(&owner);
    dialog.InitDir = QDir::toNativeSeparators(opened.path() + "/missing");
    EXPECT_EQ(dialog.startFolder(), QDir::homePath());
    dialog.LastFolder = last.path();
    EXPECT_EQ(dialog.startFolder(), last.path());
    // The file itself is never created; its folder is what counts.
    dialog.OpenedFile = QDir::toNativeSeparators(opened.filePath("unit.cob"));
    EXPECT_EQ(dialog.startFolder(), QDir(opened.path()).absolutePath());
    // The designed folder now exists, so it wins although an opened file is known.
    dialog.InitDir = QDir::toNativeSeparators(last.path());
    EXPECT_EQ(dialog.startFolder(), last.path());
}

TEST(ProgramInformation, AnswersHelpAndVersionAloneAndNothingElse) {
    const auto help = programInformation({"--help"});
    // ASSERT, because the optional is dereferenced on the next line.
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->starts_with("Usage: quillmar [FILE.cob]\n")) << *help;
    EXPECT_EQ(programInformation({"--version"}), std::optional<std::string>("quillmar 0.0.9\n"));
    // An option counts only when it is the sole argument and spelled exactly: none at all, a
    // second argument, a short form and a longer word each give nothing, and the program starts as
    // usual.
    for (const std::vector<std::string>& other :
         {std::vector<std::string>{}, {"unit.cob"}, {"--help", "unit.cob"}, {"-h"}, {"--helpful"}})
        EXPECT_FALSE(programInformation(other)) << other.size();
}

// The real program, started without any display: it prints and ends.
TEST(ProgramInformation, PrintsAndExitsWithoutAWindow) {
    for (const char* argument : {"--help", "--version"}) {
        QProcess program;
        // The environment is copied and then changed, so that the program still finds its
        // libraries. With xcb demanded and no display to connect to, creating the application
        // object would abort; an exit code of 0 shows that the options are answered before that.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.insert("QT_QPA_PLATFORM", "xcb");
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(QUILLMAR_APP_PATH), {argument});
        ASSERT_TRUE(program.waitForFinished(10000)) << argument;
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << argument;
        EXPECT_EQ(QString::fromUtf8(program.readAllStandardOutput()),
                  QString::fromStdString(*programInformation({argument})));
    }
}

// A unit with one script that compiles without errors. Its lines end in CRLF while the view holds
// line feeds, and the tests compare compiled bytes, so line ends must make no difference to the
// image.
const char* const GoodSource = "piece base, turret;\r\n"
                               "Create()\r\n"
                               "{\r\n"
                               "\tturn turret to y-axis <90> speed <45>;\r\n"
                               "\tsleep 100;\r\n"
                               "}\r\n";

std::string compiledImage(const std::string& source) {
    DiagnosticList diagnostics;
    const CompileResult result = compileBos(source, "unit.bos", {}, diagnostics);
    // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(result.ok);
    return result.image;
}

TEST_F(Workbench, CompileListsEachErrorAndARowPutsTheCursorOnItsPlace) {
    start();
    window.TxtCob->setPlainText("piece base;\nCreate()\n{\n\tmove bsae to x-axis [1] now;\n\tsleep;\n}\n");
    compile();
    EXPECT_TRUE(requests.empty()) << "no save dialog for a failed compile";
    EXPECT_TRUE(window.MessagesPanel->isVisible());
    ASSERT_EQ(window.Messages->topLevelItemCount(), 1);
    QTreeWidgetItem* group = window.Messages->topLevelItem(0);
    EXPECT_EQ(group->text(0), "unit.bos");
    ASSERT_GE(group->childCount(), 2);
    const QString first = group->child(0)->text(0);
    EXPECT_TRUE(first.startsWith("4:7: ") && first.contains("bsae")) << first.toStdString();
    EXPECT_TRUE(group->child(1)->text(0).startsWith("5:")) << group->child(1)->text(0).toStdString();
    EXPECT_TRUE(group->child(0)->toolTip(0).contains("\tmove bsae to x-axis [1] now;"))
        << "the whole message with its line: " << group->child(0)->toolTip(0).toStdString();
    EXPECT_TRUE(status().startsWith("Compiling failed")) << status().toStdString();
    EXPECT_TRUE(window.MessagesPanel->windowTitle().contains("error(s)")) << "the batch's summary";
    EXPECT_EQ(window.StatusPosition->text(), "Ln 4, Col 7") << "the cursor is on the first error already";

    // Failing has already put the cursor on the first error, so it is moved away to make the row
    // do the work.
    window.TxtCob->moveCursorTo(1, 1);
    window.Messages->setFocus();
    window.Messages->setCurrentItem(group->child(0));
    QTest::keyClick(window.Messages, Qt::Key_Return);
    EXPECT_EQ(window.StatusPosition->text(), "Ln 4, Col 7");
    EXPECT_EQ(window.TxtCob->textCursor().block().text(), "\tmove bsae to x-axis [1] now;");

    // Mended, it compiles; the panel goes with its rows.
    window.TxtCob->setPlainText(QString::fromLatin1(GoodSource));
    // A successful compile goes on to the save dialog. Cancelling it must still clear the old rows
    // and marks, since they belong to the earlier text.
    choices.push_back(std::nullopt);
    compile();
    EXPECT_EQ(window.Messages->topLevelItemCount(), 0);
    EXPECT_TRUE(window.TxtCob->marks().empty());
    EXPECT_FALSE(window.MessagesPanel->isVisible());
}

TEST_F(Workbench, CompileSavesTheUnitBesideTheSourceAndAsksBeforeReplacing) {
    writeFile("tank.bos", GoodSource);
    start();
    ASSERT_TRUE(drop(path("tank.bos")));
    choices.push_back(path("tank.cob"));
    compile();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, FileDialogRequest::Kind::Save);
    EXPECT_EQ(requests[0].proposedName, native("tank.cob"));
    EXPECT_EQ(readFile("tank.cob"), bytesOf(compiledImage(GoodSource)));
    EXPECT_EQ(status(), "Compiled 1 script(s) into " + native("tank.cob"));
    EXPECT_TRUE(questions.isEmpty());

    // The unit just compiled is overwritten with other bytes, so a replacement made in spite of
    // the "no" below would show.
    writeFile("tank.cob", "mine");
    choices.push_back(path("tank.cob"));
    yesNo.push_back(false);
    compile();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0], native("tank.cob") + " already exists.\nReplace it?");
    EXPECT_EQ(readFile("tank.cob"), "mine");
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_F(Workbench, CompilingOverTheOpenedCobFileSaysSo) {
    writeFile("unit.cob", sampleCob());
    start();
    openCob("unit.cob");
    window.TxtCob->setPlainText(QString::fromLatin1(GoodSource));
    choices.push_back(path("unit.cob"));
    yesNo.push_back(true);
    compile();
    // The first request is the one that opened the file, the second the save dialog. There is
    // still one question: the warning about the opened file takes the place of the plain "already
    // exists" one.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].proposedName, native("unit.cob"));
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].startsWith(native("unit.cob") + " is the file that was opened."))
        << questions[0].toStdString();
    EXPECT_EQ(readFile("unit.cob"), bytesOf(compiledImage(GoodSource)));
}

TEST_F(Workbench, LineNumbersTakeAMarginWhileShown) {
    start();
    // Numbers beyond 999 need four digits, so the margin has to be wider than three. It is taken
    // from the left of the viewport, which must move by exactly that width and back again.
    window.TxtCob->setPlainText(QString("line\n").repeated(1200));
    EXPECT_EQ(window.TxtCob->lineNumberWidth(), 0);
    const int textLeft = window.TxtCob->viewport()->geometry().left();
    window.mnuViewLineNumbers->trigger();
    EXPECT_GT(window.TxtCob->lineNumberWidth(), window.TxtCob->fontMetrics().horizontalAdvance("999"));
    EXPECT_EQ(window.TxtCob->viewport()->geometry().left(), textLeft + window.TxtCob->lineNumberWidth());
    window.mnuViewLineNumbers->trigger();
    EXPECT_EQ(window.TxtCob->viewport()->geometry().left(), textLeft);
}

// The formats the highlighter gave a line, as "kind:text" pieces in order.
std::string colouredPieces(const QTextBlock& block, const BosHighlighter& highlighter) {
    // Each range is named by comparing its format with the highlighter's formats, which works
    // while no two kinds share one. The start column is put in front with three digits, as in
    // "012keyword:MOVE", so that sorting as text follows the columns; it is cut off again
    // afterwards.
    QStringList pieces;
    const std::pair<BosHighlighter::Kind, const char*> kinds[] = {{BosHighlighter::Kind::Keyword, "keyword"},
                                                                  {BosHighlighter::Kind::Number, "number"},
                                                                  {BosHighlighter::Kind::Constant, "constant"},
                                                                  {BosHighlighter::Kind::Comment, "comment"},
                                                                  {BosHighlighter::Kind::Preprocessor, "preprocessor"}};
    // A highlighter puts its formats in the block's layout and not in the document, so they must
    // be read from there.
    for (const QTextLayout::FormatRange& range : block.layout()->formats())
        for (const auto& [kind, name] : kinds)
            if (range.format == highlighter.format(kind))
                pieces << QString::number(range.start).rightJustified(3, '0') + QString(name) + ":" +
                              block.text().mid(range.start, range.length);
    pieces.sort();
    for (QString& piece : pieces) piece.remove(0, 3);
    return pieces.join(" | ").toStdString();
}

TEST_F(Workbench, ColourSyntaxMarksKeywordsNumbersConstantsCommentsAndPreprocessorLines) {
    start();
    // The lines hold near misses. "Move-it", "x-axisy" and "a-x-axis" contain keywords but are
    // longer names, the digit of "turret2" is no number, and words and digits inside comments stay
    // part of the comment. The block comment runs over a line end, so its state has to pass to the
    // next line.
    window.TxtCob->setPlainText("#define SPEED <90>\n"
                                "Move-it() { MOVE base TO x-axis [1.5] SPEED <-45>; sleep 100; }\n"
                                "x-axisy = a-x-axis; /* not piece\n"
                                "still 5 */ hide turret2; // show 7\n"
                                "break; ready = TRUE AND wait-for-scales;\n");
    // The text is there before the colours are switched on, and the formats are read without
    // returning to the event loop. The colouring must be complete when the trigger returns.
    window.mnuViewColourSyntax->trigger();
    auto* highlighter = window.findChild<BosHighlighter*>();
    ASSERT_NE(highlighter, nullptr);
    QTextBlock block = window.TxtCob->document()->firstBlock();
    EXPECT_EQ(colouredPieces(block, *highlighter), "preprocessor:#define SPEED <90>");
    block = block.next();
    EXPECT_EQ(colouredPieces(block, *highlighter), "keyword:MOVE | keyword:TO | keyword:x-axis | constant:[1.5] | "
                                                   "keyword:SPEED | constant:<-45> | keyword:sleep | number:100");
    block = block.next();
    EXPECT_EQ(colouredPieces(block, *highlighter), "comment:/* not piece");
    block = block.next();
    EXPECT_EQ(colouredPieces(block, *highlighter), "comment:still 5 */ | keyword:hide | comment:// show 7");
    block = block.next();
    EXPECT_EQ(colouredPieces(block, *highlighter), "keyword:break | keyword:TRUE | keyword:AND")
        << "every reserved word of the language";

    // A dark theme arriving while the colours are on gives light colours.
    EXPECT_LT(highlighter->format(BosHighlighter::Kind::Keyword).foreground().color().lightness(), 128);
    QPalette dark = window.TxtCob->palette();
    dark.setColor(QPalette::Base, QColor(20, 20, 20));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    // The highlighter found above is used again after this, so a change of theme has to renew its
    // formats in place and not replace the object. Lightness runs from 0 to 255, with 128 as the
    // middle.
    window.TxtCob->setPalette(dark);
    EXPECT_GT(highlighter->format(BosHighlighter::Kind::Keyword).foreground().color().lightness(), 128);

    window.mnuViewColourSyntax->trigger();
    // The search follows directly on the trigger, so the highlighter must be gone at once, not at
    // some later turn of the event loop. The pointer from above is no longer valid here.
    EXPECT_EQ(window.findChild<BosHighlighter*>(), nullptr) << "off again: the designed look";
    EXPECT_TRUE(window.TxtCob->document()->firstBlock().layout()->formats().isEmpty());
}

TEST(BosHighlighterColours, StandApartFromTheBaseInLightAndDarkPalettes) {
    for (const QColor base : {QColor(Qt::white), QColor(30, 30, 30)}) {
        QPalette palette;
        palette.setColor(QPalette::Base, base);
        // Declared before the highlighter, so that it is destroyed after it.
        QTextDocument document;
        BosHighlighter highlighter(&document, palette, nullptr);
        for (const auto kind :
             {BosHighlighter::Kind::Keyword, BosHighlighter::Kind::Number, BosHighlighter::Kind::Constant,
              BosHighlighter::Kind::Comment, BosHighlighter::Kind::Preprocessor}) {
            const QColor colour = highlighter.format(kind).foreground().color();
            // The bases have lightness 255 and 30. Each colour must therefore be below 185 on
            // white and above 100 on the dark base, which no single fixed set of very dark or very
            // light colours could meet.
            EXPECT_GT(std::abs(colour.lightness() - base.lightness()), 70) << base.name().toStdString();
        }
    }
}

} // namespace
} // namespace quillmar
