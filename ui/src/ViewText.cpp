#include "ViewText.h"

#include "BosHighlighter.h"

#include "quillmar/Codepage.h"

#include <QPlainTextDocumentLayout>
#include <QSaveFile>
#include <QTextDocument>
#include <QThread>

#include <array>
#include <utility>

namespace quillmar {

QString viewTextFromCob(const std::string& cp1252) {
    // Straight into UTF-16, one unit per byte: no UTF-8 text of up to three
    // times the size in between, and one pass over a long text.
    static const std::array<char16_t, 256> units = [] {
        std::array<char16_t, 256> table{};
        for (std::size_t i = 0; i < table.size(); ++i) table[i] = cp1252CodePoint(static_cast<unsigned char>(i));
        return table;
    }();
    QString text(static_cast<qsizetype>(cp1252.size()), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (const char c : cp1252) *out++ = units[static_cast<unsigned char>(c)];
    return text;
}

ViewDocument::Held::~Held() {
    if (document) document->deleteLater(); // in its owner's thread
}

ViewDocument::Style ViewDocument::styleOf(const QTextDocument& document) {
    return {document.defaultFont(), document.defaultTextOption(), document.documentMargin(), std::nullopt};
}

ViewDocument ViewDocument::make(const std::string& cp1252, const Style& style, QThread* owner) {
    auto document = std::make_unique<QTextDocument>();
    // The plain text view takes only a document with its own kind of layout.
    document->setDocumentLayout(new QPlainTextDocumentLayout(document.get()));
    document->setDefaultFont(style.font);
    document->setDefaultTextOption(style.option);
    document->setDocumentMargin(style.margin);
    // Set on the empty document, it colours the text as it comes in below.
    if (style.colours) new BosHighlighter(document.get(), *style.colours, document.get());
    document->setPlainText(viewTextFromCob(cp1252));
    document->setModified(false);
    document->moveToThread(owner);
    ViewDocument made;
    made.Document = std::make_shared<Held>();
    made.Document->document = document.release();
    return made;
}

QTextDocument* ViewDocument::take() { return Document ? std::exchange(Document->document, nullptr) : nullptr; }

QByteArray bosFileBytes(const QString& viewText) {
    QString text = viewText;
    // A text document separates its blocks and soft lines with these.
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n')).replace(QChar::LineSeparator, QLatin1Char('\n'));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    text += QStringLiteral("\r\n");
    const std::string bytes = utf8ToCp1252(text.toStdString(), '?');
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString& reason) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        reason = file.errorString();
        return false;
    }
    return true;
}

} // namespace quillmar
