#pragma once

#include <QPalette>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

#include <vector>

namespace quillmar {

// Colours BOS text: the language's reserved words, numbers, bracket constants, comments and
// preprocessor lines. The colours are chosen against the palette's base
// colour, so they stay readable on a dark theme too.
class BosHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    // Colours `document`; `owner` deletes it (in the window, the document
    // itself, so that each of the view's documents keeps its own colours).
    BosHighlighter(QTextDocument* document, const QPalette& palette, QObject* owner);

    // Picks the colours again, for a new palette, and colours the text anew.
    void setPalette(const QPalette& palette);

    enum class Kind { Keyword, Number, Constant, Comment, Preprocessor };
    QTextCharFormat format(Kind kind) const { return Formats[static_cast<int>(kind)]; }

protected:
    void highlightBlock(const QString& text) override;

private:
    struct Rule {
        QRegularExpression pattern;
        Kind kind;
    };
    std::vector<Rule> Rules;
    QTextCharFormat Formats[5];
};

} // namespace quillmar
