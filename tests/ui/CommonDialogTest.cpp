/*
 * Drives real Qt dialogs through CommonDialog and ModalBoxes and checks what the callers get back.
 * The dialogs block their caller, so a test first hands whenModal a handler for the dialog to
 * come, then makes the call; the handler reads what it needs from the shown dialog and closes it,
 * and the checks follow the return. The file dialog tests share a temporary folder with one empty
 * file, unit.cob.
 */
#include "CommonDialog.h"
#include "ModalBoxes.h"
#include "ModalWatch.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillmar {
namespace {

using test::whenModal;

TEST(QtNameFilters, PairsEachDescriptionWithItsPatterns) {
    // Patterns are appended in brackets even when the description has its own, and *.* turns into
    // *, which also takes names without a dot.
    EXPECT_EQ(qtNameFilters("COB FILES (*.COB)|*.cob|ALl Files|*.*"),
              QStringList({"COB FILES (*.COB) (*.cob)", "ALl Files (*)"}));
    EXPECT_EQ(qtNameFilters("Scripts|*.bos;*.txt"), QStringList({"Scripts (*.bos *.txt)"}));
    // A description with no pattern after it gives no filter.
    EXPECT_EQ(qtNameFilters("Dangling description"), QStringList());
    EXPECT_EQ(qtNameFilters(""), QStringList());
}

class RealFileDialog : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        QFile file(existing());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Qt's own dialog is made of widgets the tests can find and drive; the platform's is not.
        dialog.UseNativeDialog = false;
        dialog.InitDir = QDir::toNativeSeparators(folder.path());
    }
    QString existing() const { return folder.filePath("unit.cob"); }

    QTemporaryDir folder;
    QWidget owner;
    // Declared after owner, whose address it takes, and so destroyed before it.
    CommonDialog dialog{&owner};
};

TEST_F(RealFileDialog, OpenReturnsTheChosenPathAndCancelRaisesWithCancelError) {
    dialog.Filter = "COB FILES (*.COB)|*.cob|ALl Files|*.*";
    QStringList shownFilters;
    QString shownFolder;
    whenModal<QFileDialog>([&](QFileDialog* shown) {
        shownFilters = shown->nameFilters();
        shownFolder = shown->directory().absolutePath();
        shown->selectFile(existing());
        // accept is protected in QFileDialog but public in QDialog, hence the cast.
        static_cast<QDialog*>(shown)->accept();
    });
    ASSERT_TRUE(dialog.ShowOpen());
    EXPECT_EQ(dialog.FileName, QDir::toNativeSeparators(existing()));
    EXPECT_EQ(shownFilters, qtNameFilters(dialog.Filter));
    EXPECT_EQ(shownFolder, QDir(folder.path()).absolutePath());

    // The same reject is tried both ways: with CancelError it comes out as DialogCancelled,
    // without it as a plain false.
    dialog.CancelError = true;
    whenModal<QFileDialog>([](QFileDialog* shown) { shown->reject(); });
    EXPECT_THROW(dialog.ShowOpen(), DialogCancelled);
    EXPECT_EQ(dialog.FileName, QDir::toNativeSeparators(existing())) << "a cancel keeps the name";

    dialog.CancelError = false;
    whenModal<QFileDialog>([](QFileDialog* shown) { shown->reject(); });
    EXPECT_FALSE(dialog.ShowOpen());
}

TEST_F(RealFileDialog, SaveProposesFileNameAndAsksBeforeReplacingAFile) {
    dialog.FileName = QDir::toNativeSeparators(existing());
    QString proposed;
    QString question;
    whenModal<QFileDialog>([&](QFileDialog* shown) {
        proposed = shown->findChild<QLineEdit*>("fileNameEdit")->text();
        // The question about replacing the file comes up inside accept, so its handler has to be
        // in place before that call.
        whenModal<QMessageBox>([&](QMessageBox* ask) {
            question = ask->text();
            ask->button(QMessageBox::Yes)->click();
        });
        static_cast<QDialog*>(shown)->accept();
    });
    ASSERT_TRUE(dialog.ShowSave());
    EXPECT_EQ(proposed, "unit.cob");
    EXPECT_TRUE(question.contains("unit.cob")) << question.toStdString();
    EXPECT_EQ(dialog.FileName, QDir::toNativeSeparators(existing()));
}

TEST_F(RealFileDialog, AMissingStartFolderOpensTheLastFolderWithAnEmptyNameField) {
    // InitDir does not exist, so LastFolder steps in, and no part of the missing path may end up
    // in the name field.
    dialog.InitDir = QDir::toNativeSeparators(folder.filePath("no/such/folder"));
    dialog.LastFolder = folder.path();
    QString shownFolder, shownName;
    whenModal<QFileDialog>([&](QFileDialog* shown) {
        shownFolder = shown->directory().absolutePath();
        shownName = shown->findChild<QLineEdit*>("fileNameEdit")->text();
        shown->reject();
    });
    EXPECT_FALSE(dialog.ShowOpen());
    EXPECT_EQ(shownFolder, QDir(folder.path()).absolutePath());
    EXPECT_EQ(shownName, "");
}

TEST(ModalBoxesReal, CarryTheApplicationTitle) {
    QWidget owner;
    ModalBoxes boxes(&owner);
    QString messageTitle, messageText;
    whenModal<QMessageBox>([&](QMessageBox* box) {
        messageTitle = box->windowTitle();
        messageText = box->text();
        box->accept();
    });
    boxes.MsgBox("Unknown File type");
    EXPECT_EQ(messageTitle, "Quillmar");
    EXPECT_EQ(messageText, "Unknown File type");

    QString inputTitle, prompt;
    whenModal<QInputDialog>([&](QInputDialog* box) {
        inputTitle = box->windowTitle();
        prompt = box->labelText();
        EXPECT_EQ(box->textValue(), "") << "the answer field starts empty";
        box->setTextValue("turret");
        box->accept();
    });
    EXPECT_EQ(boxes.InputBox("Enter here the text you search :"), "turret");
    EXPECT_EQ(inputTitle, "Quillmar");
    EXPECT_EQ(prompt, "Enter here the text you search :");

    // Text typed before a cancel must not reach the caller, who gets an empty string.
    whenModal<QInputDialog>([](QInputDialog* box) {
        box->setTextValue("typed, then cancelled");
        box->reject();
    });
    EXPECT_EQ(boxes.InputBox("?"), "");
}

} // namespace
} // namespace quillmar
