// Build tool: renders one SVG source at the given size, either to a PNG or to
// a pixel file (pixelfile.h) holding the picture that PNG shows, as the
// raster engine paints it.
//   vaki_rasterise png <in.svg> <width> <height> <out.png>
//   vaki_rasterise pixels <in.svg> <width> <height> <out.pixels>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

#include "resources/pixelfile.h"

namespace {

bool isOpaque(QImage const& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 255)
                return false;
    return true;
}

QImage render(QSvgRenderer& renderer, int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    // An image without any transparency is stored opaque: it loads in the
    // screen's own format and needs no conversion before it is painted.
    if (isOpaque(image))
        image = image.convertToFormat(QImage::Format_RGB32);
    return image;
}

bool savePng(QImage const& image, QIODevice* device)
{
    return image.save(device, "PNG");
}

// What reading the PNG of `image` gives, in the format a pixmap keeps it in:
// opaque pictures as they are, the others premultiplied.
QImage asPainted(QImage const& image)
{
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    if (!savePng(image, &png))
        return QImage();
    QImage decoded = QImage::fromData(png.data(), "PNG");
    if (decoded.format() == QImage::Format_ARGB32)
        decoded = decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (decoded.format() != QImage::Format_RGB32 &&
        decoded.format() != QImage::Format_ARGB32_Premultiplied)
        return QImage();
    return decoded;
}

bool writePixels(QImage const& image, QString const& path)
{
    pixelfile::Header header{};
    std::memcpy(header.magic, pixelfile::magic, sizeof header.magic);
    header.width = static_cast<std::uint32_t>(image.width());
    header.height = static_cast<std::uint32_t>(image.height());
    header.format = static_cast<std::uint32_t>(image.format());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    if (file.write(reinterpret_cast<char const*>(&header), sizeof header) != sizeof header)
        return false;
    const qint64 rowBytes = qint64(image.width()) * 4;
    for (int y = 0; y < image.height(); ++y)
        if (file.write(reinterpret_cast<char const*>(image.constScanLine(y)), rowBytes) != rowBytes)
            return false;
    return file.flush();
}

} // namespace

int main(int argc, char* argv[])
{
    const bool png = argc == 6 && std::strcmp(argv[1], "png") == 0;
    const bool pixels = argc == 6 && std::strcmp(argv[1], "pixels") == 0;
    if (!png && !pixels) {
        std::fprintf(stderr, "usage: %s png|pixels <in.svg> <width> <height> <out>\n", argv[0]);
        return 2;
    }
    // Text in the sources needs the font machinery of a GUI application.
    QGuiApplication app(argc, argv);
    const QString source = QString::fromLocal8Bit(argv[2]);
    const int width = std::atoi(argv[3]);
    const int height = std::atoi(argv[4]);
    const QString target = QString::fromLocal8Bit(argv[5]);
    if (width <= 0 || height <= 0) {
        std::fprintf(stderr, "bad size %s x %s\n", argv[3], argv[4]);
        return 2;
    }

    QSvgRenderer renderer(source);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 1;
    }
    const QImage image = render(renderer, width, height);
    bool written = false;
    if (png) {
        QFile file(target);
        written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && savePng(image, &file);
    } else {
        const QImage painted = asPainted(image);
        written = painted.size() == image.size() && writePixels(painted, target);
    }
    if (!written) {
        std::fprintf(stderr, "cannot write %s\n", argv[5]);
        return 1;
    }
    return 0;
}
