#include "resources/resourceimage.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include <QByteArray>
#include <QPixmap>
#include <QResource>

#include "resources/pixelfile.h"

namespace {

// ":/images/<name>.png" -> ":/pixels/<name>"; empty for any other name.
QString pixelsOf(QString const& resource)
{
    const QString folder = QStringLiteral(":/images/");
    const QString suffix = QStringLiteral(".png");
    if (!resource.startsWith(folder) || !resource.endsWith(suffix))
        return QString();
    return QStringLiteral(":/pixels/") +
           resource.mid(folder.size(), resource.size() - folder.size() - suffix.size());
}

bool paintableFormat(std::uint32_t format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied;
}

// The image a pixel file describes, over the file's own bytes (which must
// outlive it); null when the bytes do not hold a whole image.
QImage imageOver(uchar const* bytes, qint64 size)
{
    pixelfile::Header header{};
    if (bytes == nullptr || size < qint64(sizeof header))
        return QImage();
    std::memcpy(&header, bytes, sizeof header);
    // No picture of the collection comes near this; it keeps the size
    // arithmetic below far from overflowing.
    constexpr std::uint32_t largest = 4096;
    if (std::memcmp(header.magic, pixelfile::magic, sizeof header.magic) != 0 ||
        !paintableFormat(header.format) || header.width == 0 || header.width > largest ||
        header.height == 0 || header.height > largest)
        return QImage();
    const qint64 rowBytes = qint64(header.width) * 4;
    if (size - qint64(sizeof header) != rowBytes * header.height)
        return QImage();
    return QImage(bytes + sizeof header, int(header.width), int(header.height), rowBytes,
                  static_cast<QImage::Format>(header.format));
}

} // namespace

QImage prerenderedImage(QString const& resource)
{
    const QString name = pixelsOf(resource);
    if (name.isEmpty())
        return QImage();
    const QResource pixels(name);
    if (!pixels.isValid())
        return QImage();
    // Stored uncompressed, the pixels lie in the program file itself and are
    // painted from there: nothing is decoded or copied, and only the pages
    // painted are ever read in.
    uchar const* stored = pixels.data();
    if (pixels.compressionAlgorithm() == QResource::NoCompression &&
        reinterpret_cast<std::uintptr_t>(stored) % alignof(std::uint32_t) == 0)
        return imageOver(stored, pixels.size());
    // Any other way they were stored costs a copy.
    const QByteArray bytes = pixels.uncompressedData();
    return imageOver(reinterpret_cast<uchar const*>(bytes.constData()), bytes.size()).copy();
}

QIcon resourceIcon(QString const& resource)
{
    QImage pixels = prerenderedImage(resource);
    if (pixels.isNull())
        return QIcon(resource);
    return QIcon(QPixmap::fromImage(std::move(pixels)));
}
