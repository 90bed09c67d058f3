#include "Outline.h"

#include <QHeaderView>
#include <QPlainTextEdit>
#include <QTimer>
#include <QTreeWidget>

namespace quillmar {

namespace {

struct Token {
    QString text; // a word, or one character of punctuation
    int line, column;
    int depth; // braces open before it
};

bool wordChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

// The words and punctuation of the text, without comments, strings and
// preprocessor lines. A hyphen between letters joins a word (static-var).
std::vector<Token> tokens(const QString& text) {
    std::vector<Token> found;
    const qsizetype size = text.size();
    int line = 1, depth = 0;
    qsizetype lineStart = 0;
    bool lineBlank = true; // nothing but blanks so far on this line
    for (qsizetype at = 0; at < size;) {
        const QChar c = text[at];
        const auto next = [&](qsizetype offset) { return at + offset < size ? text[at + offset] : QChar(); };
        if (c == QLatin1Char('\n')) {
            ++line;
            lineStart = ++at;
            lineBlank = true;
            continue;
        }
        if (c.isSpace()) {
            ++at;
            continue;
        }
        if (c == QLatin1Char('#') && lineBlank) {
            while (at < size && text[at] != QLatin1Char('\n')) ++at;
            continue;
        }
        lineBlank = false;
        if (c == QLatin1Char('/') && next(1) == QLatin1Char('/')) {
            while (at < size && text[at] != QLatin1Char('\n')) ++at;
            continue;
        }
        if (c == QLatin1Char('/') && next(1) == QLatin1Char('*')) {
            at += 2;
            while (at < size && !(text[at] == QLatin1Char('*') && next(1) == QLatin1Char('/'))) {
                if (text[at] == QLatin1Char('\n')) {
                    ++line;
                    lineStart = at + 1;
                }
                ++at;
            }
            at = std::min(size, at + 2);
            continue;
        }
        if (c == QLatin1Char('"')) {
            ++at;
            while (at < size && text[at] != QLatin1Char('"') && text[at] != QLatin1Char('\n')) ++at;
            if (at < size && text[at] == QLatin1Char('"')) ++at;
            continue;
        }
        const int column = static_cast<int>(at - lineStart) + 1;
        if (wordChar(c)) {
            const qsizetype start = at;
            while (at < size &&
                   (wordChar(text[at]) || (text[at] == QLatin1Char('-') && at > start && next(1).isLetter())))
                ++at;
            found.push_back({text.mid(start, at - start), line, column, depth});
            continue;
        }
        if (c == QLatin1Char('}')) depth = std::max(0, depth - 1);
        found.push_back({QString(c), line, column, depth});
        if (c == QLatin1Char('{')) ++depth;
        ++at;
    }
    return found;
}

bool is(const Token& token, const char* word) {
    return token.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

} // namespace

std::vector<OutlineEntry> scanOutline(const QString& text) {
    const std::vector<Token> all = tokens(text);
    std::vector<OutlineEntry> entries;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Token& token = all[i];
        if (token.depth != 0 || !wordChar(token.text[0])) continue;
        const bool pieces = is(token, "piece");
        if (pieces || is(token, "static-var")) {
            // NAME, NAME, ... up to the semicolon.
            for (++i; i < all.size() && all[i].text != QLatin1String(";") && all[i].text != QLatin1String("{"); ++i)
                if (wordChar(all[i].text[0]))
                    entries.push_back({pieces ? OutlineEntry::Kind::Piece : OutlineEntry::Kind::Static,
                                       all[i].text,
                                       {},
                                       all[i].line,
                                       all[i].column});
            continue;
        }
        // NAME ( PARAM, ... ) {
        if (i + 1 >= all.size() || all[i + 1].text != QLatin1String("(")) continue;
        std::size_t close = i + 2;
        QStringList parameters;
        while (close < all.size() && all[close].text != QLatin1String(")") && all[close].depth == 0) {
            if (wordChar(all[close].text[0])) parameters << all[close].text;
            ++close;
        }
        if (close + 1 < all.size() && all[close].text == QLatin1String(")") &&
            all[close + 1].text == QLatin1String("{"))
            entries.push_back({OutlineEntry::Kind::Script, token.text, parameters, token.line, token.column});
        i = close;
    }
    return entries;
}

namespace {

enum Role { LineRole = Qt::UserRole, ColumnRole };

} // namespace

OutlineDock::OutlineDock(QPlainTextEdit* view, QWidget* parent)
    : QDockWidget(QStringLiteral("Outline"), parent), Tree(new QTreeWidget(this)), View(view), Indexer(scanOutline),
      Pause(new QTimer(this)) {
    setObjectName(QStringLiteral("OutlinePanel"));
    Tree->setObjectName(QStringLiteral("Outline"));
    Tree->setHeaderHidden(true);
    Tree->setUniformRowHeights(true);
    setWidget(Tree);
    Pause->setSingleShot(true);
    Pause->setInterval(DebounceMs);
    connect(Pause, &QTimer::timeout, this, &OutlineDock::refresh);
    connect(View->document(), &QTextDocument::contentsChanged, Pause, qOverload<>(&QTimer::start));
    connect(Tree, &QTreeWidget::itemActivated, this, &OutlineDock::rowActivated);
    connect(Tree, &QTreeWidget::itemClicked, this, &OutlineDock::rowActivated);
    // A hidden outline reads nothing; shown, it catches up at once.
    connect(this, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (visible) refresh();
    });
}

void OutlineDock::setIndexer(OutlineIndexer indexer) {
    Indexer = std::move(indexer);
    refresh();
}

void OutlineDock::refresh() {
    Pause->stop();
    if (!isVisible()) return;
    const std::vector<OutlineEntry> entries = Indexer(View->document()->toPlainText());
    // The groups keep their folding across a refresh.
    const QString groupNames[] = {QStringLiteral("Pieces"), QStringLiteral("Statics"), QStringLiteral("Scripts")};
    bool expanded[3] = {true, true, true};
    for (int g = 0; g < Tree->topLevelItemCount() && g < 3; ++g) expanded[g] = Tree->topLevelItem(g)->isExpanded();
    Tree->clear();
    QTreeWidgetItem* groups[3];
    for (int g = 0; g < 3; ++g) {
        groups[g] = new QTreeWidgetItem(Tree, QStringList(groupNames[g]));
        groups[g]->setFlags(Qt::ItemIsEnabled);
    }
    for (const OutlineEntry& entry : entries) {
        const QString shown =
            entry.kind == OutlineEntry::Kind::Script
                ? entry.name + QLatin1Char('(') + entry.parameters.join(QStringLiteral(", ")) + QLatin1Char(')')
                : entry.name;
        auto* row = new QTreeWidgetItem(groups[static_cast<int>(entry.kind)], QStringList(shown));
        row->setData(0, LineRole, entry.line);
        row->setData(0, ColumnRole, entry.column);
        row->setToolTip(0, QStringLiteral("line %1").arg(entry.line));
    }
    for (int g = 0; g < 3; ++g) {
        groups[g]->setText(0, QStringLiteral("%1 (%2)").arg(groupNames[g]).arg(groups[g]->childCount()));
        groups[g]->setExpanded(expanded[g]);
    }
}

void OutlineDock::rowActivated(QTreeWidgetItem* item) {
    const QVariant line = item->data(0, LineRole);
    if (line.isValid()) emit entryActivated(line.toInt(), item->data(0, ColumnRole).toInt());
}

} // namespace quillmar
