#include "BosHighlighter.h"

#include "quillmar/Language.h"

#include <QStringList>

namespace quillmar {
namespace {

// Qt gives -1 as the state before the first line; the code tests only for InComment, so that
// counts as plain.
enum BlockState { Plain = 0, InComment = 1 };

} // namespace

BosHighlighter::BosHighlighter(QTextDocument* document, const QPalette& palette, QObject* owner)
    : QSyntaxHighlighter(owner) {
    setDocument(document);
    // The language's reserved words, as the compiler's lexer knows them;
    // hyphenated ones are single words.
    QStringList words;
    // The order of the words does not matter: where a short one matches just the start of a
    // hyphenated one, the lookahead below fails and the next alternative is tried.
    for (const language::Word& word : language::ReservedWords)
        words << QRegularExpression::escape(
            QString::fromLatin1(word.spelling.data(), static_cast<qsizetype>(word.spelling.size())));
    const auto rule = [this](const QString& pattern, Kind kind, QRegularExpression::PatternOptions options = {}) {
        Rules.push_back({QRegularExpression(pattern, options), kind});
    };
    // A hyphen joins a keyword, so "a-x-axis" is no keyword and "x-axis" is one.
    rule(QStringLiteral("(?<![\\w-])(?:%1)(?![\\w-])").arg(words.join(QLatin1Char('|'))), Kind::Keyword,
         QRegularExpression::CaseInsensitiveOption);
    // Digits that touch a letter, underscore or dot are left alone: 12 matches, x12 and 12.5 do
    // not.
    rule(QStringLiteral("(?<![\\w.])\\d+(?![\\w.])"), Kind::Number);
    // Comes after the number rule, so in [ 3 ] the whole bracket takes this colour, the 3
    // included.
    rule(QStringLiteral("\\[\\s*-?(?:\\d+\\.?\\d*|\\.\\d+)\\s*\\]|<\\s*-?(?:\\d+\\.?\\d*|\\.\\d+)\\s*>"),
         Kind::Constant);
    setPalette(palette);
}

void BosHighlighter::setPalette(const QPalette& palette) {
    const bool dark = palette.color(QPalette::Base).lightness() < 128;
    // One hue per kind; the lightness keeps its distance from the base colour.
    const auto colour = [dark](int hue, int saturation) { return QColor::fromHsl(hue, saturation, dark ? 170 : 85); };
    Formats[static_cast<int>(Kind::Keyword)].setForeground(colour(220, 200));
    Formats[static_cast<int>(Kind::Keyword)].setFontWeight(QFont::Bold);
    Formats[static_cast<int>(Kind::Number)].setForeground(colour(30, 200));
    Formats[static_cast<int>(Kind::Constant)].setForeground(colour(300, 150));
    Formats[static_cast<int>(Kind::Comment)].setForeground(colour(120, 90));
    Formats[static_cast<int>(Kind::Comment)].setFontItalic(true);
    Formats[static_cast<int>(Kind::Preprocessor)].setForeground(colour(0, 160));
    rehighlight();
}

void BosHighlighter::highlightBlock(const QString& text) {
    setCurrentBlockState(Plain);
    const QString trimmed = text.trimmed();
    if (previousBlockState() != InComment && trimmed.startsWith(QLatin1Char('#'))) {
        setFormat(0, static_cast<int>(text.size()), format(Kind::Preprocessor));
        return;
    }
    for (const Rule& rule : Rules)
        for (auto it = rule.pattern.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            setFormat(static_cast<int>(match.capturedStart()), static_cast<int>(match.capturedLength()),
                      format(rule.kind));
        }
    // Comments last, over whatever they hold; a /* */ comment may span lines.
    qsizetype from = 0;
    qsizetype open = previousBlockState() == InComment ? 0 : -1; // where an unclosed /* starts
    while (true) {
        if (open < 0) {
            const qsizetype line = text.indexOf(QLatin1String("//"), from);
            const qsizetype block = text.indexOf(QLatin1String("/*"), from);
            if (line >= 0 && (block < 0 || line < block)) {
                setFormat(static_cast<int>(line), static_cast<int>(text.size() - line), format(Kind::Comment));
                return;
            }
            if (block < 0) return;
            open = block;
            from = block + 2;
        }
        const qsizetype end = text.indexOf(QLatin1String("*/"), from);
        if (end < 0) {
            setFormat(static_cast<int>(open), static_cast<int>(text.size() - open), format(Kind::Comment));
            setCurrentBlockState(InComment);
            return;
        }
        setFormat(static_cast<int>(open), static_cast<int>(end + 2 - open), format(Kind::Comment));
        from = end + 2;
        open = -1;
    }
}

} // namespace quillmar
