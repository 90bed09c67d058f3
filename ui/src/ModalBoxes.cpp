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
    return confirmed ? answer : QString();
}

bool ModalBoxes::YesNo(const QString& question) {
    if (YesNoHook) return YesNoHook(question);
    QMessageBox box(QMessageBox::Question, QString::fromUtf8(ApplicationTitle), question,
                    QMessageBox::Yes | QMessageBox::No, Owner);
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
    default: return UnsavedAnswer::Cancel;
    }
}

} // namespace quillmar
