/*
 * Lists the declarations of the view's text in a tree and reports the place of a chosen row. An
 * edit restarts the Pause timer; when it runs out, refresh sends a copy of the text to a worker
 * thread, and the finished signal brings the entries back to showEntries on the widget's own
 * thread. Reading and ReadAgain allow one run at a time and are touched only on that thread, so
 * they need no lock. Rows carry file, line and column as item data, which rowActivated passes on
 * through entryActivated.
 */
#include "Outline.h"

#include "quillmar/SourceIndex.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPlainTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QtConcurrent/QtConcurrentRun>

namespace quillmar {

std::vector<OutlineEntry> outlineOf(const SourceIndex& index, const std::string& mainFile) {
    std::vector<OutlineEntry> entries;
    const auto entry = [&](OutlineEntry::Kind kind, const IndexedName& declared) -> OutlineEntry& {
        // An empty file stands for the main file; rows and tooltips then leave the name out.
        const QString file = declared.place.file == mainFile ? QString() : QString::fromStdString(declared.place.file);
        return entries.emplace_back(OutlineEntry{
            kind, QString::fromStdString(declared.name), {}, declared.place.line, declared.place.column, file});
    };
    for (const IndexedName& piece : index.pieces) entry(OutlineEntry::Kind::Piece, piece);
    for (const IndexedName& name : index.statics) entry(OutlineEntry::Kind::Static, name);
    for (const IndexedScript& script : index.scripts) {
        // The reference points into the vector and holds only until the next entry is added, so
        // the parameters are filled in straight away.
        OutlineEntry& added = entry(OutlineEntry::Kind::Script, script.name);
        for (const IndexedName& parameter : script.parameters)
            added.parameters << QString::fromStdString(parameter.name);
    }
    return entries;
}

namespace {

enum Role { FileRole = Qt::UserRole, LineRole, ColumnRole };

} // namespace

OutlineDock::OutlineDock(QPlainTextEdit* view, OutlineIndexerSource indexers, QWidget* parent)
    : QDockWidget(QStringLiteral("Outline"), parent), Tree(new QTreeWidget(this)), View(view),
      Indexers(std::move(indexers)), Pause(new QTimer(this)) {
    setObjectName(QStringLiteral("OutlinePanel"));
    Tree->setObjectName(QStringLiteral("Outline"));
    Tree->setHeaderHidden(true);
    Tree->setUniformRowHeights(true);
    setWidget(Tree);
    Pause->setSingleShot(true);
    Pause->setInterval(DebounceMs);
    connect(Pause, &QTimer::timeout, this, &OutlineDock::refresh);
    // The view's own signal, which follows it to each new document.
    connect(View, &QPlainTextEdit::textChanged, Pause, qOverload<>(&QTimer::start));
    connect(Tree, &QTreeWidget::itemActivated, this, &OutlineDock::rowActivated);
    connect(Tree, &QTreeWidget::itemClicked, this, &OutlineDock::rowActivated);
    // A hidden outline reads nothing; shown, it catches up at once.
    connect(this, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (visible) refresh();
    });
}

void OutlineDock::refresh() {
    // A direct call, such as on becoming visible, also covers a pending edit, so the timer need
    // not fire again.
    Pause->stop();
    if (!isVisible()) return;
    if (Reading) {
        // However many requests arrive during a run, they add up to one more run, which reads the
        // text as it is then.
        ReadAgain = true;
        return;
    }
    Reading = true;
    auto* watcher = new QFutureWatcher<std::vector<OutlineEntry>>(this);
    // Connected before setFuture, so that even a run that ends at once is noticed.
    connect(watcher, &QFutureWatcher<std::vector<OutlineEntry>>::finished, this, [this, watcher] {
        // The watcher is still sending its signal here, so it may only be deleted later.
        watcher->deleteLater();
        // Must be cleared before refresh is called below, or that call would merely set ReadAgain
        // once more.
        Reading = false;
        showEntries(watcher->result());
        if (ReadAgain) {
            ReadAgain = false;
            refresh();
        }
    });
    // The indexer is fetched and the text copied here, on the calling thread; the worker never
    // touches the document.
    watcher->setFuture(QtConcurrent::run(Indexers(), View->document()->toPlainText()));
}

void OutlineDock::showEntries(const std::vector<OutlineEntry>& entries) {
    // The groups keep their folding across a refresh.
    const QString groupNames[] = {QStringLiteral("Pieces"), QStringLiteral("Statics"), QStringLiteral("Scripts")};
    bool expanded[3] = {true, true, true};
    // Read before the tree is cleared, as the old groups go with it. On the first filling there
    // are none, and all three start unfolded.
    for (int g = 0; g < Tree->topLevelItemCount() && g < 3; ++g) expanded[g] = Tree->topLevelItem(g)->isExpanded();
    Tree->clear();
    QTreeWidgetItem* groups[3];
    for (int g = 0; g < 3; ++g) {
        groups[g] = new QTreeWidgetItem(Tree, QStringList(groupNames[g]));
        // Enabled but not selectable: a group can be folded, yet never becomes the selected row.
        groups[g]->setFlags(Qt::ItemIsEnabled);
    }
    for (const OutlineEntry& entry : entries) {
        QString shown = entry.name;
        if (entry.kind == OutlineEntry::Kind::Script)
            shown += QLatin1Char('(') + entry.parameters.join(QStringLiteral(", ")) + QLatin1Char(')');
        if (!entry.file.isEmpty()) shown += QStringLiteral("  [%1]").arg(QFileInfo(entry.file).fileName());
        // The kind's number picks the group, so the order of OutlineEntry::Kind has to match
        // groupNames.
        auto* row = new QTreeWidgetItem(groups[static_cast<int>(entry.kind)], QStringList(shown));
        row->setData(0, FileRole, entry.file);
        row->setData(0, LineRole, entry.line);
        row->setData(0, ColumnRole, entry.column);
        row->setToolTip(0,
                        (entry.file.isEmpty() ? QString() : QDir::toNativeSeparators(entry.file) + QLatin1Char(':')) +
                            QStringLiteral("line %1").arg(entry.line));
    }
    for (int g = 0; g < 3; ++g) {
        // The counts are known only now that all rows are in place, giving for example "Scripts
        // (4)".
        groups[g]->setText(0, QStringLiteral("%1 (%2)").arg(groupNames[g]).arg(groups[g]->childCount()));
        groups[g]->setExpanded(expanded[g]);
    }
}

void OutlineDock::rowActivated(QTreeWidgetItem* item) {
    const QVariant line = item->data(0, LineRole);
    // Group rows carry no line, so clicking one emits nothing.
    if (line.isValid())
        emit entryActivated(item->data(0, FileRole).toString(), line.toInt(), item->data(0, ColumnRole).toInt());
}

} // namespace quillmar
