/*
 * Puts short questions to the user and turns the button pressed into a plain value. Every method
 * first looks for its hook and, if one is set, returns that answer without creating a box;
 * otherwise it runs a modal dialog over Owner and blocks until that closes.
 */
#include "ModalBoxes.h"

#include "quillmar/Version.h"

#include <QInputDialog>
#include <QMessageBox>

namespace quillmar {

void ModalBoxes::MsgBox(const QString& text) {
    if (MsgBoxHook) {
        MsgBoxHook(text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(ApplicationTitle), text, QMessageBox::Ok, Owner);
    box.exec();
}

QString ModalBoxes::InputBox(const QString& prompt) {
    if (InputBoxHook) return InputBoxHook(prompt);
    bool confirmed = false;
    const QString answer =
        QInputDialog::getText(Owner, QString::fromUtf8(ApplicationTitle), prompt, QLineEdit::Normal, {}, &confirmed);
    // Confirming an empty field and cancelling give the same empty text, so callers cannot tell
    // them apart.
    return confirmed ? answer : QString();
}

bool ModalBoxes::YesNo(const QString& question) {
    if (YesNoHook) return YesNoHook(question);
    QMessageBox box(QMessageBox::Question, QString::fromUtf8(ApplicationTitle), question,
                    QMessageBox::Yes | QMessageBox::No, Owner);
    // Enter alone answers No, so agreeing takes a deliberate choice.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

ModalBoxes::UnsavedAnswer ModalBoxes::AskUnsaved(const QString& question) {
    if (AskUnsavedHook) return AskUnsavedHook(question);
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(ApplicationTitle), question,
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, Owner);
    box.setDefaultButton(QMessageBox::Save);
    switch (box.exec()) {
    case QMessageBox::Save: return UnsavedAnswer::Save;
    case QMessageBox::Discard: return UnsavedAnswer::Discard;
    // Any result other than Save or Discard counts as Cancel.
    default: return UnsavedAnswer::Cancel;
    }
}

std::optional<int> ModalBoxes::AskLine(int current, int last) {
    if (AskLineHook) return AskLineHook(current, last);
    bool confirmed = false;
    // The dialog itself keeps the number within 1 and last, so the result needs no further range
    // check.
    const int line = QInputDialog::getInt(Owner, QStringLiteral("Go to Line"),
                                          QStringLiteral("Line (1 - %1):").arg(last), current, 1, last, 1, &confirmed);
    return confirmed ? std::optional<int>(line) : std::nullopt;
}

// The hooks are copied as they are now; one set on the other object later is not picked up. Owner
// stays this object's own.
void ModalBoxes::answerAs(const ModalBoxes& other) {
    MsgBoxHook = other.MsgBoxHook;
    InputBoxHook = other.InputBoxHook;
    YesNoHook = other.YesNoHook;
    AskUnsavedHook = other.AskUnsavedHook;
    AskLineHook = other.AskLineHook;
}

} // namespace quillmar
