/*
 * A plain text editor with a left margin for line numbers and error or warning marks, highlighted
 * search hits, indenting keys and dropping of script files. Marks are kept as messages beside text
 * cursors, and since Qt moves the cursors with every edit, the margin, the underlines and the
 * tooltips stay on the right text. Any change to marks, font, size or line count ends in
 * updateMargin(), which reserves the space and places the margin. Marks and found ranges belong to
 * one document, so takeDocument() clears them before it swaps documents.
 */
#include "ScriptView.h"

#include <QFileInfo>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QTextBlock>
#include <QThreadPool>
#include <QToolTip>
#include <QUrl>

#include <algorithm>

namespace quillmar {

// A thin child widget that passes its painting on to the view, because the geometry of the text
// blocks is reachable only from within the editor class.
class LineNumberMargin : public QWidget {
public:
    explicit LineNumberMargin(ScriptView* view) : QWidget(view), View(view) {}
    QSize sizeHint() const override { return {View->lineNumberWidth(), 0}; }

protected:
    void paintEvent(QPaintEvent* event) override { View->paintLineNumbers(event); }

private:
    ScriptView* View;
};

ScriptView::ScriptView(QWidget* parent) : QPlainTextEdit(parent), Margin(new LineNumberMargin(this)) {
    Margin->hide();
    connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { updateMargin(); });
    // The editor reports here what it repaints: a non-zero `dy` means the text was scrolled, so
    // the margin's pixels are shifted by the same amount, and otherwise only the rows touched are
    // repainted. Without this the numbers would drift from their lines.
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        if (marginWidth() == 0) return;
        if (dy)
            Margin->scroll(0, dy);
        else
            Margin->update(0, rect.y(), Margin->width(), rect.height());
    });
}

// The column for marks is as wide as a line is high, and takes no space while there are no marks.
int ScriptView::markWidth() const { return Marks.empty() ? 0 : fontMetrics().height(); }

int ScriptView::marginWidth() const { return markWidth() + lineNumberWidth(); }

// Room is kept for at least three digits, so the text does not jump sideways while a short file
// grows. With 1234 lines the loop divides to 123, 12 and 1, giving four digits; 1 to 999 lines all
// get three. The six extra pixels are padding, three of them on the right when painting.
int ScriptView::lineNumberWidth() const {
    if (!LineNumbersShown) return 0;
    int digits = 1;
    for (int count = std::max(1, blockCount()); count >= 10; count /= 10) ++digits;
    return 6 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * std::max(digits, 3);
}

void ScriptView::setLineNumbersShown(bool shown) {
    LineNumbersShown = shown;
    updateMargin();
}

// The viewport margin only reserves the space; the margin widget is in no layout, so it must be
// placed over that space by hand. Both use marginWidth(), and must, or numbers and text would
// overlap.
void ScriptView::updateMargin() {
    setViewportMargins(marginWidth(), 0, 0, 0);
    const QRect area = contentsRect();
    Margin->setGeometry(area.left(), area.top(), marginWidth(), area.height());
    Margin->setVisible(marginWidth() > 0);
    Margin->update();
}

void ScriptView::resizeEvent(QResizeEvent* event) {
    // The base class goes first so that the editor has settled its own layout before the margin is
    // placed.
    QPlainTextEdit::resizeEvent(event);
    updateMargin();
}

void ScriptView::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) emit paletteChanged();
    // Both margin columns are measured with the font, so a new font needs new widths.
    if (event->type() == QEvent::FontChange) updateMargin();
}

void ScriptView::paintLineNumbers(QPaintEvent* event) {
    QPainter painter(Margin);
    painter.fillRect(event->rect(), palette().alternateBase());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    // Each marked line, the worst mark first: an error's red over a warning's.
    std::vector<std::pair<int, bool>> marked; // line, error
    // Lines are taken from the cursors and not from the marks' own line numbers, which are those
    // at the time the marks were set and go stale when lines are inserted above.
    const std::vector<int> lines = markedLines();
    for (std::size_t i = 0; i < Marks.size(); ++i) marked.emplace_back(lines[i], Marks[i].error);
    std::sort(marked.begin(), marked.end(),
              [](const auto& a, const auto& b) { return a.first != b.first ? a.first < b.first : a.second; });
    QTextBlock block = firstVisibleBlock();
    // Moves the block's position from document to viewport coordinates. They serve for the margin
    // too, as the viewport margin has no top part and both start at the same height.
    qreal top = blockBoundingGeometry(block).translated(contentOffset()).top();
    const int height = fontMetrics().height();
    const int marks = markWidth();
    // Walks down from the first visible block and stops below the area to repaint, so the cost
    // depends on the lines on screen and not on the length of the text. A wrapped line is one
    // block and gets its number once, at its first row.
    while (block.isValid() && top <= event->rect().bottom()) {
        const qreal bottom = top + blockBoundingRect(block).height();
        const int line = block.blockNumber() + 1;
        if (block.isVisible() && bottom >= event->rect().top()) {
            if (LineNumbersShown)
                painter.drawText(marks, static_cast<int>(top), Margin->width() - marks - 3, height, Qt::AlignRight,
                                 QString::number(line));
            // Only the line is compared, so the flag in the searched value plays no part.
            const auto mark = std::lower_bound(marked.begin(), marked.end(), std::pair<int, bool>(line, true),
                                               [](const auto& a, const auto& b) { return a.first < b.first; });
            if (mark != marked.end() && mark->first == line) {
                painter.save();
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setPen(Qt::NoPen);
                painter.setBrush(mark->second ? QColor(220, 40, 40) : QColor(230, 160, 0));
                // The dot takes three fifths of the column and is centred: with a height of 20 it
                // is 12 wide, with 4 free on each side.
                const int side = marks * 3 / 5;
                painter.drawEllipse(QRect((marks - side) / 2, static_cast<int>(top) + (height - side) / 2, side, side));
                painter.restore();
            }
        }
        block = block.next();
        top = bottom;
    }
}

// Takes ownership of `document`, which must not be the one already shown and needs a
// QPlainTextDocumentLayout, as QPlainTextEdit requires. Marks and found ranges go first because
// their cursors point into the old document.
void ScriptView::takeDocument(QTextDocument* document) {
    setMarks({});
    setFoundRanges({});
    // Guarded: the editor deletes a document of its own making itself.
    const QPointer<QTextDocument> previous = this->document();
    // The parent set here is also how the next call recognises a document that this view owns and
    // has to free.
    document->setParent(this);
    setDocument(document);
    if (previous && previous->parent() == this) {
        // A long text's blocks and layouts take a good part of a second to
        // free; the window need not wait for that. Nothing refers to the old
        // document now, so it may go on any thread.
        QTextDocument* const old = previous;
        // The order matters: Qt does not move an object that has a parent, and the thread that
        // gives an object away must be the one it lives in. With no thread of its own, the
        // document can then be deleted by a pool thread.
        old->setParent(nullptr);
        old->moveToThread(nullptr);
        QThreadPool::globalInstance()->start([old] { delete old; });
    }
    // The new text may have another number of lines. The margin is put right before the signal, so
    // that listeners find the view complete.
    updateMargin();
    emit documentReplaced();
}

// Replaces all marks. MarkSelections gets exactly one entry for each mark, in the same order, and
// markMessageAt() and paintLineNumbers() rely on the shared index. Lines count from 1 and are
// clamped to the text, so a mark past the end lands on the last line; a column of 0 or less marks
// the line from its first non-blank character.
void ScriptView::setMarks(std::vector<TextMark> marks) {
    Marks = std::move(marks);
    MarkSelections.clear();
    for (const TextMark& mark : Marks) {
        const QTextBlock block = document()->findBlockByNumber(std::clamp(mark.line, 1, blockCount()) - 1);
        QTextCursor cursor(block);
        const QString text = block.text();
        int from = 0, to = static_cast<int>(text.size());
        if (mark.column > 0) {
            // The word at the column, or the one character there.
            from = std::clamp(mark.column - 1, 0, std::max(0, to - 1));
            // In "  foo_1 = 2;" column 3 gives from = 2, the loop stops at 7, and the word foo_1
            // is underlined. Column 8 is a blank, so end stays at 7 and from + 1 widens the range
            // to that one character. On an empty line the range stays empty, and only the band and
            // the margin dot show the mark.
            int end = from;
            while (end < to && (text[end].isLetterOrNumber() || text[end] == QLatin1Char('_'))) ++end;
            to = std::min(to, std::max(end, from + 1));
        } else {
            while (from < to && text[from].isSpace()) ++from;
        }
        cursor.setPosition(block.position() + from);
        cursor.setPosition(block.position() + std::max(from, to), QTextCursor::KeepAnchor);
        QTextEdit::ExtraSelection selection;
        selection.cursor = cursor;
        selection.format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
        selection.format.setUnderlineColor(mark.error ? QColor(220, 40, 40) : QColor(230, 160, 0));
        selection.format.setToolTip(mark.message);
        MarkSelections.push_back(selection);
    }
    // A faint band over each marked line, so that a mark under one
    // character is seen at a glance; it carries no message of its own.
    LineBands.clear();
    // The band's cursor selects nothing; the full-width property is what makes the background
    // cover the line.
    for (const TextMark& mark : Marks) {
        QTextEdit::ExtraSelection band;
        band.cursor = QTextCursor(document()->findBlockByNumber(std::clamp(mark.line, 1, blockCount()) - 1));
        band.format.setProperty(QTextFormat::FullWidthSelection, true);
        band.format.setBackground(mark.error ? QColor(220, 40, 40, 28) : QColor(230, 160, 0, 28));
        LineBands.push_back(band);
    }
    updateSelections();
    updateMargin();
}

// The present line of each mark, counted from 1 and in the order of Marks.
std::vector<int> ScriptView::markedLines() const {
    std::vector<int> lines;
    for (const QTextEdit::ExtraSelection& selection : MarkSelections)
        lines.push_back(selection.cursor.block().blockNumber() + 1);
    return lines;
}

// A mark whose range covers the position wins at once. Failing that, the first mark on the same
// line answers, so that pointing anywhere in a marked line gives a message; without one the result
// is empty.
QString ScriptView::markMessageAt(int position) const {
    const QTextBlock block = document()->findBlock(position);
    QString onLine;
    for (std::size_t i = 0; i < Marks.size(); ++i) {
        const QTextCursor& cursor = MarkSelections[static_cast<qsizetype>(i)].cursor;
        if (position >= cursor.selectionStart() && position < cursor.selectionEnd()) return Marks[i].message;
        if (onLine.isEmpty() && cursor.block() == block) onLine = Marks[i].message;
    }
    return onLine;
}

// Each pair is a character position in the document and a length, and must lie within the present
// text. The former ranges are replaced, and an empty list removes the highlighting.
void ScriptView::setFoundRanges(const std::vector<std::pair<int, int>>& ranges) {
    Found.clear();
    QTextCharFormat format;
    format.setBackground(QColor(255, 220, 0, 110));
    for (const auto& [position, length] : ranges) {
        QTextEdit::ExtraSelection selection;
        selection.cursor = QTextCursor(document());
        selection.cursor.setPosition(position);
        selection.cursor.setPosition(position + length, QTextCursor::KeepAnchor);
        selection.format = format;
        Found.push_back(selection);
    }
    updateSelections();
}

// setExtraSelections() replaces the whole set, so the three lists are always handed over together;
// setting one alone would wipe out the others.
void ScriptView::updateSelections() { setExtraSelections(LineBands + Found + MarkSelections); }

bool ScriptView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip && !Marks.empty()) {
        auto* help = static_cast<QHelpEvent*>(event);
        // The event's pos() is relative to the viewport, as cursorForPosition() expects, while the
        // tooltip needs the position on the screen.
        const QString message = markMessageAt(cursorForPosition(help->pos()).position());
        if (message.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), message, viewport());
        return true;
    }
    return QPlainTextEdit::viewportEvent(event);
}

void ScriptView::keyPressEvent(QKeyEvent* event) {
    // Shift and the keypad flag are let through, so Enter on the number pad and Shift+Enter also
    // break the line with its indent. With Ctrl or Alt held the key goes to the base class.
    const bool plain = !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
    if (!isReadOnly() && plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // The new line starts with the blanks the line it breaks starts with.
        QTextCursor cursor = textCursor();
        const QString text = cursor.block().text();
        qsizetype blanks = 0;
        // Blanks are counted only up to the cursor: breaking a line that starts with two tabs
        // right after the first copies one tab, and breaking it at its start copies none.
        // Otherwise the new line would gain blanks that the rest of the line still carries.
        while (blanks < text.size() && blanks < cursor.positionInBlock() &&
               (text[blanks] == QLatin1Char(' ') || text[blanks] == QLatin1Char('\t')))
            ++blanks;
        // One edit block makes the line break and the indent a single undo step.
        cursor.beginEditBlock();
        cursor.insertBlock();
        cursor.insertText(text.left(blanks));
        cursor.endEditBlock();
        setTextCursor(cursor);
        return;
    }
    const bool tab = event->key() == Qt::Key_Tab && event->modifiers() == Qt::NoModifier;
    // Shift+Tab arrives as a key of its own, so the modifiers are not tested. It takes the indent
    // off even without a selection, unlike Tab.
    const bool backtab = event->key() == Qt::Key_Backtab;
    // Tab over a selection of more than one line indents those lines; within
    // one line it is typed as ever.
    const bool lines = textCursor().selectedText().contains(QChar::ParagraphSeparator);
    if (!isReadOnly() && (tab || backtab) && (backtab || lines)) {
        indentLines(backtab);
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// Shifts each line touched by the selection, or the cursor's line if there is none, by one step.
// Despite its name, `inward` removes indent: one tab, or else up to four leading spaces. All
// changes form one undo step.
void ScriptView::indentLines(bool inward) {
    QTextCursor cursor = textCursor();
    const QTextBlock first = document()->findBlock(cursor.selectionStart());
    QTextBlock last = document()->findBlock(cursor.selectionEnd());
    // A selection that ends at a line's start leaves that line alone.
    if (cursor.hasSelection() && last != first && cursor.selectionEnd() == last.position()) last = last.previous();
    cursor.beginEditBlock();
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        QTextCursor at(block);
        if (!inward) {
            at.insertText(QStringLiteral("\t"));
        } else if (block.text().startsWith(QLatin1Char('\t'))) {
            at.deleteChar();
        } else {
            // Up to a tab's width of spaces.
            int spaces = 0;
            while (spaces < 4 && spaces < block.text().size() && block.text()[spaces] == QLatin1Char(' ')) ++spaces;
            // The cursor stays at the line's start while each deletion pulls the next character up
            // to it, so the count had to be taken beforehand. A line with two spaces loses two,
            // and one without leading blanks is left as it is.
            for (int i = 0; i < spaces; ++i) at.deleteChar();
        }
        if (block == last) break;
    }
    cursor.endEditBlock();
    // The whole lines stay selected, so that Tab can be pressed again.
    QTextCursor lines(document());
    lines.setPosition(first.position());
    // A block's length includes its separator, so one is taken off to end the selection on the
    // last line and not at the start of the next.
    lines.setPosition(last.position() + last.length() - 1, QTextCursor::KeepAnchor);
    setTextCursor(lines);
}

// Line and column count from 1 and are clamped, so a place outside the text goes to the nearest
// one within. In the line "abc" the block length is 4, so column 99 becomes offset 3, just after
// the c.
void ScriptView::moveCursorTo(int line, int column) {
    const QTextBlock block = document()->findBlockByNumber(std::clamp(line, 1, blockCount()) - 1);
    QTextCursor cursor(block);
    cursor.setPosition(block.position() + std::clamp(column - 1, 0, std::max(0, block.length() - 1)));
    setTextCursor(cursor);
    centerCursor();
    setFocus();
}

// Gives the path only for exactly one local file ending in .cob or .bos in any case, such as
// "unit.COB". Everything else gives an empty string; whether the file exists is not looked at.
QString droppedScriptFile(const QMimeData* data) {
    if (!data || !data->hasUrls() || data->urls().size() != 1) return {};
    const QUrl url = data->urls().constFirst();
    if (!url.isLocalFile()) return {};
    const QString path = url.toLocalFile();
    const QString suffix = QFileInfo(path).suffix();
    const bool script = suffix.compare(QLatin1String("cob"), Qt::CaseInsensitive) == 0 ||
                        suffix.compare(QLatin1String("bos"), Qt::CaseInsensitive) == 0;
    return script ? path : QString();
}

namespace {

// Files of other kinds are neither opened nor pasted in as their names.
bool bringsFiles(const QMimeData* data) {
    // One local file among the URLs is enough. Web links alone do not count, so the editor handles
    // them in its usual way.
    if (!data || !data->hasUrls()) return false;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) return true;
    return false;
}

// Answers a drag of files itself: true when the editor's own handling,
// which would paste their names, is to stay out of it.
bool answerFileDrag(QDragMoveEvent* event) {
    // Two script files at once fail this test but are still files, so they are refused below
    // rather than pasted as text. The enter event derives from the move event, which lets both
    // handlers share this function.
    if (!droppedScriptFile(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
        return true;
    }
    if (!bringsFiles(event->mimeData())) return false;
    event->ignore();
    return true;
}

} // namespace

void ScriptView::dragEnterEvent(QDragEnterEvent* event) {
    if (!answerFileDrag(event)) QPlainTextEdit::dragEnterEvent(event);
}

void ScriptView::dragMoveEvent(QDragMoveEvent* event) {
    if (!answerFileDrag(event)) QPlainTextEdit::dragMoveEvent(event);
}

// Follows the same three cases as the drag: a single script file is announced by signal and left
// to the receiver to open, other files are refused, and anything else, such as dragged text, goes
// to the editor.
void ScriptView::dropEvent(QDropEvent* event) {
    const QString path = droppedScriptFile(event->mimeData());
    if (path.isEmpty()) {
        if (bringsFiles(event->mimeData()))
            event->ignore();
        else
            QPlainTextEdit::dropEvent(event);
        return;
    }
    event->acceptProposedAction();
    emit fileDropped(path);
}

} // namespace quillmar
