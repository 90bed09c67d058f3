#pragma once

#include <QPlainTextEdit>

#include <vector>

class QMimeData;

namespace quillmar {

// A compiler's or decompiler's message at a place in the text: marked in
// the margin and underlined with a wave, the message as its tooltip.
struct TextMark {
    int line = 0, column = 0; // from 1; column 0 marks the whole line
    bool error = true;
    QString message;
};

// The text view: a plain text editor that can draw line numbers and marks
// in a margin on its left, keeps the indent on Enter, indents a selection
// with Tab and Shift+Tab, and hands dropped script files to its owner
// instead of inserting their names as text.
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

    // Shows `document`, which the view then owns, in place of the one it
    // had, which it deletes; marks and found matches go with the old one.
    void takeDocument(QTextDocument* document);

    // The marks shown; each keeps to its text as edits move it.
    void setMarks(std::vector<TextMark> marks);
    const std::vector<TextMark>& marks() const { return Marks; }
    // The line (from 1) each mark is on now.
    std::vector<int> markedLines() const;
    // The message of a mark on the character at `position`, else of a mark
    // on its line; empty when there is none.
    QString markMessageAt(int position) const;

    // Every match of a search, shown highlighted beside the selection.
    void setFoundRanges(const std::vector<std::pair<int, int>>& ranges); // position, length
    int foundCount() const { return static_cast<int>(Found.size()); }

signals:
    void fileDropped(const QString& path);
    // After takeDocument: what watches document() watches the new one now.
    void documentReplaced();
    void paletteChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    friend class LineNumberMargin;
    void paintLineNumbers(QPaintEvent* event);
    void updateMargin();
    int marginWidth() const;
    int markWidth() const;
    void updateSelections();
    // Tab and Shift+Tab over a selection of whole lines.
    void indentLines(bool inward);

    QWidget* Margin;
    bool LineNumbersShown = false;
    std::vector<TextMark> Marks;
    QList<QTextEdit::ExtraSelection> MarkSelections, LineBands, Found;
};

// The local file a drop brings when it is one .cob or .bos file (any letter
// case); empty otherwise.
QString droppedScriptFile(const QMimeData* data);

} // namespace quillmar
