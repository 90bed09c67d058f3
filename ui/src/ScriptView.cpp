#include "ScriptView.h"

#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QTextBlock>
#include <QUrl>

namespace quillmar {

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
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        if (!LineNumbersShown) return;
        if (dy)
            Margin->scroll(0, dy);
        else
            Margin->update(0, rect.y(), Margin->width(), rect.height());
    });
}

int ScriptView::lineNumberWidth() const {
    if (!LineNumbersShown) return 0;
    int digits = 1;
    for (int count = std::max(1, blockCount()); count >= 10; count /= 10) ++digits;
    return 6 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * std::max(digits, 3);
}

void ScriptView::setLineNumbersShown(bool shown) {
    LineNumbersShown = shown;
    Margin->setVisible(shown);
    updateMargin();
}

void ScriptView::updateMargin() {
    setViewportMargins(lineNumberWidth(), 0, 0, 0);
    const QRect area = contentsRect();
    Margin->setGeometry(area.left(), area.top(), lineNumberWidth(), area.height());
}

void ScriptView::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    updateMargin();
}

void ScriptView::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) emit paletteChanged();
    if (event->type() == QEvent::FontChange) updateMargin();
}

void ScriptView::paintLineNumbers(QPaintEvent* event) {
    QPainter painter(Margin);
    painter.fillRect(event->rect(), palette().alternateBase());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    QTextBlock block = firstVisibleBlock();
    qreal top = blockBoundingGeometry(block).translated(contentOffset()).top();
    const int height = fontMetrics().height();
    while (block.isValid() && top <= event->rect().bottom()) {
        const qreal bottom = top + blockBoundingRect(block).height();
        if (block.isVisible() && bottom >= event->rect().top())
            painter.drawText(0, static_cast<int>(top), Margin->width() - 3, height, Qt::AlignRight,
                             QString::number(block.blockNumber() + 1));
        block = block.next();
        top = bottom;
    }
}

void ScriptView::moveCursorTo(int line, int column) {
    const QTextBlock block = document()->findBlockByNumber(std::clamp(line, 1, blockCount()) - 1);
    QTextCursor cursor(block);
    cursor.setPosition(block.position() + std::clamp(column - 1, 0, std::max(0, block.length() - 1)));
    setTextCursor(cursor);
    centerCursor();
    setFocus();
}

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
    if (!data || !data->hasUrls()) return false;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) return true;
    return false;
}

// Answers a drag of files itself: true when the editor's own handling,
// which would paste their names, is to stay out of it.
bool answerFileDrag(QDragMoveEvent* event) {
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
