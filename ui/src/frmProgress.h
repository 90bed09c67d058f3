#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

namespace quillmar {

// A small progress window with a status line. The main window owns it; the
// program defines it but never shows it or writes to it.
class frmProgress : public QWidget {
    Q_OBJECT
public:
    // The load handler: the owner keeps the window in front of itself and
    // minimises and hides it along with itself.
    explicit frmProgress(QWidget* owner);

    QLabel* Status;
    QProgressBar* Progress;
};

} // namespace quillmar
