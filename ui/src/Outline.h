#pragma once

#include <QDockWidget>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

class QPlainTextEdit;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace quillmar {

struct SourceIndex;

// One declaration of a source: a piece, a static variable or a script with
// its parameters, at a line and column from 1, in the text itself or in a
// header it includes.
struct OutlineEntry {
    enum class Kind { Piece, Static, Script };
    Kind kind;
    QString name;
    QStringList parameters; // a script's
    int line = 0, column = 0;
    QString file; // the header's path; empty for the text itself

    friend bool operator==(const OutlineEntry&, const OutlineEntry&) = default;
};

// The declarations of an index of the source named `mainFile`.
std::vector<OutlineEntry> outlineOf(const SourceIndex& index, const std::string& mainFile);

// Finds the declarations of a source text; run on a worker thread, so it
// holds all it needs (the source's name, the compiler's options) itself.
using OutlineIndexer = std::function<std::vector<OutlineEntry>(const QString& text)>;
// Gives an indexer for the view's text as it stands, on the window's thread.
using OutlineIndexerSource = std::function<OutlineIndexer()>;

// A dock with the pieces, statics and scripts of the text in a view, in
// three groups. It follows the view's edits after a short pause, reading
// the text on a worker thread; activating a row asks for its declaration.
class OutlineDock : public QDockWidget {
    Q_OBJECT
public:
    OutlineDock(QPlainTextEdit* view, OutlineIndexerSource indexers, QWidget* parent);

    // Reads the view's text again now, without the pause.
    void refresh();
    // While the worker reads, the rows are those of the text before.
    bool isReading() const { return Reading; }

    // How long the outline waits after an edit before it reads the text.
    static constexpr int DebounceMs = 300;

    QTreeWidget* Tree;

signals:
    // `file` is empty for the view's own text.
    void entryActivated(const QString& file, int line, int column);

private:
    void showEntries(const std::vector<OutlineEntry>& entries);
    void rowActivated(QTreeWidgetItem* item);

    QPlainTextEdit* View;
    OutlineIndexerSource Indexers;
    QTimer* Pause;
    bool Reading = false;
    bool ReadAgain = false; // an edit came while the worker read
};

} // namespace quillmar
