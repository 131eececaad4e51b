#pragma once

#include <QDir>
#include <QImage>
#include <QString>

#include <functional>
#include <vector>

namespace gemvalo::pictures {

// One picture of the window as the program loads it: its resource path below the output folder,
// its size and pixel format, and how it is drawn.
struct Picture {
    QString path;
    QSize size;
    QImage::Format format;
    std::function<QImage()> render;
};

// Every picture the window uses, drawn from the sources in `drawings` (the pictures/ folder).
std::vector<Picture> allPictures(const QDir& drawings);

// The program's icon for Windows (an .ico file): the icon drawing at each size the desktop shows
// it, from 16 to 256 pixels, each stored as a PNG image.
inline const QString kWindowsIconPath = QStringLiteral("icon/gemvalo.ico");
QByteArray windowsIcon(const QDir& drawings);

// Throws std::runtime_error when a face the pictures are set in is not installed, so that a build
// without them fails instead of drawing substitute glyphs.
void requireFonts();

} // namespace gemvalo::pictures
