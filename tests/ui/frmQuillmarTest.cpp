/*
 * Drives the main window as a user would, through start-up, menu actions, shortcuts and typed
 * keys, and checks caption, view text, messages and written files. The `MainWindow` fixture
 * supplies the shared state: the window, a test folder, and lists that record messages, dialog
 * requests, prompts and registrations. A test usually calls `start()` first, then `openCob` or
 * `saveBos` with the name the dialog is to return, and reads the lists afterwards. The recorded
 * lists grow through a test, so a later step either clears them or looks at a higher index.
 */
#include "frmQuillmar.h"
#include "MainWindowFixture.h"
#include "ViewText.h"
#include "frmProgress.h"
#include "quillmar/ClsCob.h"
#include "quillmar/Codepage.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <optional>
#include <ostream>
#include <vector>

namespace quillmar {
namespace {

using namespace quillmar::test;

// The caption is checked on both sides of `start()`, because the version is only added when the
// window loads.
TEST_F(MainWindow, StartsWithoutArgumentsWithAnEmptyViewAndRegistersForCobFiles) {
    EXPECT_EQ(window.windowTitle(), "Quillmar ");
    start();
    EXPECT_EQ(window.windowTitle(), VersionCaption);
    EXPECT_EQ(viewText(), "");
    EXPECT_TRUE(messages.isEmpty());

    const QFileInfo program(QCoreApplication::applicationFilePath());
    // `completeBaseName` drops the last suffix and the icon path keeps it, so a program `app.exe`
    // registers the command `app` and the icon `app.exe`. Without a suffix the two are equal.
    const std::string command =
        QDir::toNativeSeparators(program.absolutePath() + "/" + program.completeBaseName()).toStdString();
    const std::string icon = QDir::toNativeSeparators(program.absoluteFilePath()).toStdString();
    // This has to be an ASSERT: with an empty list the test must stop before `associations[0]` is
    // read.
    ASSERT_EQ(associations.size(), 1u);
    EXPECT_EQ(associations[0], (std::array<std::string, 5>{"cob", command, icon, "Cob 2 Bos", "Cob -> Bos"}));
}

TEST_F(MainWindow, HasTheFileMenuInItsOrderWithTheSameShortcutsEverywhere) {
    EXPECT_EQ(window.mnuFile->title(), "&File");
    // The three lists grow together, one entry for each action with separators included, so the
    // same index means the same menu item in all of them.
    QStringList captions, names, keys;
    for (QAction* item : window.mnuFile->actions()) {
        captions << (item->isSeparator() ? "-" : item->text());
        names << item->objectName();
        // The portable form spells shortcuts alike on every platform, where the native form may
        // use other symbols or translated key names.
        keys << item->shortcut().toString(QKeySequence::PortableText);
    }
    EXPECT_EQ(captions,
              QStringList({"&Open Cob", "Open &Bos\u2026", "Open &Recent", "&Save Bos", "Com&pile to Cob\u2026", "-",
                           "Show &Color", "Search text", "Find &Next", "-", "Pr&eferences\u2026", "E&xit"}));
    // The empty name is the third item, Open Recent. Separators have names too, although their
    // caption is recorded as "-".
    EXPECT_EQ(names, QStringList({"mnufileopencob", "mnuFileOpenBos", "", "mnufilesavebos", "mnuFileCompile",
                                  "mnuBreack2", "mnuFileShowColor", "mnuFileSearchtext", "mnuFileFindNext", "mnubreak",
                                  "mnuFilePreferences", "mnufileexit"}));
    EXPECT_EQ(keys, QStringList(
                        {"Ctrl+O", "Ctrl+Shift+O", "", "Ctrl+S", "Ctrl+B", "", "", "F3", "Ctrl+G", "", "", "Ctrl+Q"}));
}

// The app as shipped registers through the real association. Its store and
// desktop files go to a scratch home here, never the user's.
TEST(MainWindowAsShipped, RegistersThroughTheRealAssociation) {
    // Declared first so that the folder outlives the window below. It is deleted when the test
    // ends.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const char* variables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
    // An optional keeps "not set" apart from "set but empty", since the two must be restored
    // differently below.
    std::vector<std::optional<QByteArray>> saved;
    for (const char* name : variables) {
        saved.push_back(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        // Each variable gets a subfolder bearing its own name, which is why the store is later
        // looked for under `XDG_CONFIG_HOME/`.
        qputenv(name, QFile::encodeName(home.filePath(name)));
    }
    {
        // No `Associate` is set here, so the window's own default does the registering. The inner
        // block destroys the window while the variables still point to the scratch home.
        frmQuillmar window;
        window.load({});
    }
    // The environment is restored before the first check that can end the test early, so a failure
    // cannot leave later tests with a deleted home.
    for (std::size_t i = 0; i < saved.size(); ++i) {
        if (saved[i])
            qputenv(variables[i], *saved[i]);
        else
            qunsetenv(variables[i]);
    }
    QFile store(home.filePath("XDG_CONFIG_HOME/quillmar/registry.reg"));
    ASSERT_TRUE(store.open(QIODevice::ReadOnly)) << "no registry store was written";
    // Carriage returns are removed so that the expected texts, written with bare line feeds, match
    // whichever line ends the store uses.
    const QString text = QString::fromUtf8(store.readAll()).remove('\r');
    const QFileInfo program(QCoreApplication::applicationFilePath());
    const QString command = program.absolutePath() + "/" + program.completeBaseName();
    // Each expected text holds a key line directly followed by its default value, so a value
    // stored under the wrong key is not accepted. The `%1` is literal here, as `arg` is not
    // called.
    for (const QString& expected : {QString("[HKEY_CLASSES_ROOT\\.cob]\n@=\"Cob 2 Bos\"\n"),
                                    QString("[HKEY_CLASSES_ROOT\\Cob 2 Bos]\n@=\"Cob -> Bos\"\n"),
                                    "[HKEY_CLASSES_ROOT\\Cob 2 Bos\\shell\\open\\command]\n@=\"" + command + " %1\"\n"})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\nis not in\n" << text.toStdString();
}

// `Nothing` means an empty view without a message. The two after it leave a message that says what
// went wrong.
enum class Outcome { Opened, Nothing, UnknownType, CannotOpen };

struct CommandLineCase {
    // The label becomes part of the test's name, so it must be unique in the suite and made of
    // letters and digits.
    const char* label;
    const char* existingFile; // created in the test folder, if any
    const char* commandLine;  // %1 stands for the test folder
    Outcome outcome;
};

// GoogleTest finds this by its argument type and prints the label for a failing case instead of
// the struct's raw bytes.
void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.label; }

class CommandLine : public MainWindow, public testing::WithParamInterface<CommandLineCase> {};

TEST_P(CommandLine, OpensOnlyExistingCobFiles) {
    const CommandLineCase& c = GetParam();
    // An empty string means that no file is created. The content is a valid unit whatever the
    // suffix, so only the name decides between the outcomes.
    if (*c.existingFile) writeFile(c.existingFile, sampleCob());
    // `arg` replaces every `%1`, so the case with two names gets the folder in both.
    start(QString::fromUtf8(c.commandLine).arg(folder.path()));

    // Holds for `Opened` as well: a file from the command line leaves the version caption, while
    // Open Cob puts the path there.
    EXPECT_EQ(window.windowTitle(), VersionCaption);
    switch (c.outcome) {
    case Outcome::Opened:
        EXPECT_EQ(viewText(), SampleView);
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        break;
    case Outcome::Nothing:
        EXPECT_EQ(viewText(), "");
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        break;
    case Outcome::UnknownType:
        EXPECT_EQ(viewText(), "");
        EXPECT_EQ(messages, QStringList("Unknown File type"));
        break;
    case Outcome::CannotOpen:
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].startsWith("Cannot open ")) << messages[0].toStdString();
        break;
    }
}

// In the `TwoNames` case `a.cob` exists and still nothing is opened, so a line with two unquoted
// names must not fall back to the first one.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    testing::Values(CommandLineCase{"Plain", "unit.cob", "%1/unit.cob", Outcome::Opened},
                    CommandLineCase{"UpperCase", "unit.COB", "%1/unit.COB", Outcome::Opened},
                    CommandLineCase{"MixedCase", "unit.Cob", "%1/unit.Cob", Outcome::Opened},
                    CommandLineCase{"Quoted", "unit.cob", "\"%1/unit.cob\"", Outcome::Opened},
                    CommandLineCase{"QuotedWithBlanks", "my unit.cob", "\"%1/my unit.cob\"", Outcome::Opened},
                    CommandLineCase{"Missing", "", "%1/missing.cob", Outcome::Nothing},
                    CommandLineCase{"TwoNames", "a.cob", "%1/a.cob %1/a.cob", Outcome::Nothing},
                    CommandLineCase{"Folder", "", "%1", Outcome::CannotOpen},
                    CommandLineCase{"OtherType", "notes.txt", "%1/notes.txt", Outcome::UnknownType},
                    CommandLineCase{"ShorterThanThree", "ob", "%1/ob", Outcome::UnknownType},
                    // The search matches, but no file has the pattern as its name.
                    CommandLineCase{"Wildcard", "unit.cob", "%1/u*.cob", Outcome::CannotOpen}),
    [](const testing::TestParamInfo<CommandLineCase>& info) { return std::string(info.param.label); });

TEST_F(MainWindow, CommandLineFileThatFailsShowsWhyAndWhatWasTranslated) {
    const QString broken = writeFile("broken.cob", CobBuilder().pieces({}).build());
    start(broken);
    // The line written before the fault stays in the view. The same file opened through the menu
    // leaves the view empty instead.
    EXPECT_EQ(viewText(), "// Beta Version of Quillmar -0.0.9//\n");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("Cannot open " + QDir::toNativeSeparators(broken) + ":\n"))
        << messages[0].toStdString();
    // Converting separators swaps one character for another, so the length is the same for both
    // spellings of the path. A longer message therefore has text after the line break.
    EXPECT_GT(messages[0].size(), ("Cannot open " + broken + ":\n").size()) << "the reason is missing";
    EXPECT_EQ(window.windowTitle(), VersionCaption);
}

// Unlike the broken file above, a refused version leaves no first line behind in the view.
TEST_F(MainWindow, CommandLineFileOfARefusedVersionLeavesTheViewEmptyAndSaysWhy) {
    const QString name = writeFile("unit.cob", sampleCob(5));
    start(name);
    EXPECT_EQ(viewText(), "");
    EXPECT_EQ(messages, QStringList("Cannot open " + QDir::toNativeSeparators(name) +
                                    ":\nheader: Version: refused version 5; accepted versions are 4 and 6"));
}

TEST_F(MainWindow, OpenCobShowsTheTextAndThePathInTheCaption) {
    writeFile("unit.cob", sampleCob());
    start();
    openCob("unit.cob");
    EXPECT_EQ(viewText(), SampleView);
    // Compares with a translation made directly from the file, so the view is not only tested
    // against a fixed sample. The edit control gives back single line feeds, hence the replacement
    // of CR LF.
    EXPECT_EQ(viewText(), viewTextFromCob(translated(path("unit.cob"))).replace("\r\n", "\n"));
    EXPECT_EQ(window.windowTitle(), "Quillmar - " + native("unit.cob"));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, FileDialogRequest::Kind::Open);
    EXPECT_EQ(requests[0].nameFilters, QStringList({"COB FILES (*.COB) (*.cob)", "ALl Files (*)"}));
    // Only the folder handed to the dialog is compared, so it need not exist on the machine that
    // runs the test.
    EXPECT_EQ(requests[0].initialDir, "C:\\game\\script");
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(MainWindow, OpenCobCancelledChangesNothing) {
    writeFile("unit.cob", sampleCob());
    start();
    // `std::nullopt` stands for a cancelled dialog. Here nothing has been opened yet; the second
    // half repeats the cancel with a file loaded.
    openCob(std::nullopt);
    EXPECT_EQ(viewText(), "");
    EXPECT_EQ(window.windowTitle(), VersionCaption);

    openCob("unit.cob");
    openCob(std::nullopt);
    EXPECT_EQ(viewText(), SampleView);
    EXPECT_EQ(window.windowTitle(), "Quillmar - " + native("unit.cob"));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(MainWindow, OpenCobThatFailsEmptiesTheViewKeepsTheCaptionAndSaysWhy) {
    writeFile("unit.cob", sampleCob());
    writeFile("broken.cob", CobBuilder().pieces({}).build());
    start();
    openCob("unit.cob");
    openCob("broken.cob");
    EXPECT_EQ(viewText(), "");
    // The caption still names the last file that opened, although its text is gone from the view.
    EXPECT_EQ(window.windowTitle(), "Quillmar - " + native("unit.cob"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("Cannot open " + native("broken.cob") + ":\n")) << messages[0].toStdString();

    // Cleared so that the count of 1 below covers the second failure alone.
    messages.clear();
    openCob("missing.cob");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("Cannot open " + native("missing.cob") + ":\n")) << messages[0].toStdString();
}

TEST_F(MainWindow, OpenCobOfARefusedVersionShowsAnEmptyViewAndThePathAndSaysWhy) {
    writeFile("unit.cob", sampleCob());
    writeFile("v5.cob", sampleCob(5));
    start();
    openCob("unit.cob");
    openCob("v5.cob");
    EXPECT_EQ(viewText(), "");
    // A refused version moves the caption to the new path, whereas the failures in the test above
    // keep the old one.
    EXPECT_EQ(window.windowTitle(), "Quillmar - " + native("v5.cob"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("Cannot open " + native("v5.cob") + ":\n")) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains("refused version 5")) << messages[0].toStdString();
}

TEST_F(MainWindow, SaveRightAfterStartWritesOneLineEnd) {
    start();
    saveBos("empty.bos");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, FileDialogRequest::Kind::Save);
    EXPECT_EQ(requests[0].nameFilters,
              QStringList({"TXT Files (*.txt) (*.txt)", "Bos Files (*.bos) (*.bos)", "All Files (*.*) (*)"}));
    EXPECT_EQ(requests[0].proposedName, "");
    // Saving adds one CR LF to the view's text, so an empty view gives a file of exactly two
    // bytes.
    EXPECT_EQ(readFile("empty.bos"), QByteArray("\r\n"));
}

TEST_F(MainWindow, SaveAfterOpenProposesTheBosNameAndWritesTheTranslatorsBytes) {
    const std::string cob = sampleCob();
    writeFile("unit.cob", cob);
    start();
    openCob("unit.cob");
    saveBos("unit.bos");
    ASSERT_EQ(requests.size(), 2u);
    // Request 0 came from Open Cob, so the save is request 1. It proposes the opened path with its
    // suffix changed to `.bos`.
    EXPECT_EQ(requests[1].proposedName, native("unit.bos"));
    EXPECT_EQ(requests[1].initialDir, "C:\\game\\script") << "kept from Open Cob";
    EXPECT_EQ(readFile("unit.bos"), bytesOf(translated(path("unit.cob")) + "\r\n"));
    EXPECT_EQ(readFile("unit.cob"), bytesOf(cob));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(MainWindow, SaveTwiceProposesTheFirstNameAndACancelWritesNothing) {
    start();
    // The text is put straight into the view, so no opened file can supply a name and the later
    // proposal must come from the first save.
    window.TxtCob->setPlainText("first");
    saveBos("first.txt");
    window.TxtCob->setPlainText("second");
    saveBos(std::nullopt);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].proposedName, native("first.txt"));
    // The view already holds "second", so a cancel that wrote anyway would show up here.
    EXPECT_EQ(readFile("first.txt"), QByteArray("first\r\n"));

    window.CommonDialog.CancelError = true; // as after an Open Cob
    saveBos(std::nullopt);
    EXPECT_EQ(readFile("first.txt"), QByteArray("first\r\n"));
}

TEST_F(MainWindow, SaveWritesEditsWithCrLfAndQuestionMarksForOtherCharacters) {
    start();
    // U+00E9 exists in Windows-1252 as the byte E9, while the arrow U+2192 does not and becomes a
    // question mark.
    window.TxtCob->setPlainText(QString::fromUtf8("a\n\u00E9\u2192\tb"));
    // `setPlainText` leaves the cursor at the start, so without this move the typed "c" would land
    // before the "a".
    window.TxtCob->moveCursor(QTextCursor::End);
    QTest::keyClicks(window.TxtCob, "c");
    QTest::keyClick(window.TxtCob, Qt::Key_Return);
    saveBos("edited.bos");
    // The first CR LF pair at the end comes from the Return key, the second is the one that saving
    // adds.
    EXPECT_EQ(readFile("edited.bos"), QByteArray("a\r\n\xE9?\tbc\r\n\r\n"));
}

TEST_F(MainWindow, SaveThatFailsNamesTheFileAndLeavesAnExistingOneAlone) {
    start();
    window.TxtCob->setPlainText("text");
    saveBos("no/such/folder/unit.bos");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("Cannot save " + native("no/such/folder/unit.bos") + ":\n"))
        << messages[0].toStdString();
    // A failed save must not create the missing folders on its way.
    EXPECT_FALSE(QFileInfo::exists(path("no")));

    // A name of the longest length a folder takes leaves no room for the
    // temporary file beside it, so the replacement fails before the old
    // file is touched, also for an all-powerful user.
    const QString longest = QString(251, 'x') + ".bos";
    writeFile(longest, "old contents");
    // Checks the precondition: 251 letters and `.bos` make a name of 255 characters, and if the
    // file system refused it, the checks below would prove nothing.
    ASSERT_EQ(readFile(longest), "old contents") << "the file system takes no name this long";
    messages.clear();
    saveBos(longest);
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(readFile(longest), "old contents");
}

struct SearchCase {
    const char* label;
    const char* answer;
    int start; // of the selection afterwards; -1: unchanged
    const char* selected;
};

void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.label; }

class SearchText : public MainWindow, public testing::WithParamInterface<SearchCase> {};

TEST_P(SearchText, SelectsTheFirstMatchInAnyCase) {
    const SearchCase& c = GetParam();
    start();
    // Offsets used by the cases: "piece" at 0, "turret" at 11, the line break at 18, the second
    // "turret" at 19 and the second "piece" at 26.
    window.TxtCob->setPlainText("piece base,turret;\nturret piece");
    QTextCursor before(window.TxtCob->document());
    // Selects 11 to 14, "tur". A search that went on from the cursor would find "piece" at 26
    // rather than 0, so the cases show that it starts at the top.
    before.setPosition(11);
    before.setPosition(14, QTextCursor::KeepAnchor);
    window.TxtCob->setTextCursor(before);

    // Two answers are queued because the search is triggered twice, and each run asks once.
    answers << c.answer << c.answer;
    window.mnuFileSearchtext->trigger();
    // For -1 the earlier selection has to survive, so the expected start is 11 again.
    const int start = c.start < 0 ? 11 : c.start;
    EXPECT_EQ(selectionStart(), start);
    EXPECT_EQ(selection(), c.selected);
    window.mnuFileSearchtext->trigger(); // again: the same match, no "find next"
    EXPECT_EQ(selectionStart(), start);
    EXPECT_EQ(prompts, QStringList({"Enter here the text you search :", "Enter here the text you search :"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SearchText,
    testing::Values(SearchCase{"AtTheVeryStart", "piece", 0, "piece"}, SearchCase{"OtherCase", "PIECE", 0, "piece"},
                    SearchCase{"InsideAWord", "URRE", 12, "urre"}, SearchCase{"OnALaterLine", "t piece", 24, "t piece"},
                    SearchCase{"EmptyOrCancel", "", -1, "tur"}, SearchCase{"NoMatch", "barrel", -1, "tur"}),
    [](const testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.label); });

TEST_F(MainWindow, F3OpensTheSearch) {
    start();
    window.activateWindow();
    // Qt delivers shortcuts only to the active window, so the key press must wait for activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.TxtCob->setPlainText("piece base;");
    // Queued before the key press, because the prompt is answered while `keyClick` is still
    // running.
    answers << "base";
    QTest::keyClick(window.TxtCob, Qt::Key_F3);
    EXPECT_EQ(prompts, QStringList("Enter here the text you search :"));
    EXPECT_EQ(selection(), "base");
}

TEST_F(MainWindow, ShowColorDoesNothing) {
    start();
    window.TxtCob->setPlainText("piece base;");
    // A selection is made first so that a change to it would be noticed as well as one to the
    // text.
    window.TxtCob->selectAll();
    window.mnuFileShowColor->trigger();
    EXPECT_EQ(viewText(), "piece base;");
    EXPECT_EQ(selection(), "piece base;");
    EXPECT_EQ(window.windowTitle(), VersionCaption);
    EXPECT_TRUE(requests.empty());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(prompts.isEmpty());
}

TEST_F(MainWindow, ViewFillsTheClientAreaAtEverySize) {
    start();
    const auto expectFilled = [this](const char* when) {
        // `QRect::bottom()` is the last row inside the rectangle, so 1 is added: a toolbar at 20
        // with height 30 ends in row 49 and the view starts at 50.
        const int top = window.Tools->geometry().bottom() + 1; // under the menu bar and the toolbar
        const int bottom = window.statusBar()->geometry().top();
        EXPECT_EQ(window.TxtCob->geometry(), QRect(0, top, window.width(), bottom - top)) << when;
    };
    for (const QSize size : {QSize(640, 480), QSize(200, 120), QSize(1200, 900)}) {
        window.resize(size);
        // Layout work may be waiting in the event queue, so the geometry can be out of date until
        // the events are processed.
        QCoreApplication::processEvents();
        expectFilled("after a resize");
    }
    window.showMinimized();
    QCoreApplication::processEvents();
    window.showNormal();
    QCoreApplication::processEvents();
    expectFilled("after minimising and restoring");
    window.showMaximized();
    QCoreApplication::processEvents();
    expectFilled("maximised");
}

TEST_F(MainWindow, OwnsAProgressWindowThatIsNeverShown) {
    start();
    frmProgress* progress = window.ProgressWindow;
    ASSERT_NE(progress, nullptr);
    // The parent gives ownership, and the next check shows that it is a separate window all the
    // same, not a widget inside the main one.
    EXPECT_EQ(progress->parentWidget(), &window);
    EXPECT_TRUE(progress->isWindow());
    EXPECT_FALSE(progress->isVisible());
    EXPECT_EQ(progress->windowTitle(), "Quillmar");
    EXPECT_EQ(progress->Status->text(), "");
    EXPECT_EQ(progress->Progress->minimum(), 0);
    EXPECT_EQ(progress->Progress->maximum(), 100);
    const Qt::WindowFlags flags = progress->windowFlags();
    // The mask joins three flags, so a single one of them being set fails the check.
    EXPECT_FALSE(flags & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(progress->minimumSize(), progress->maximumSize()) << "a fixed border";
}

// Exit and the close box end the program alike: the window and the progress
// window go, and with the last window the application's event loop ends.
TEST_F(MainWindow, ExitEndsTheProgramLikeTheCloseBox) {
    for (const bool byMenu : {true, false}) {
        frmQuillmar other;
        // Takes over the fixture's handler, so that `load` registers the way it does in the
        // fixture's other tests and not through the default.
        other.Associate = window.Associate;
        other.load({});
        other.show();
        // Shown on purpose: otherwise the check that it is hidden at the end would hold even if
        // closing did nothing to it.
        other.ProgressWindow->show();
        // The zero timer fires only once `exec` is running. Ending the program before that would
        // have no effect on the loop, and `exec` would go on waiting.
        QTimer::singleShot(0, &other, [&other, byMenu] {
            if (byMenu)
                other.mnufileexit->trigger();
            else
                other.close();
        });
        QTimer giveUp;
        giveUp.setSingleShot(true);
        // If closing does not end the loop, this ends it after 10 seconds with code 1, so the test
        // fails instead of hanging. The timer is local to the loop body and cannot fire in the
        // next round.
        QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        giveUp.start(10000);
        EXPECT_EQ(QApplication::exec(), 0) << (byMenu ? "Exit" : "close box");
        // `other` lives on the stack and still exists after closing, so its state can be read
        // here.
        EXPECT_FALSE(other.isVisible());
        EXPECT_FALSE(other.ProgressWindow->isVisible());
    }
}

} // namespace
} // namespace quillmar
