// The images of the resource collection as the window paints them. Every PNG
// ":/images/<name>.png" comes with ":/pixels/<name>", the picture it shows as
// raw pixels, made when the program is built (resources/pixelfile.h). The
// window paints those where they lie in the program file: decoding the PNGs
// instead, the 1000 x 568 logo above all, and filling fresh memory with the
// result, took longer than building all the rest of the window.
#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

// The picture of the PNG resource `resource` (":/images/<name>.png") from its
// raw pixels, read-only; a null image when they are missing or do not hold a
// whole image of the size and format they announce.
QImage prerenderedImage(QString const& resource);

// The icon of the PNG resource `resource`, from its raw pixels when present,
// else from the PNG itself.
QIcon resourceIcon(QString const& resource);
