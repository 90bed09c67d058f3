#pragma once

#include <QByteArray>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QTextOption>

#include <memory>
#include <optional>
#include <string>

class QTextDocument;
class QThread;

namespace quillmar {

// The text view holds Unicode; the translator and the saved files speak
// Windows-1252 with CR LF line ends.

// The translator's text as the view shows it.
QString viewTextFromCob(const std::string& cp1252);

// A document for the view, filled away from the window: Qt's text document
// costs microseconds a line to fill, which on a worker thread the window
// spends answering instead. ScriptView::takeDocument puts it in the view;
// one that is never taken is deleted with its last copy.
class ViewDocument {
public:
    // What a new document takes on from the view's own: font, tab stops,
    // margin; and the palette to colour BOS text against, if any.
    struct Style {
        QFont font;
        QTextOption option;
        qreal margin = 4;
        std::optional<QPalette> colours;
    };
    static Style styleOf(const QTextDocument& document);

    // The translator's text in a new document, made on the calling thread
    // and handed over to `owner`'s. With colours it gets a highlighter of its
    // own before the text goes in, so the lines are coloured as they are
    // inserted, on the calling thread too, and the highlighter follows.
    static ViewDocument make(const std::string& cp1252, const Style& style, QThread* owner);

    // The document, now the caller's; nullptr when there is none or it was taken.
    QTextDocument* take();

private:
    struct Held {
        QTextDocument* document = nullptr;
        Held() = default;
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        ~Held();
    };
    std::shared_ptr<Held> Document;
};

// A saved file's bytes: the view's text in Windows-1252 ("?" for characters
// it lacks), every line end as CR LF, and one more CR LF at the end.
QByteArray bosFileBytes(const QString& viewText);

// Writes the bytes through a temporary file in the same folder that then
// replaces the target, so a failed save leaves an existing file as it was.
// On failure returns false and sets `reason`.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString& reason);

} // namespace quillmar
