#pragma once

#include <QDockWidget>
#include <QString>

#include <functional>
#include <vector>

class QPlainTextEdit;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace quillmar {

// One declaration of a source: a piece, a static variable or a script with
// its parameters, at a line and column from 1.
struct OutlineEntry {
    enum class Kind { Piece, Static, Script };
    Kind kind;
    QString name;
    QStringList parameters; // a script's
    int line = 0, column = 0;

    friend bool operator==(const OutlineEntry&, const OutlineEntry&) = default;
};

// Finds the declarations of a source text; the dock takes any such index.
using OutlineIndexer = std::function<std::vector<OutlineEntry>(const QString& text)>;

// The declarations at the top level of BOS text: `piece` and `static-var`
// lists and script headings NAME(PARAMS) followed by a body. Comments,
// strings and preprocessor lines are passed over.
std::vector<OutlineEntry> scanOutline(const QString& text);

// A dock with the pieces, statics and scripts of the text in a view, in
// three groups. It follows the view's edits after a short pause; activating
// a row puts the view's cursor on its declaration.
class OutlineDock : public QDockWidget {
    Q_OBJECT
public:
    OutlineDock(QPlainTextEdit* view, QWidget* parent);

    void setIndexer(OutlineIndexer indexer);
    // Reads the view's text again now, without the pause.
    void refresh();

    // How long the outline waits after an edit before it reads the text.
    static constexpr int DebounceMs = 300;

    QTreeWidget* Tree;

signals:
    void entryActivated(int line, int column);

private:
    void rowActivated(QTreeWidgetItem* item);

    QPlainTextEdit* View;
    OutlineIndexer Indexer;
    QTimer* Pause;
};

} // namespace quillmar
