#pragma once

#include <QTextDocument>
#include <QToolBar>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace quillmar {

class ScriptView;

// A bar under the view that finds as one types: every match is highlighted,
// Enter goes to the next and Shift+Enter to the previous one, wrapping at
// either end; Escape closes the bar.
class FindBar : public QToolBar {
    Q_OBJECT
public:
    FindBar(ScriptView* view, QWidget* parent);

    // Shows the bar with the view's selection (when it is on one line) as
    // the text to find, ready for typing.
    void open();
    // From the cursor on: the next match, or the previous one.
    bool findNext(bool backward = false);

    // The most matches highlighted at once; a count beyond says so.
    static constexpr int MostHighlighted = 10000;

    QLineEdit* Pattern;
    QCheckBox* MatchCase;
    QCheckBox* WholeWord;
    QLabel* Count;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTextDocument::FindFlags flags() const;
    void highlightAll();
    void close();

    ScriptView* View;
};

} // namespace quillmar
