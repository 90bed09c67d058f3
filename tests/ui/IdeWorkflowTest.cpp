// The app as a small editor for unit scripts, one workflow each: opening
// sources, compiling with the preferences, errors in the text, what lasts
// between runs, finding one's way and the worker thread.
#include "BosHighlighter.h"
#include "FindBar.h"
#include "MainWindowFixture.h"
#include "ModalWatch.h"
#include "Outline.h"
#include "Preferences.h"
#include "PreferencesDialog.h"
#include "ViewText.h"
#include "quillmar/Compiler.h"
#include "quillmar/Decompiler.h"
#include "quillmar/Disassembler.h"

#include <QApplication>
#include <QCheckBox>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolBar>
#include <QTreeWidget>

namespace quillmar {
namespace {

using namespace quillmar::test;

// Six lines with CR LF ends, as they lie on disk; the view holds them with LF alone, so a
// comparison with its text takes the CR out first. The outline test counts on two pieces, one
// static and one script.
const char* const TankSource = "piece base, turret;\r\n"
                               "static-var ready;\r\n"
                               "Create()\r\n"
                               "{\r\n"
                               "\tturn turret to y-axis <90> speed <45>;\r\n"
                               "}\r\n";

// Adds to the window fixture what the workflows share: the outline as text rows, a compile that
// goes past the window for comparison, and a way through the modal Preferences dialog. Files lie
// in the fixture's folder, and a test queues the answer to a file dialog in choices before it
// triggers the action that asks.
class Workflow : public MainWindow {
protected:
    QString status() const { return window.lastMessage(); }
    QStringList outlineRows() const {
        QStringList rows;
        QTreeWidget* tree = window.Outline->Tree;
        for (int g = 0; g < tree->topLevelItemCount(); ++g) {
            rows << tree->topLevelItem(g)->text(0);
            for (int c = 0; c < tree->topLevelItem(g)->childCount(); ++c)
                rows << "  " + tree->topLevelItem(g)->child(c)->text(0);
        }
        return rows;
    }
    // Calls compileBos directly, so that its image can be held against the file the window writes.
    // A failed compile fails the test with the first diagnostic, if there is one, and still
    // returns the image.
    std::string compiled(const std::string& source, const CompileOptions& options = {}) {
        DiagnosticList diagnostics;
        const CompileResult result = compileBos(source, path("tank.bos").toStdString(), options, diagnostics);
        EXPECT_TRUE(result.ok) << (diagnostics.items.empty() ? "" : diagnostics.items[0].describe());
        return result.image;
    }
    // Opens Preferences and lets `fill` set its fields before OK.
    void setPreferences(std::function<void(PreferencesDialog*)> fill) {
        // The handler has to be set before the action is triggered, because the dialog keeps that
        // call from returning until it is closed. fill may call accept itself to look at a
        // refusal; the accept after it then tries the same values again.
        whenModal<PreferencesDialog>([fill](PreferencesDialog* dialog) {
            fill(dialog);
            dialog->accept();
            if (dialog->isVisible()) dialog->reject(); // a refused value: the test has said why already
        });
        window.mnuFilePreferences->trigger();
    }
};

TEST_F(Workflow, OpenBosFromTheMenuEditAndSaveAsSource) {
    writeFile("tank.bos", TankSource);
    start();
    window.activateWindow();
    // Key sequences go to the shortcuts of an active window, so the window has to be active before
    // the first one is sent.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    choices.push_back(path("tank.bos"));
    QTest::keySequence(&window, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, FileDialogRequest::Kind::Open);
    EXPECT_EQ(requests[0].nameFilters, QStringList({"Bos Files (*.bos)", "All Files (*)"}));
    EXPECT_EQ(viewText(), QString(TankSource).remove('\r'));
    EXPECT_EQ(window.windowTitle(), "tank.bos \u2014 Quillmar");
    EXPECT_EQ(window.StatusMode->text(), "Source");

    // Typing at the end puts a star in the title, and saving takes it off again. The text typed
    // has no line end, yet the file ends in CR LF: saving closes the last line.
    window.TxtCob->moveCursor(QTextCursor::End);
    QTest::keyClicks(window.TxtCob, "// more");
    EXPECT_EQ(window.windowTitle(), "tank.bos* \u2014 Quillmar");
    saveBos("tank.bos");
    EXPECT_EQ(requests.back().nameFilters.value(0), "Bos Files (*.bos)") << "a source is saved as BOS first";
    EXPECT_EQ(requests.back().proposedName, native("tank.bos"));
    EXPECT_EQ(window.windowTitle(), "tank.bos \u2014 Quillmar");
    EXPECT_TRUE(readFile("tank.bos").endsWith("// more\r\n"));

    // The next Open Bos starts where the last file was.
    choices.push_back(std::nullopt);
    window.mnuFileOpenBos->trigger();
    EXPECT_EQ(requests.back().startFolder, QDir(folder.path()).absolutePath());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_F(Workflow, CompileTakesIncludeFoldersAndDefinitionsFromThePreferences) {
    QDir(folder.path()).mkdir("headers");
    writeFile("headers/sfx.h", "#define TURNRATE <45>\r\n");
    // TURNRATE comes from the header and DIST is defined nowhere in the files, so the compile
    // works just when both the include folder and the definition arrive from the preferences.
    const std::string source = "#include \"sfx.h\"\r\npiece base;\r\nCreate()\r\n{\r\n\tmove base to x-axis DIST "
                               "speed [1];\r\n\tturn base to y-axis <90> speed TURNRATE;\r\n}\r\n";
    writeFile("tank.bos", source);
    start();
    window.openDropped(path("tank.bos"));

    compile();
    EXPECT_TRUE(requests.empty()) << "the header is not found without the folder";
    EXPECT_TRUE(status().startsWith("Compiling failed")) << status().toStdString();

    // A setting that is no value of its key keeps the dialog open and says why.
    QString refused;
    // The refusal is read inside the handler, while the dialog is still up: it calls accept, notes
    // the text if the problem shows, and setPreferences then rejects the dialog. The include
    // folder set beside the bad number must not be kept either.
    setPreferences([&refused](PreferencesDialog* dialog) {
        dialog->IncludeDirs->setPlainText("unused");
        dialog->SettingFields[0]->setText("many");
        dialog->accept();
        refused = dialog->Problem->isVisible() ? dialog->Problem->text() : QString();
    });
    EXPECT_TRUE(refused.contains("linear")) << refused.toStdString();
    EXPECT_TRUE(Preferences::load().includeDirs.isEmpty()) << "a cancelled dialog keeps nothing";

    const QString headers = QDir::toNativeSeparators(path("headers"));
    setPreferences([headers](PreferencesDialog* dialog) {
        dialog->IncludeDirs->setPlainText(headers + "\n\n");
        // DIST=[2] splits at the equals sign; DEBUG has none and counts as defined to 1, as the
        // expected options below show.
        dialog->Defines->setPlainText("DIST=[2]\nDEBUG");
        dialog->SettingFields[0]->setText(" 65536 "); // linear
    });
    const Preferences kept = Preferences::load();
    EXPECT_EQ(kept.includeDirs, QStringList(headers)) << "blank lines are dropped";
    EXPECT_EQ(kept.defines, QStringList({"DIST=[2]", "DEBUG"}));
    EXPECT_EQ(kept.assignments, QStringList("linear=65536"));

    // The window asks where to save once the compile has succeeded, so this time an answer has to
    // be waiting.
    choices.push_back(path("tank.cob"));
    compile();
    EXPECT_EQ(window.Messages->topLevelItemCount(), 0) << "compiled cleanly";
    CompileOptions expected;
    expected.includeDirs = {path("headers").toStdString()};
    expected.defines = {{"DIST", "[2]"}, {"DEBUG", "1"}};
    expected.settings.linear = 65536;
    EXPECT_EQ(readFile("tank.cob"), bytesOf(compiled(source, expected)));

    // The preferences again, as the dialog shows them next time.
    setPreferences([](PreferencesDialog* dialog) {
        EXPECT_EQ(dialog->SettingFields[0]->text(), "65536");
        EXPECT_EQ(dialog->Defines->toPlainText(), "DIST=[2]\nDEBUG");
    });

    // A project file beside the source that cannot be read stops the compile and is listed.
    writeFile("quillmar.toml", "tail = 3\n");
    // tail takes no number, so the project file is refused. That reaches the user through the
    // status and the list, not through a message box.
    compile();
    EXPECT_TRUE(status().contains("project file")) << status().toStdString();
    ASSERT_EQ(window.Messages->topLevelItemCount(), 1);
    EXPECT_EQ(window.Messages->topLevelItem(0)->text(0), native("quillmar.toml"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST(PreferencesLayers, StandOverTheProjectFileAndReachTheCompilerAndTheDecompiler) {
    QTemporaryDir project;
    ASSERT_TRUE(project.isValid());
    QDir(project.path()).mkpath("units/deep");
    // The members are, in order, include folders, definitions and settings. Each list holds an odd
    // entry: a blank folder that is skipped, a definition with blanks around it and no value,
    // which becomes Y with value 1, and an unknown key, bad, which is passed over without an
    // error.
    const Preferences preferences{{"/mine", " "}, {"X=1 + 2", " Y "}, {"rounding=nearest", "tail=per-script", "bad=1"}};
    const QString unit = project.filePath("units/deep/unit.bos");

    CompileOptions alone;
    // applyTo hands back a diagnostic when something is wrong, so an empty result is the good
    // case.
    EXPECT_FALSE(preferences.applyTo(alone, unit));
    EXPECT_EQ(alone.includeDirs, std::vector<std::string>{"/mine"});
    EXPECT_EQ(alone.defines, (std::vector<std::pair<std::string, std::string>>{{"X", "1 + 2"}, {"Y", "1"}}));
    EXPECT_EQ(alone.settings.rounding, Rounding::Nearest);
    EXPECT_EQ(alone.settings.tail, Tail::PerScript);
    EXPECT_FALSE(alone.settings.linear) << "what is not given stays for the file or the defaults";

    // The nearest quillmar.toml above the file comes under the preferences.
    QFile toml(project.filePath("units/quillmar.toml"));
    ASSERT_TRUE(toml.open(QIODevice::WriteOnly));
    toml.write("linear = 65536\nrounding = \"truncate\"\ninclude = [\"headers\"]\ndefine = [\"X=9\", \"Z\"]\n");
    toml.close();
    CompileOptions layered;
    EXPECT_FALSE(preferences.applyTo(layered, unit));
    EXPECT_EQ(layered.includeDirs.size(), 2u);
    EXPECT_EQ(layered.includeDirs[0], "/mine") << "the preferences' folders are searched first";
    EXPECT_TRUE(QString::fromStdString(layered.includeDirs[1]).endsWith("headers"));
    // X stands in both, and the preferences' 1 + 2 wins over the file's 9; Z stands in the file
    // alone and comes after the others.
    EXPECT_EQ(layered.defines,
              (std::vector<std::pair<std::string, std::string>>{{"X", "1 + 2"}, {"Y", "1"}, {"Z", "1"}}));
    EXPECT_EQ(layered.settings.linear, 65536);
    EXPECT_EQ(layered.settings.rounding, Rounding::Nearest) << "the preferences win";
    DecompileOptions decompile;
    EXPECT_FALSE(preferences.applyTo(decompile, project.filePath("units/unit.cob")));
    EXPECT_EQ(decompile.settings, layered.settings);

    // A project file that cannot be read says where, and gives nothing.
    ASSERT_TRUE(toml.open(QIODevice::WriteOnly | QIODevice::Truncate));
    toml.write("linear = \"wide\"\n");
    toml.close();
    CompileOptions refused;
    const std::optional<Diagnostic> error = preferences.applyTo(refused, unit);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->place.line, 1);
    // Not even the preferences' own /mine is there: with a project file that fails, the include
    // folders stay empty.
    EXPECT_TRUE(refused.includeDirs.empty());
}

TEST_F(Workflow, AnErrorInAMacrosTextNamesTheMacroInTheListAndTheMark) {
    writeFile("tank.bos",
              "#define BASE bsae\r\npiece base;\r\nCreate()\r\n{\r\n\tmove BASE to x-axis [1] now;\r\n}\r\n");
    start();
    window.openDropped(path("tank.bos"));
    compile();
    const QString note = "\n'bsae' comes from the macro 'BASE' defined at " + path("tank.bos") + ":1";
    ASSERT_EQ(window.TxtCob->marks().size(), 1u);
    const TextMark& mark = window.TxtCob->marks()[0];
    EXPECT_EQ(mark.line, 5);
    EXPECT_TRUE(mark.message.startsWith("unknown piece 'bsae'")) << mark.message.toStdString();
    EXPECT_TRUE(mark.message.endsWith(note)) << mark.message.toStdString();
    ASSERT_EQ(window.Messages->topLevelItemCount(), 1);
    ASSERT_EQ(window.Messages->topLevelItem(0)->childCount(), 1);
    const QString row = window.Messages->topLevelItem(0)->child(0)->text(0);
    // Column 7 is where BASE stands in the source: the tab counts as one character, and move with
    // its blank takes columns 2 to 6.
    EXPECT_TRUE(row.startsWith("5:7: unknown piece 'bsae'")) << row.toStdString();
    EXPECT_TRUE(row.endsWith(note)) << row.toStdString();
}

TEST_F(Workflow, CompileErrorsAreMarkedInTheTextAndAHeadersOpensItsFile) {
    writeFile("bad.h", "#define SPEED <45>\r\nstray;\r\n");
    const std::string source =
        "piece base;\r\n#include \"bad.h\"\r\nCreate()\r\n{\r\n\tmove bsae to x-axis [1] now;\r\n}\r\n";
    writeFile("tank.bos", source);
    start();
    window.openDropped(path("tank.bos"));
    compile();

    // The error in this text: marked at its word, the cursor already there.
    const std::vector<TextMark>& marks = window.TxtCob->marks();
    ASSERT_GE(marks.size(), 1u);
    const auto own = std::find_if(marks.begin(), marks.end(), [](const TextMark& m) { return m.line == 5; });
    ASSERT_NE(own, marks.end());
    EXPECT_EQ(own->column, 7);
    EXPECT_TRUE(own->error);
    EXPECT_TRUE(own->message.contains("bsae")) << own->message.toStdString();
    const QTextBlock line5 = window.TxtCob->document()->findBlockByNumber(4);
    EXPECT_EQ(window.TxtCob->markMessageAt(line5.position() + 7), own->message) << "the tooltip of the word";
    bool underlined = false;
    for (const QTextEdit::ExtraSelection& selection : window.TxtCob->extraSelections())
        if (selection.format.underlineStyle() == QTextCharFormat::WaveUnderline &&
            selection.cursor.selectedText() == "bsae")
            underlined = true;
    EXPECT_TRUE(underlined) << "a wave under the misspelt piece";
    EXPECT_GT(window.TxtCob->viewport()->geometry().left(), 0) << "a margin for the marks";

    // The header's error: grouped under the header, marked where it is included.
    QTreeWidgetItem* header = nullptr;
    for (int g = 0; g < window.Messages->topLevelItemCount(); ++g)
        if (window.Messages->topLevelItem(g)->text(0) == native("bad.h")) header = window.Messages->topLevelItem(g);
    ASSERT_NE(header, nullptr) << "a group for the header";
    ASSERT_GE(header->childCount(), 1);
    EXPECT_TRUE(std::any_of(marks.begin(), marks.end(), [](const TextMark& m) { return m.line == 2; }))
        << "the #include line is marked";

    window.Messages->setCurrentItem(header->child(0));
    // Sent by hand in place of a double click or the Enter key on the row.
    emit window.Messages->itemActivated(header->child(0), 0);
    frmQuillmar* opened = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* other = qobject_cast<frmQuillmar*>(top); other && other != &window) opened = other;
    ASSERT_NE(opened, nullptr) << "the header in a window of its own";
    EXPECT_EQ(opened->windowTitle(), "bad.h \u2014 Quillmar");
    // A row begins with line:column, so the part before the first colon is the line; blockNumber
    // counts from 0 and needs one added.
    EXPECT_EQ(opened->TxtCob->textCursor().blockNumber() + 1, header->child(0)->text(0).section(':', 0, 0).toInt());
    EXPECT_EQ(opened->TxtCob->marks().size(), 1u);

    // Asked again, the same window comes to the front.
    emit window.Messages->itemActivated(header->child(0), 0);
    int windows = 0;
    for (QWidget* top : QApplication::topLevelWidgets()) windows += qobject_cast<frmQuillmar*>(top) ? 1 : 0;
    EXPECT_EQ(windows, 2);
    // Still there otherwise, it would be found by the tests that search the top-level windows.
    delete opened;
}

TEST_F(Workflow, RecentFilesViewAndOptionsSurviveARestart) {
    writeFile("unit.cob", sampleCob());
    writeFile("tank.bos", TankSource);
    start();
    window.mnuViewFullSource->trigger();
    window.mnuViewLineNumbers->trigger();
    window.mnuViewColourSyntax->trigger();
    openCob("unit.cob");
    window.openDropped(path("tank.bos"));
    window.resize(700, 500);
    window.close();

    // A second window in the same process takes the part of the next run; it reads the kept
    // settings in load, and the size is checked after present.
    frmQuillmar next;
    next.Associate = window.Associate;
    next.load({});
    EXPECT_TRUE(next.mnuViewFullSource->isChecked());
    EXPECT_EQ(next.viewMode(), ViewMode::FullSource);
    EXPECT_EQ(next.StatusMode->text(), "Full source");
    EXPECT_TRUE(next.mnuViewLineNumbers->isChecked());
    EXPECT_TRUE(next.TxtCob->lineNumbersShown());
    EXPECT_TRUE(next.mnuViewColourSyntax->isChecked());
    QStringList recent;
    for (QAction* entry : next.mnuFileRecent->actions()) recent << entry->text();
    EXPECT_EQ(recent, QStringList({"&1 tank.bos", "&2 unit.cob"})) << "newest first";
    next.present();
    EXPECT_EQ(next.size(), QSize(700, 500)) << "where the last window was, not maximised";

    // A recent COB file opens in the kept view.
    next.Boxes.answerAs(window.Boxes);
    // Index 1 is unit.cob. Its translation runs on a worker, so the text and title are not there
    // until the wait is over.
    next.mnuFileRecent->actions()[1]->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&next] { return !next.isTranslating(); }, 30000));
    EXPECT_TRUE(next.TxtCob->toPlainText().contains("piece base")) << next.TxtCob->toPlainText().toStdString();
    EXPECT_EQ(next.windowTitle(), "unit.cob \u2014 Quillmar");
    QStringList after;
    for (QAction* entry : next.mnuFileRecent->actions()) after << entry->text();
    EXPECT_EQ(after, QStringList({"&1 unit.cob", "&2 tank.bos"}));
}

TEST(RecentFiles, KeepTheNewestOnceEachUpToTheCount) {
    // The settings are emptied here and at the end, so that no entry passes between this and other
    // tests.
    QSettings().clear();
    // With 9.cob as the newest, ten files are written, 0 to 9, and the list holds eight. It then
    // reads 9 down to 2, and remembering 3 again moves it up: 3, 9, 8, 7, 6, 5, 4, 2.
    for (int i = 0; i < RecentFileCount + 2; ++i) rememberRecentFile(QString("/units/%1.cob").arg(i));
    rememberRecentFile("/units/3.cob");
    const QStringList files = recentFiles();
    ASSERT_EQ(files.size(), RecentFileCount);
    EXPECT_EQ(files[0], QDir::toNativeSeparators("/units/3.cob"));
    EXPECT_EQ(files[1], QDir::toNativeSeparators("/units/9.cob"));
    EXPECT_EQ(files.count(QDir::toNativeSeparators("/units/3.cob")), 1);
    EXPECT_FALSE(files.contains(QDir::toNativeSeparators("/units/1.cob"))) << "the oldest went";
    rememberRecentFile("relative.cob");
    EXPECT_EQ(recentFiles().value(0), QDir::toNativeSeparators(QDir::current().absoluteFilePath("relative.cob")))
        << "a whole path, for a run that starts elsewhere";
    QSettings().clear();
}

TEST_F(Workflow, OutlineFollowsEditsAndLeadsToDeclarationsAndHeaders) {
    writeFile("parts.h", "static-var shared;\r\n");
    writeFile("tank.bos", "#include \"parts.h\"\r\n" + std::string(TankSource));
    start();
    window.openDropped(path("tank.bos"));
    window.mnuViewOutline->trigger();
    ASSERT_TRUE(window.Outline->isVisible());
    const auto read = [this] { return QTest::qWaitFor([this] { return !window.Outline->isReading(); }, 30000); };
    ASSERT_TRUE(read());
    EXPECT_EQ(outlineRows(), QStringList({"Pieces (2)", "  base", "  turret", "Statics (2)", "  shared  [parts.h]",
                                          "  ready", "Scripts (1)", "  Create()"}));

    window.TxtCob->moveCursor(QTextCursor::End);
    for (const char* line : {"Killed(severity, corpsetype)", "{", "}"}) {
        QTest::keyClicks(window.TxtCob, line);
        QTest::keyClick(window.TxtCob, Qt::Key_Return);
    }
    // The outline waits a moment after an edit before it reads again, so this allows twenty such
    // waits.
    ASSERT_TRUE(QTest::qWaitFor([this] { return outlineRows().contains("  Killed(severity, corpsetype)"); },
                                OutlineDock::DebounceMs * 20))
        << outlineRows().join('|').toStdString();

    QTreeWidgetItem* killed = window.Outline->Tree->topLevelItem(2)->child(1);
    emit window.Outline->Tree->itemActivated(killed, 0);
    EXPECT_EQ(window.StatusPosition->text(), "Ln 8, Col 1");

    // A declaration in a header opens the header there.
    emit window.Outline->Tree->itemActivated(window.Outline->Tree->topLevelItem(1)->child(0), 0);
    frmQuillmar* header = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* other = qobject_cast<frmQuillmar*>(top); other && other != &window) header = other;
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->windowTitle(), "parts.h \u2014 Quillmar");
    // static-var and its blank fill 11 columns, so shared begins at 12.
    EXPECT_EQ(header->StatusPosition->text(), "Ln 1, Col 12");
    // A QPointer turns null when its object is deleted, so it can tell afterwards whether the
    // window is gone; header itself would dangle.
    const QPointer<frmQuillmar> closing = header;
    header->close();
    EXPECT_FALSE(QSettings().contains("window/geometry")) << "a header's window is not where the next start opens";
    // Deferred deletes wait for an event loop to run, which does not happen at this point of the
    // test, so they are sent here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closing.isNull()) << "gone once closed";
}

TEST_F(Workflow, FindBarGoToLineAndTheDesignedSearchSideBySide) {
    start();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The four lines start at 0, 8, 16 and 26, the numbers the selection checks below rely on.
    window.TxtCob->setPlainText("turn a;\nTURN b;\nreturn c;\nturn d;");
    QTest::keySequence(&window, QKeySequence(Qt::CTRL | Qt::Key_F));
    FindBar* bar = window.Find;
    ASSERT_TRUE(bar->isVisible());
    QTest::keyClicks(bar->Pattern, "turn");
    EXPECT_EQ(window.TxtCob->foundCount(), 4) << "inside words and in any case";
    EXPECT_EQ(selectionStart(), 0);

    // The whole-word switch drops the turn in return; MatchCase then drops TURN, which leaves the
    // matches at 0 and 26.
    bar->WholeWord->setChecked(true);
    EXPECT_EQ(window.TxtCob->foundCount(), 3);
    bar->MatchCase->setChecked(true);
    EXPECT_EQ(window.TxtCob->foundCount(), 2);
    EXPECT_EQ(bar->Count->text(), "2 match(es)");

    QTest::keyClick(bar->Pattern, Qt::Key_Return);
    EXPECT_EQ(selectionStart(), 26) << "the next one, whole and in its case";
    QTest::keyClick(bar->Pattern, Qt::Key_Return);
    EXPECT_EQ(selectionStart(), 0) << "wrapped to the start";
    QTest::keyClick(bar->Pattern, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(selectionStart(), 26) << "Shift+Enter wraps back to the end";

    bar->Pattern->setText("barrel");
    bar->MatchCase->toggle();
    EXPECT_EQ(bar->Count->text(), "No match");
    QTest::keyClick(bar->Pattern, Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(window.TxtCob->foundCount(), 0) << "no highlights left behind";

    // F3 is still the designed box; Ctrl+L goes to a line.
    answers << "return";
    QTest::keyClick(window.TxtCob, Qt::Key_F3);
    EXPECT_EQ(prompts, QStringList("Enter here the text you search :"));
    EXPECT_EQ(selection(), "return");
    std::pair<int, int> asked;
    window.Boxes.AskLineHook = [&asked](int current, int last) {
        asked = {current, last};
        return std::optional<int>(4);
    };
    QTest::keySequence(&window, QKeySequence(Qt::CTRL | Qt::Key_L));
    EXPECT_EQ(asked, std::make_pair(3, 4));
    EXPECT_EQ(window.StatusPosition->text(), "Ln 4, Col 1");
}

TEST_F(Workflow, EnterKeepsTheIndentAndTabIndentsTheSelectedLines) {
    start();
    window.TxtCob->setPlainText("Create()\n{\n\t  sleep 1;\n}");
    window.TxtCob->moveCursorTo(3, 12);
    QTest::keyClick(window.TxtCob, Qt::Key_Return);
    QTest::keyClicks(window.TxtCob, "sleep 2;");
    EXPECT_EQ(viewText(), "Create()\n{\n\t  sleep 1;\n\t  sleep 2;\n}");

    QTextCursor lines(window.TxtCob->document()->findBlockByNumber(2));
    lines.setPosition(window.TxtCob->document()->findBlockByNumber(4).position(), QTextCursor::KeepAnchor);
    window.TxtCob->setTextCursor(lines); // lines 3 and 4, up to the start of line 5
    QTest::keyClick(window.TxtCob, Qt::Key_Tab);
    EXPECT_EQ(viewText(), "Create()\n{\n\t\t  sleep 1;\n\t\t  sleep 2;\n}");
    QTest::keyClick(window.TxtCob, Qt::Key_Backtab);
    QTest::keyClick(window.TxtCob, Qt::Key_Backtab);
    EXPECT_EQ(viewText(), "Create()\n{\n  sleep 1;\n  sleep 2;\n}");
    QTest::keyClick(window.TxtCob, Qt::Key_Backtab);
    EXPECT_EQ(viewText(), "Create()\n{\nsleep 1;\nsleep 2;\n}") << "spaces go up to a tab's width";
    window.TxtCob->document()->undo();
    EXPECT_EQ(viewText(), "Create()\n{\n  sleep 1;\n  sleep 2;\n}") << "one step to undo";

    // Within one line, Tab replaces the selection as typing does.
    QTextCursor word(window.TxtCob->document()->findBlockByNumber(0));
    word.movePosition(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
    window.TxtCob->setTextCursor(word);
    QTest::keyClick(window.TxtCob, Qt::Key_Tab);
    EXPECT_EQ(viewText(), "\t()\n{\n  sleep 1;\n  sleep 2;\n}");
}

TEST_F(Workflow, TranslationRunsOffTheWindowsThreadAndTheLatestOpeningWins) {
    writeFile("first.cob", sampleCob());
    writeFile("second.cob", CobBuilder().pieces({"hull"}).script("Go", {op::Return}).build());
    start();
    choices.push_back(path("first.cob"));
    window.mnufileopencob->trigger();
    // No race with the worker: the result needs the event loop, which does not run between these
    // lines.
    EXPECT_TRUE(window.isTranslating()) << "the result comes through the event loop";
    EXPECT_TRUE(window.TxtCob->isReadOnly());
    choices.push_back(path("second.cob"));
    // Opened while the first is still being translated. The compile after it is refused with a
    // status message and opens no dialog, as the count of requests further down confirms.
    window.mnufileopencob->trigger();
    window.mnuFileCompile->trigger();
    EXPECT_TRUE(status().startsWith("Not compiled")) << "a compile would lose the opening: " << status().toStdString();
    settle();
    EXPECT_FALSE(window.TxtCob->isReadOnly());
    EXPECT_EQ(viewText(), viewTextFromCob(translated(path("second.cob"))).replace("\r\n", "\n"));
    // In the default view the title is the program's name and then the path, unlike the source
    // views with the file name in front.
    EXPECT_EQ(window.windowTitle(), "Quillmar - " + native("second.cob"));
    // The first one's result, should it come late, changes nothing.
    QTest::qWait(50);
    EXPECT_TRUE(viewText().contains("hull"));

    // The compiler runs off the window's thread too.
    window.TxtCob->setPlainText(QString::fromLatin1(TankSource));
    // The save dialog still proposes second.cob, the last file opened, though the text was
    // replaced; nullopt cancels it.
    choices.push_back(std::nullopt);
    window.mnuFileCompile->trigger();
    EXPECT_TRUE(window.isTranslating());
    EXPECT_TRUE(window.TxtCob->isReadOnly()) << "the marks keep to the text compiled";
    settle();
    ASSERT_EQ(requests.size(), 3u) << "its save dialog once it is through";
    EXPECT_EQ(requests.back().proposedName, native("second.cob"));
}

// The worker fills the view's document too; the view takes it over whole,
// with its own ways, and what watches the view watches the new document.
TEST_F(Workflow, EachOpeningBringsADocumentThatTakesTheViewsWays) {
    writeFile("unit.cob", sampleCob());
    start();
    window.mnuViewFullSource->trigger();
    window.mnuViewColourSyntax->trigger();
    const QPointer<QTextDocument> empty = window.TxtCob->document();
    const qreal tabStop = empty->defaultTextOption().tabStopDistance();
    const QFont font = empty->defaultFont();
    openCob("unit.cob");
    const QPointer<QTextDocument> first = window.TxtCob->document();
    EXPECT_NE(first, empty);
    // The worker made the document, so it must have been passed to the window's thread: a QObject
    // belongs to one thread, and the view may not use it from another.
    EXPECT_EQ(first->thread(), window.thread());
    EXPECT_EQ(first->defaultTextOption().tabStopDistance(), tabStop);
    EXPECT_EQ(first->defaultFont(), font);
    EXPECT_FALSE(first->isModified());
    EXPECT_TRUE(viewText().contains("\npiece ")) << viewText().left(200).toStdString();
    // The highlighter puts its colours in the line layouts, not in the text's own formats, so a
    // non-empty list there means the first line is coloured. They may come a little later than the
    // text, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !first->firstBlock().layout()->formats().isEmpty(); }, 5000))
        << "the colours follow the view to its new document";

    window.mnuViewOutline->trigger();
    ASSERT_TRUE(QTest::qWaitFor([this] { return outlineRows().join('|').contains("base"); }, 5000))
        << outlineRows().join('|').toStdString();

    // A second opening of the same file still makes a new document, so the first is let go, and
    // typing must reach the new one.
    openCob("unit.cob");
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, 5000)) << "the document shown before is deleted";
    window.TxtCob->moveCursor(QTextCursor::End);
    QTest::keyClicks(window.TxtCob, "// more");
    EXPECT_TRUE(window.TxtCob->document()->isModified());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

// With Colour syntax on, the worker colours the document as it fills it and
// the colours go with the document, so the window does not colour the lines
// again; a switch flipped while a translation runs is honoured on arrival.
TEST_F(Workflow, ColoursAreMadeWithTheDocumentAndGoWithIt) {
    writeFile("unit.cob", sampleCob());
    start();
    window.mnuViewFullSource->trigger();
    window.mnuViewColourSyntax->trigger();
    openCob("unit.cob");
    QTextDocument* const coloured = window.TxtCob->document();
    // The highlighter is a direct child of the document, which is how it travels with it. The
    // search through the whole window then finds one, so none was added beside it.
    const auto own = coloured->findChildren<BosHighlighter*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(own.size(), 1);
    EXPECT_EQ(own[0]->thread(), window.thread());
    EXPECT_FALSE(coloured->firstBlock().layout()->formats().isEmpty());
    EXPECT_EQ(window.findChildren<BosHighlighter*>().size(), 1);

    // Flips the switch between the start of the translation and its arrival: the worker has begun
    // with the old setting, and the window has to put the document right when it comes. Settling
    // before the flip would miss that case.
    const auto reopenFlippingColours = [this] {
        choices.push_back(path("unit.cob"));
        window.mnufileopencob->trigger();
        window.mnuViewColourSyntax->trigger();
        settle();
    };
    reopenFlippingColours(); // made coloured, shown plain
    EXPECT_NE(window.TxtCob->document(), coloured);
    EXPECT_FALSE(window.mnuViewColourSyntax->isChecked());
    EXPECT_TRUE(window.findChildren<BosHighlighter*>().isEmpty());
    // Taking the highlighter away is not enough; the colours it had put on the lines must be gone
    // too.
    EXPECT_TRUE(window.TxtCob->document()->firstBlock().layout()->formats().isEmpty());

    reopenFlippingColours(); // made plain, coloured here
    EXPECT_TRUE(window.mnuViewColourSyntax->isChecked());
    EXPECT_EQ(window.findChildren<BosHighlighter*>().size(), 1);
    EXPECT_FALSE(window.TxtCob->document()->firstBlock().layout()->formats().isEmpty());
}

// Every mode stops at the view's text limit and says so; the listing also
// reports what the format layer reads as zeros, as the command line does.
struct LimitCase {
    const char* label;
    // A pointer to a member, because the cases are made before there is a window; the test joins
    // it with its own window to get the action to trigger.
    QAction* frmQuillmar::*mode;
};
// GoogleTest finds this by its name and uses it to print the parameter in messages, which would
// otherwise show raw bytes.
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.label; }

class TextLimit : public Workflow, public testing::WithParamInterface<LimitCase> {};

TEST_P(TextLimit, StopsEveryModeWithAMessage) {
    writeFile("unit.cob", sampleCob());
    start();
    (window.*GetParam().mode)->trigger();
    // Two bytes for each UTF-16 character make room for 40. characterCount also counts the
    // paragraph end that even an empty document has, so the bound is 41.
    window.ViewTextBytes = 2 * 40;
    openCob("unit.cob");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("Cannot open " + native("unit.cob") + ":\n")) << messages[0].toStdString();
    EXPECT_LE(window.TxtCob->document()->characterCount(), 41);
}

// The label becomes the last part of the test's name, as in
// Modes/TextLimit.StopsEveryModeWithAMessage/Listing, so it has to be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(Modes, TextLimit,
                         testing::Values(LimitCase{"Listing", &frmQuillmar::mnuViewListing},
                                         LimitCase{"FullSource", &frmQuillmar::mnuViewFullSource},
                                         LimitCase{"Disassembly", &frmQuillmar::mnuViewDisassembly}),
                         [](const testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.label); });

TEST_F(Workflow, TheListingShowsTheFormatLayersWarnings) {
    std::string cut = sampleCob();
    cut.resize(cut.size() - 6); // the last name runs past the end
    writeFile("cut.cob", cut);
    start();
    // No mode is chosen, so this is the default view, the listing. The file is damaged but still
    // opens: the warnings go to the list beside the text and do not replace it.
    openCob("cut.cob");
    ASSERT_EQ(window.Messages->topLevelItemCount(), 1) << status().toStdString();
    QTreeWidgetItem* group = window.Messages->topLevelItem(0);
    EXPECT_EQ(group->text(0), "cut.cob");
    ASSERT_GE(group->childCount(), 1);
    EXPECT_TRUE(group->child(0)->toolTip(0).startsWith("warning: ")) << group->child(0)->toolTip(0).toStdString();
    EXPECT_TRUE(window.MessagesPanel->isVisible());
    EXPECT_FALSE(viewText().isEmpty()) << "the listing is there beside its warnings";
}

TEST_F(Workflow, ToolbarAndHelpMenu) {
    QStringList tools;
    for (QAction* action : window.Tools->actions()) tools << (action->isSeparator() ? "-" : action->objectName());
    EXPECT_EQ(tools, QStringList({"mnufileopencob", "mnuFileOpenBos", "mnufilesavebos", "mnuFileCompile", "-",
                                  "mnuViewListing", "mnuViewFullSource", "mnuViewDisassembly"}));
    const QStringList shortcuts = window.shortcutList();
    // A row is the action's text, a tab and its keys; contains leaves room for other rows, while
    // the toolbar above must match in full and in order.
    for (const char* row :
         {"Open Bos\tCtrl+Shift+O", "Find\tCtrl+F", "Go to Line\tCtrl+L", "Search text\tF3", "Find Next\tCtrl+G"})
        EXPECT_TRUE(shortcuts.contains(QString::fromUtf8(row))) << row << " in " << shortcuts.join('|').toStdString();

    start();
    QString about;
    whenModal<QMessageBox>([&about](QMessageBox* box) {
        about = box->text();
        box->accept();
    });
    window.mnuHelpAbout->trigger();
    EXPECT_TRUE(about.contains("Quillmar 0.0.9")) << about.toStdString();
    EXPECT_TRUE(about.contains("Licence")) << about.toStdString();
}

} // namespace
} // namespace quillmar
