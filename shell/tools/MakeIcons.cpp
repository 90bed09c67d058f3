// Renders the app's SVG icon into the PNG sizes a desktop's icon theme wants
// and one multi-size .ico for Windows:
//   quillmar_make_icons ICON.svg OUTDIR NAME
// writes OUTDIR/SIZExSIZE/NAME.png for each size and OUTDIR/NAME.ico.
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <QSvgRenderer>

#include <cstdio>
#include <iterator>

namespace {

constexpr int Sizes[] = {16, 24, 32, 48, 64, 128, 256};
// Windows shows these in Explorer and the taskbar; .ico holds at most 256.
constexpr int IcoSizes[] = {16, 24, 32, 48, 256};

int fail(const QString& message) {
    std::fprintf(stderr, "quillmar_make_icons: %s\n", qPrintable(message));
    return 1;
}

QImage render(QSvgRenderer& svg, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter);
    painter.end();
    return image;
}

// Qt's ico writer puts one image in a file; these are that file's parts.
constexpr int IcoHeaderSize = 6;
constexpr int IcoEntrySize = 16;

void putLittleEndian32(QByteArray& bytes, int at, quint32 value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

quint32 littleEndian32(const QByteArray& bytes, int at) {
    quint32 value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// One .ico with every size: each size is written by Qt's ico writer on its
// own, and their directory entries are joined into one directory. Empty when
// the writer is missing or fails.
QByteArray icoOfSizes(QSvgRenderer& svg) {
    QByteArray directory;
    QByteArray images;
    constexpr int count = static_cast<int>(std::size(IcoSizes));
    for (int size : IcoSizes) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "ico");
        if (!writer.write(render(svg, size))) return {};
        const QByteArray single = buffer.data();
        if (single.size() < IcoHeaderSize + IcoEntrySize) return {};
        QByteArray entry = single.mid(IcoHeaderSize, IcoEntrySize);
        const quint32 offset = littleEndian32(entry, 12);
        const quint32 length = littleEndian32(entry, 8);
        if (offset + length > static_cast<quint32>(single.size())) return {};
        putLittleEndian32(entry, 12, IcoHeaderSize + IcoEntrySize * count + images.size());
        directory += entry;
        images += single.mid(offset, length);
    }
    QByteArray header(IcoHeaderSize, '\0');
    header[2] = 1; // an icon, not a cursor
    header[4] = static_cast<char>(count);
    return header + directory + images;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv); // image format plugins (ico) load through it
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 4) return fail(QStringLiteral("usage: quillmar_make_icons ICON.svg OUTDIR NAME"));
    const QString& source = args[1];
    const QDir out(args[2]);
    const QString& name = args[3];
    QSvgRenderer svg(source);
    if (!svg.isValid()) return fail(source + QStringLiteral(": not a valid SVG file"));

    for (int size : Sizes) {
        const QString folder = QStringLiteral("%1x%1").arg(size);
        const QString file = out.filePath(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
        if (!out.mkpath(folder)) return fail(out.filePath(folder) + QStringLiteral(": cannot create the folder"));
        QImageWriter writer(file, "png");
        if (!writer.write(render(svg, size))) return fail(file + QStringLiteral(": ") + writer.errorString());
    }

    const QString ico = out.filePath(name + QStringLiteral(".ico"));
    QSaveFile file(ico);
    const QByteArray bytes = icoOfSizes(svg);
    if (!file.open(QIODevice::WriteOnly) || bytes.isEmpty() || file.write(bytes) != bytes.size() || !file.commit())
        return fail(ico + QStringLiteral(": cannot be written"));
    return 0;
}
