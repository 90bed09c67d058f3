#pragma once

#include "Preferences.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace quillmar {

// Include folders, definitions and the five settings, one field each. OK
// keeps the dialog open while a setting is no value of its key and says why.
class PreferencesDialog : public QDialog {
    Q_OBJECT
public:
    PreferencesDialog(const Preferences& preferences, QWidget* parent);

    Preferences preferences() const;

    QPlainTextEdit* IncludeDirs; // one folder a line
    QPlainTextEdit* Defines;     // NAME or NAME=TEXT a line
    QLineEdit* SettingFields[std::size(SettingKeys)];
    QLabel* Problem;

    void accept() override;

private:
    void addFolder();
};

} // namespace quillmar
