/*
 * Describes the program's pictures as a list of recipes and builds the Windows icon file.
 * allPictures() draws nothing itself: each entry holds a function that reads and renders its SVG
 * drawing, or paints a stone, when it is called, so a missing or broken drawing shows up only
 * then. The SVG entries go through readDrawing() and renderSvg(), the stones through drawnStone().
 * windowsIcon() does its work at once and returns the finished bytes. Failures found here are
 * thrown as std::runtime_error with a text that names the file, face or size.
 */
#include "ui/resources/render/Pictures.h"

#include "ui/resources/render/Stones.h"

#include <QBuffer>
#include <QFile>
#include <QFontDatabase>
#include <QPainter>
#include <QSvgRenderer>

#include <stdexcept>

namespace gemvalo::pictures {
namespace {

std::runtime_error failure(const QString& text)
{
    return std::runtime_error(text.toStdString());
}

QByteArray readDrawing(const QDir& drawings, const QString& name)
{
    QFile file(drawings.filePath(name));
    if (!file.open(QIODevice::ReadOnly)) {
        throw failure(QStringLiteral("cannot read %1").arg(file.fileName()));
    }
    return file.readAll();
}

// Renders at the drawing's own size unless another is asked for (the icon's smaller sizes).
QImage renderSvg(const QByteArray& svg, const QString& name, QSize size = {})
{
    // A default QSize is -1 by -1 and so not valid, which selects the drawing's own size. The
    // images come out premultiplied, whatever format the Picture entry names.
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) {
        throw failure(QStringLiteral("%1 is not a drawing the renderer understands").arg(name));
    }
    QImage image(size.isValid() ? size : renderer.defaultSize(),
                 QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, which would show through wherever the drawing
    // paints nothing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

QImage drawing(const QDir& drawings, const QString& name)
{
    return renderSvg(readDrawing(drawings, name), name);
}

// The chat icon's second frame is the first with the arrow group moved to the right.
QImage withGroupMoved(const QDir& drawings, const QString& name, const QByteArray& id, int dx)
{
    QByteArray svg = readDrawing(drawings, name);
    // The match is on the text, not on parsed XML: `id` has to be the first attribute, one space
    // after `<g`. Without a match the second frame would silently equal the first, hence the
    // count.
    const QByteArray tag = "<g id=\"" + id + "\"";
    if (svg.count(tag) != 1) {
        throw failure(QStringLiteral("%1 needs exactly one group with the id %2")
                          .arg(name, QString::fromLatin1(id)));
    }
    // The attribute goes in right behind the id, as in `<g id="arrow" transform="translate(3 0)"`.
    // The group must have no transform of its own, since an attribute given twice is not
    // well-formed XML.
    svg.replace(tag, tag + " transform=\"translate(" + QByteArray::number(dx) + " 0)\"");
    return renderSvg(svg, name);
}

QImage drawnStone(const std::function<void(QPainter&)>& draw, int side = kStoneSide)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    // The drawing functions work in coordinates of kStoneSide by kStoneSide; the scale fits them
    // to another side, as for the 58-pixel entry picture.
    painter.scale(qreal(side) / kStoneSide, qreal(side) / kStoneSide);
    draw(painter);
    return image;
}

void addSeries(std::vector<Picture>& pictures, const QString& list, int count,
               void (*draw)(QPainter&, int))
{
    // The index is both the file name and the argument of `draw`, so the first picture of a series
    // is 0.png. Both are captured by value, because the function runs after this loop has ended.
    for (int i = 0; i < count; ++i) {
        pictures.push_back({QStringLiteral("lists/%1/%2.png").arg(list).arg(i),
                            QSize(kStoneSide, kStoneSide), QImage::Format_RGB32, [draw, i] {
                                return drawnStone([draw, i](QPainter& p) { draw(p, i); });
                            }});
    }
}

constexpr int kLogoScale = 4;

} // namespace

std::vector<Picture> allPictures(const QDir& drawings)
{
    // The returned functions outlive this call, so the folder is copied into them; a captured
    // reference could dangle.
    const auto half = [drawings](int index) {
        return [drawings, index] {
            const QImage both = drawing(drawings, QStringLiteral("skin/caption-buttons.svg"));
            // Two buttons side by side in one drawing: for the 37-pixel pictures listed below it
            // is 74 wide, with index 0 copied from x = 0 and index 1 from x = 37.
            const int width = both.width() / 2;
            return both.copy(index * width, 0, width, both.height());
        };
    };
    const auto icon = [drawings](int side) {
        return [drawings, side] {
            const QString name = QStringLiteral("icon/gemvalo.svg");
            return renderSvg(readDrawing(drawings, name), name, QSize(side, side));
        };
    };

    std::vector<Picture> pictures{
        {QStringLiteral("skin/background.png"), QSize(648, 640), QImage::Format_ARGB32,
         [drawings] { return drawing(drawings, QStringLiteral("skin/background.svg")); }},
        // The logo card of the skin (under Image1) at four times its size, sharp on paper.
        {QStringLiteral("skin/logo.png"), QSize(193 * kLogoScale, 59 * kLogoScale),
         QImage::Format_ARGB32,
         [drawings] {
             const QString name = QStringLiteral("skin/background.svg");
             const QImage skin =
                 renderSvg(readDrawing(drawings, name), name, QSize(648, 640) * kLogoScale);
             // The crop is scaled like the drawing: from a skin of 2592 by 2560 it takes 772 by
             // 236 pixels at (96, 64). If the card moves in the drawing, these numbers have to
             // follow.
             return skin.copy(24 * kLogoScale, 16 * kLogoScale, 193 * kLogoScale,
                              59 * kLogoScale);
         }},
        {QStringLiteral("skin/min-hot.png"), QSize(37, 17), QImage::Format_RGB32, half(0)},
        {QStringLiteral("skin/close-hot.png"), QSize(37, 17), QImage::Format_RGB32, half(1)},
        {QStringLiteral("skin/thumb-strip.png"), QSize(48, 16), QImage::Format_ARGB32,
         [drawings] { return drawing(drawings, QStringLiteral("skin/thumb-strip.svg")); }},
        {QStringLiteral("skin/kf1.png"), QSize(68, 57), QImage::Format_RGB32,
         [drawings] {
             // A shift of 0 leaves the arrow in place, but sends this frame through the same group
             // check as the second.
             return withGroupMoved(drawings, QStringLiteral("skin/kf.svg"), "arrow", 0);
         }},
        {QStringLiteral("skin/kf2.png"), QSize(68, 57), QImage::Format_RGB32,
         [drawings] {
             return withGroupMoved(drawings, QStringLiteral("skin/kf.svg"), "arrow", 3);
         }},
        {QStringLiteral("skin/cut-light.png"), QSize(58, 58), QImage::Format_RGB32,
         [] { return drawnStone(drawLightEntry, 58); }},
        {QStringLiteral("icon/gemvalo-16.png"), QSize(16, 16), QImage::Format_ARGB32, icon(16)},
        {QStringLiteral("icon/gemvalo-32.png"), QSize(32, 32), QImage::Format_ARGB32, icon(32)},
        {QStringLiteral("icon/gemvalo-48.png"), QSize(48, 48), QImage::Format_ARGB32, icon(48)},
        // The Windows setup's welcome and finish pages take a 24-bit BMP file.
        {QStringLiteral("setup/welcome.bmp"), QSize(164, 314), QImage::Format_RGB888,
         [drawings] { return drawing(drawings, QStringLiteral("setup/welcome.svg")); }},
    };
    // The counts set how many files each series has, and the drawing function must accept every
    // index below its count.
    addSeries(pictures, QStringLiteral("color"), kColorGrades, drawColorStone);
    addSeries(pictures, QStringLiteral("clarity"), kClarityGrades, drawClarityStone);
    addSeries(pictures, QStringLiteral("cut"), kCutGrades, drawCutStone);
    addSeries(pictures, QStringLiteral("carat"), kCaratSteps, drawCaratStone);
    return pictures;
}

QByteArray windowsIcon(const QDir& drawings)
{
    const QString name = QStringLiteral("icon/gemvalo.svg");
    const QByteArray svg = readDrawing(drawings, name);
    // 100 % to 250 % of the small icon, the large ones, and the tile.
    const QList<int> sides{16, 20, 24, 32, 40, 48, 64, 256};

    // All images are encoded before the directory is written, because its entries hold their
    // lengths and offsets. Each side is rendered afresh from the SVG, not scaled down from a
    // larger picture.
    QList<QByteArray> pngs;
    for (int side : sides) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // PNG stores colours that are not multiplied by alpha, while renderSvg() returns them
        // premultiplied.
        if (!renderSvg(svg, name, QSize(side, side))
                 .convertToFormat(QImage::Format_ARGB32)
                 .save(&buffer, "PNG"))
            throw failure(QStringLiteral("cannot encode the %1-pixel icon").arg(side));
        pngs.push_back(png);
    }

    // The file's directory, then the images; numbers are little-endian.
    QByteArray ico;
    // Low byte first: 256 is written as 00 01.
    const auto put16 = [&ico](int value) {
        ico.append(char(value & 0xff)).append(char((value >> 8) & 0xff));
    };
    // The low half goes first, so 70000, which is 0x00011170, becomes 70 11 01 00.
    const auto put32 = [&](qint64 value) {
        put16(int(value & 0xffff));
        put16(int((value >> 16) & 0xffff));
    };
    put16(0); // reserved
    put16(1); // an icon, not a cursor
    put16(int(sides.size()));
    // The header takes 6 bytes and each directory entry 16, so with eight sizes the first image
    // starts at byte 134. A field added to an entry or taken from it would make every offset
    // wrong.
    qint64 offset = 6 + 16 * sides.size();
    for (qsizetype i = 0; i < sides.size(); ++i) {
        const char side = char(sides[i] == 256 ? 0 : sides[i]); // 0 stands for 256
        ico.append(side).append(side);
        ico.append(char(0)).append(char(0)); // no palette, reserved
        put16(1);                            // colour planes
        put16(32);                           // bits a pixel
        put32(pngs[i].size());
        put32(offset);
        offset += pngs[i].size();
    }
    // The same order as the entries, since the offsets were summed in it.
    for (const QByteArray& png : pngs)
        ico.append(png);
    return ico;
}

void requireFonts()
{
    // QFontDatabase needs a QGuiApplication to exist. Nothing above calls this check, so it
    // belongs before the first picture is rendered.
    const QStringList installed = QFontDatabase::families();
    for (const QString& family :
         {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Liberation Sans")}) {
        if (!installed.contains(family)) {
            throw failure(QStringLiteral("the face \"%1\" is not installed").arg(family));
        }
    }
}

} // namespace gemvalo::pictures
