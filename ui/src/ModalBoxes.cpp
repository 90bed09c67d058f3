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

} // namespace quillmar
