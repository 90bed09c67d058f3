#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace quillmar {

// The program's message box and input box. Both are modal and carry the
// application title. A test answers them through the hooks instead of a
// real box.
class ModalBoxes {
public:
    explicit ModalBoxes(QWidget* owner) : Owner(owner) {}

    // A box with the text and one OK button; returns when it is closed.
    void MsgBox(const QString& text);
    // A box with the prompt, an empty answer field, OK and Cancel; returns
    // the typed text, or the empty text on Cancel.
    QString InputBox(const QString& prompt);

    std::function<void(const QString& text)> MsgBoxHook;
    std::function<QString(const QString& prompt)> InputBoxHook;

private:
    QWidget* Owner;
};

} // namespace quillmar
