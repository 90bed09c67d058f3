#pragma once

#include <QPlainTextEdit>

class QMimeData;

namespace quillmar {

// The text view: a plain text editor that can draw line numbers in a margin
// on its left and hands dropped script files to its owner instead of
// inserting their names as text.
class ScriptView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ScriptView(QWidget* parent = nullptr);

    void setLineNumbersShown(bool shown);
    bool lineNumbersShown() const { return LineNumbersShown; }
    // The margin's width in pixels; 0 while the numbers are hidden.
    int lineNumberWidth() const;

    // Puts the cursor on a line and column, both from 1, as far as they reach.
    void moveCursorTo(int line, int column);

signals:
    void fileDropped(const QString& path);
    void paletteChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    friend class LineNumberMargin;
    void paintLineNumbers(QPaintEvent* event);
    void updateMargin();

    QWidget* Margin;
    bool LineNumbersShown = false;
};

// The local file a drop brings when it is one .cob or .bos file (any letter
// case); empty otherwise.
QString droppedScriptFile(const QMimeData* data);

} // namespace quillmar
