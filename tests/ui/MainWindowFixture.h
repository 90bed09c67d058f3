/*
 * Drives the real main window through a test with nobody at the screen. SetUp replaces the
 * window's callbacks with lambdas that log each request and take replies from queues, so a test
 * queues its replies first, then calls start() and triggers menu actions. openCob() and compile()
 * end in settle(), after which the view can be read. The free functions supply a sample COB, the
 * text expected from it and a translation made without the window.
 */
#pragma once

// The main window as the program starts it, with every dialog, box and the
// association answered by the test; shared by the window's test files.

#include "CobBuilder.h"
#include "ScriptView.h"
#include "frmQuillmar.h"
#include "quillmar/ClsCob.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace quillmar::test {

inline const QString VersionCaption = "Quillmar -Beta [0.0.9]";

// Pieces named in Windows-1252: tête, €uro and a no-break space.
inline std::string sampleCob(std::int32_t version = 4) {
    // The speed is pushed before the position, so 2 * MoveUnit shows as SPEED <2.00> and MoveUnit
    // / 2 as <0.50>. Operands 1 and 0 select the second piece, tête, and the x-axis.
    return CobBuilder()
        .version(version)
        .pieces({"base", "t\xEAte", "\x80uro", "nb\xA0sp"})
        .script("Create", words({push(2 * MoveUnit), push(MoveUnit / 2), {op::Move, 1, 0, op::Return}}))
        .build();
}

inline const QString SampleView = QString::fromUtf8("// Beta Version of Quillmar -0.0.9//\n"
                                                    "piece base,t\u00EAte,\u20ACuro,nb\u00A0sp;\n"
                                                    "Create()\n"
                                                    "\t{\n"
                                                    "\tMOVE t\u00EAte TO x-axis <0.50> SPEED <2.00>;\n"
                                                    "\t}\n"
                                                    "\n");

// Translates on the calling thread with no window involved, giving a test a reference to compare
// the view with.
inline std::string translated(const QString& path) {
    ClsCob cob;
    cob.LoadCob(QFile::encodeName(path).toStdString());
    return cob.TxtStr;
}

// The size is passed explicitly because COB data may hold zero bytes, where a plain char pointer
// would end the copy.
inline QByteArray bytesOf(const std::string& text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

class MainWindow : public testing::Test {
protected:
    // The window member is already constructed here, but load() runs only in start(), after the
    // settings are cleared and the hooks are set.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // Every test starts as a first run: no view, options or recent files kept.
        QSettings().clear();
        window.Associate = [this](std::string extension, std::string command, std::string icon, std::string programId,
                                  std::string description) {
            associations.push_back({extension, command, icon, programId, description});
            return false;
        };
        window.Boxes.MsgBoxHook = [this](const QString& text) { messages << text; };
        // Running out of answers is no failure here, unlike in the other queues: the box then
        // returns a null string.
        window.Boxes.InputBoxHook = [this](const QString& prompt) {
            prompts << prompt;
            return answers.isEmpty() ? QString() : answers.takeFirst();
        };
        window.CommonDialog.AnswerHook = [this](const FileDialogRequest& request) -> std::optional<QString> {
            requests.push_back(request);
            if (choices.empty()) {
                ADD_FAILURE() << "a file dialog nobody expected";
                return std::nullopt;
            }
            std::optional<QString> choice = choices.front();
            choices.pop_front();
            return choice;
        };
        window.Boxes.YesNoHook = [this](const QString& question) {
            questions << question;
            if (yesNo.empty()) {
                ADD_FAILURE() << "a question nobody expected: " << question.toStdString();
                return false;
            }
            const bool answer = yesNo.front();
            yesNo.pop_front();
            return answer;
        };
        // Shares the questions list with the yes/no hook, so the list keeps the order in which
        // both kinds were asked.
        window.Boxes.AskUnsavedHook = [this](const QString& question) {
            questions << question;
            if (unsaved.empty()) {
                ADD_FAILURE() << "an unsaved-edits question nobody expected";
                return ModalBoxes::UnsavedAnswer::Cancel;
            }
            const ModalBoxes::UnsavedAnswer answer = unsaved.front();
            unsaved.pop_front();
            return answer;
        };
    }

    void start(const QString& commandLine = {}) {
        window.load(commandLine);
        window.show();
        settle();
    }
    // Waits until the translation running on the worker thread is in the view.
    void settle() {
        // qWaitFor keeps processing events, so results queued from the worker can arrive. After 30
        // seconds the assertion fails, but it leaves only this function and the caller runs on.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !window.isTranslating(); }, 30000));
    }
    QString path(const QString& name) const { return folder.filePath(name); }
    QString native(const QString& name) const { return QDir::toNativeSeparators(path(name)); }
    QString writeFile(const QString& name, const std::string& bytes) {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytesOf(bytes));
        return path(name);
    }
    // The marker text tells a file that can't be opened from an empty one.
    QByteArray readFile(const QString& name) const {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Open Cob, answering its dialog with `name` (nothing for a cancel).
    void openCob(std::optional<QString> name) {
        // Queued before the trigger, because the dialog hook takes its choice while the action
        // runs.
        choices.push_back(name ? std::optional<QString>(path(*name)) : std::nullopt);
        window.mnufileopencob->trigger();
        settle();
    }
    // Compile to Cob, until the compiler's result is in.
    void compile() {
        window.mnuFileCompile->trigger();
        settle();
    }
    void saveBos(std::optional<QString> name) {
        choices.push_back(name ? std::optional<QString>(path(*name)) : std::nullopt);
        window.mnufilesavebos->trigger();
    }
    QString viewText() const {
        return window.TxtCob->document()->toRawText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    }
    // Line breaks inside a selection stay as U+2029 here, unlike in viewText().
    QString selection() const { return window.TxtCob->textCursor().selectedText(); }
    int selectionStart() const { return window.TxtCob->textCursor().selectionStart(); }

    // Declared before the window, so it is destroyed after it and the files outlast the window.
    QTemporaryDir folder;
    frmQuillmar window;
    std::vector<std::array<std::string, 5>> associations;
    QStringList messages;
    QStringList prompts;
    QStringList answers;
    std::vector<FileDialogRequest> requests;
    // An empty optional stands for a cancelled dialog; an empty queue fails the test.
    std::deque<std::optional<QString>> choices;
    QStringList questions;
    std::deque<bool> yesNo;
    std::deque<ModalBoxes::UnsavedAnswer> unsaved;
};

} // namespace quillmar::test

// Failures show texts as texts.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
