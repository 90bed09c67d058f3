/*
 * Searches the view's document and keeps its highlights in step with the search text. Two paths
 * run side by side: findNext moves the view's cursor to one match, while highlightAll collects
 * every match up to a limit, hands the ranges to the view and writes the count. Typing runs both;
 * the check boxes and edits to the document only renew the highlights. The view's cursor is the
 * only search position, so a search goes on from wherever the user last clicked.
 */
#include "FindBar.h"

#include "ScriptView.h"

#include <QAction>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTextBlock>

namespace quillmar {

FindBar::FindBar(ScriptView* view, QWidget* parent)
    : QToolBar(QStringLiteral("Find"), parent), Pattern(new QLineEdit(this)),
      MatchCase(new QCheckBox(QStringLiteral("Match &case"), this)),
      WholeWord(new QCheckBox(QStringLiteral("&Whole word"), this)), Count(new QLabel(this)), View(view) {
    setObjectName(QStringLiteral("FindBar"));
    setMovable(false);
    setFloatable(false);
    Pattern->setObjectName(QStringLiteral("FindPattern"));
    Pattern->setPlaceholderText(QStringLiteral("Find"));
    Pattern->setClearButtonEnabled(true);
    Pattern->setMaximumWidth(Pattern->fontMetrics().horizontalAdvance(QLatin1Char('M')) * 24);
    // Enter and Escape are caught in eventFilter before the line edit handles them.
    Pattern->installEventFilter(this);
    addWidget(Pattern);
    // The lambda keeps the action's checked flag from arriving as findNext's backward argument.
    QAction* previous = addAction(QStringLiteral("\u25B2"), this, [this] { findNext(true); });
    QAction* next = addAction(QStringLiteral("\u25BC"), this, [this] { findNext(); });
    previous->setToolTip(QStringLiteral("Previous match (Shift+Enter)"));
    next->setToolTip(QStringLiteral("Next match (Enter)"));
    addWidget(MatchCase);
    addWidget(WholeWord);
    addWidget(Count);
    // An empty widget that takes up the spare width and so pushes the close button to the far end.
    QWidget* spring = new QWidget(this);
    spring->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    addWidget(spring);
    addAction(QStringLiteral("\u2715"), this, &FindBar::close)->setToolTip(QStringLiteral("Close (Escape)"));

    // textEdited reports the user's edits but not setText, so open can fill in the pattern without
    // moving the cursor.
    connect(Pattern, &QLineEdit::textEdited, this, [this] {
        // Finding as one types starts from where the match being typed begins.
        QTextCursor cursor = View->textCursor();
        // A search starts behind the selection. With "ab" selected at 10 to 12, typing a "c" would
        // miss the "abc" at 10 unless the cursor first went back to 10.
        cursor.setPosition(cursor.selectionStart());
        View->setTextCursor(cursor);
        if (!Pattern->text().isEmpty()) findNext();
        highlightAll();
    });
    connect(MatchCase, &QCheckBox::toggled, this, &FindBar::highlightAll);
    connect(WholeWord, &QCheckBox::toggled, this, &FindBar::highlightAll);
    // The view's own signal, which follows it to each new document.
    connect(View, &QPlainTextEdit::textChanged, this, [this] {
        if (isVisible()) highlightAll();
    });
    hide();
}

QTextDocument::FindFlags FindBar::flags() const {
    QTextDocument::FindFlags flags;
    if (MatchCase->isChecked()) flags |= QTextDocument::FindCaseSensitively;
    if (WholeWord->isChecked()) flags |= QTextDocument::FindWholeWords;
    return flags;
}

void FindBar::open() {
    const QString selected = View->textCursor().selectedText();
    // selectedText marks line breaks with the paragraph separator. A selection over several lines
    // is passed over and the former pattern stays.
    if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator)) Pattern->setText(selected);
    // Has to come before highlightAll, which searches only while the bar is visible.
    show();
    Pattern->setFocus();
    Pattern->selectAll();
    highlightAll();
}

bool FindBar::findNext(bool backward) {
    const QString text = Pattern->text();
    if (text.isEmpty()) return false;
    QTextDocument* document = View->document();
    const QTextDocument::FindFlags how =
        flags() | (backward ? QTextDocument::FindBackward : QTextDocument::FindFlags());
    QTextCursor match = document->find(text, View->textCursor(), how);
    if (match.isNull()) {
        // On from the other end.
        QTextCursor end(document);
        if (backward) end.movePosition(QTextCursor::End);
        match = document->find(text, end, how);
    }
    if (match.isNull()) return false;
    View->setTextCursor(match);
    View->centerCursor();
    return true;
}

void FindBar::highlightAll() {
    std::vector<std::pair<int, int>> ranges;
    const QString text = Pattern->text();
    QTextDocument* document = View->document();
    bool more = false;
    if (isVisible() && !text.isEmpty())
        for (QTextCursor at = document->find(text, 0, flags()); !at.isNull(); at = document->find(text, at, flags())) {
            // The limit is tested only once a further match is in hand, so exactly 10000 matches
            // show no plus sign.
            if (static_cast<int>(ranges.size()) == MostHighlighted) {
                more = true;
                break;
            }
            // Each range is a start and a length. The next search begins behind this match, so
            // ranges never overlap: "aa" in "aaaa" gives (0, 2) and (2, 2).
            ranges.emplace_back(at.selectionStart(), at.selectionEnd() - at.selectionStart());
        }
    View->setFoundRanges(ranges);
    if (text.isEmpty())
        Count->clear();
    else if (ranges.empty())
        Count->setText(QStringLiteral("No match"));
    else
        Count->setText(QStringLiteral("%1%2 match(es)").arg(ranges.size()).arg(more ? QStringLiteral("+") : QString()));
}

void FindBar::close() {
    hide();
    // The view holds the ranges itself, so they would stay coloured after the bar is gone.
    View->setFoundRanges({});
    View->setFocus();
}

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Pattern && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            findNext(key->modifiers() & Qt::ShiftModifier);
            // True stops the key here, so the line edit never sees it.
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            close();
            return true;
        }
    }
    return QToolBar::eventFilter(watched, event);
}

} // namespace quillmar
