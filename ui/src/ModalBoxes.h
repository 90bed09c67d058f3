#pragma once

#include <QString>

#include <functional>
#include <optional>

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

    // A question with Yes and No; returns true for Yes.
    bool YesNo(const QString& question);

    // Asked before unsaved edits would be lost.
    enum class UnsavedAnswer { Save, Discard, Cancel };
    UnsavedAnswer AskUnsaved(const QString& question);

    // A line number from 1 to `last`, proposing `current`; nothing on Cancel.
    std::optional<int> AskLine(int current, int last);

    // The hooks of another window's boxes: a window opened from this one
    // answers as it does.
    void answerAs(const ModalBoxes& other);

    std::function<void(const QString& text)> MsgBoxHook;
    std::function<QString(const QString& prompt)> InputBoxHook;
    std::function<bool(const QString& question)> YesNoHook;
    std::function<UnsavedAnswer(const QString& question)> AskUnsavedHook;
    std::function<std::optional<int>(int current, int last)> AskLineHook;

private:
    QWidget* Owner;
};

} // namespace quillmar
