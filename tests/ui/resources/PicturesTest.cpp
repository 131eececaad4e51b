// The window loads its pictures by these resource paths and relies on their sizes, on the white
// key pixel of the grade pictures, and on places of the skin that controls draw over being clean.
#include <QFile>
#include <QImage>
#include <QSvgRenderer>
#include <QtEndian>
#include <QtTest>

// Qt Test pairs each check with the slot of the same name plus _data and runs the check once per
// row that slot adds. QFETCH looks a column up by its name and type, so a column renamed or
// retyped in the _data slot must change in the check too. Checks without a _data slot run once.
class PicturesTest : public QObject {
    Q_OBJECT

private slots:
    void loadsWithAgreedSize_data();
    void loadsWithAgreedSize();
    void gradePicturesKeyOnWhite_data();
    void gradePicturesKeyOnWhite();
    void skinIsCleanUnderControls_data();
    void skinIsCleanUnderControls();
    void chatFramesDifferOnlyInTheArrow();
    void iconDrawingLoads();
    void windowsIconHoldsTheDrawingAtEachSize();
    void setupPictureIsAPurple24BitBitmap();
};

namespace {

// One folder under :/lists whose pictures are numbered from 0 to count - 1.
struct Series {
    const char* list;
    int count;
};
// Both picture tables are built from these counts, so a series that grows needs its count raised
// here. The 8 of color stands for 0.png to 7.png. The 23 of carat is the number LogicTest expects
// of kCaratPictureCount.
constexpr Series kSeries[] = {{"color", 8}, {"clarity", 7}, {"cut", 5}, {"carat", 23}};

// Returns a null image after a warning instead of failing, because a QVERIFY in here would merely
// return from this helper and not from the check that called it. The callers have to notice the
// null image themselves.
QImage load(const QString& path)
{
    QImage image(path);
    if (image.isNull()) {
        qWarning("cannot load %s", qPrintable(path));
    }
    return image;
}

} // namespace

void PicturesTest::loadsWithAgreedSize_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    // Tells whether the decoded format has an alpha channel at all, not whether some pixel is
    // really transparent.
    QTest::addColumn<bool>("alpha");

    QTest::newRow("background") << ":/skin/background.png" << QSize(648, 640) << true;
    QTest::newRow("logo") << ":/skin/logo.png" << QSize(772, 236) << true;
    QTest::newRow("min-hot") << ":/skin/min-hot.png" << QSize(37, 17) << false;
    QTest::newRow("close-hot") << ":/skin/close-hot.png" << QSize(37, 17) << false;
    QTest::newRow("thumb-strip") << ":/skin/thumb-strip.png" << QSize(48, 16) << true;
    QTest::newRow("kf1") << ":/skin/kf1.png" << QSize(68, 57) << false;
    QTest::newRow("kf2") << ":/skin/kf2.png" << QSize(68, 57) << false;
    QTest::newRow("cut-light") << ":/skin/cut-light.png" << QSize(58, 58) << false;
    for (int side : {16, 32, 48}) {
        QTest::addRow("icon-%d", side)
            << QStringLiteral(":/icon/gemvalo-%1.png").arg(side) << QSize(side, side) << true;
    }
    // Adds 8 + 7 + 5 + 23 = 43 rows. The row named clarity-3, for example, loads
    // :/lists/clarity/3.png.
    for (const Series& s : kSeries) {
        for (int i = 0; i < s.count; ++i) {
            QTest::addRow("%s-%d", s.list, i)
                << QStringLiteral(":/lists/%1/%2.png").arg(QLatin1String(s.list)).arg(i)
                << QSize(60, 60) << false;
        }
    }
}

void PicturesTest::loadsWithAgreedSize()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    QFETCH(bool, alpha);
    const QImage image = load(path);
    // A picture that failed to load has the size 0 x 0 and fails here, so no separate null check
    // is needed.
    QCOMPARE(image.size(), size);
    QCOMPARE(image.hasAlphaChannel(), alpha);
}

void PicturesTest::gradePicturesKeyOnWhite_data()
{
    QTest::addColumn<QString>("path");
    for (const Series& s : kSeries) {
        for (int i = 0; i < s.count; ++i) {
            QTest::addRow("%s-%d", s.list, i)
                << QStringLiteral(":/lists/%1/%2.png").arg(QLatin1String(s.list)).arg(i);
        }
    }
    // This picture lies beside the skin and not in a numbered series, so the loop above does not
    // reach it.
    QTest::newRow("cut-light") << ":/skin/cut-light.png";
}

// The picture boxes make the bottom-left pixel's colour transparent; it must be the white of the
// panel behind them.
void PicturesTest::gradePicturesKeyOnWhite()
{
    QFETCH(QString, path);
    const QImage image = load(path);
    // A null image has height 0, and the row asked for below would be -1.
    QVERIFY(!image.isNull());
    // QImage counts rows from the top, so the bottom-left pixel of a 60 x 60 picture is (0, 59).
    // qRgb sets alpha to 255, which makes the comparison demand an opaque white.
    QCOMPARE(image.pixel(0, image.height() - 1), qRgb(255, 255, 255));
}

// Areas are given in two ways. A QRect of two points includes both corners, so the marquee covers
// 607 x 49 pixels; a QRect of four numbers is left, top, width and height, so the colour slider
// covers x 72 to 424 and y 218 to 244. A control that moves or grows in the window needs its area
// changed here as well.
void PicturesTest::skinIsCleanUnderControls_data()
{
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QRgb>("colour");

    const QRgb white = qRgb(255, 255, 255);
    QTest::newRow("marquee") << QRect(QPoint(22, 81), QPoint(628, 129)) << qRgb(0, 0, 0);
    QTest::newRow("colour slider") << QRect(72, 218, 353, 27) << white;
    QTest::newRow("clarity slider") << QRect(72, 288, 353, 27) << white;
    QTest::newRow("cut slider") << QRect(72, 359, 353, 27) << white;
    QTest::newRow("weight slider") << QRect(72, 429, 353, 27) << white;
    QTest::newRow("colour labels") << QRect(QPoint(78, 246), QPoint(420, 257)) << white;
    QTest::newRow("clarity labels") << QRect(QPoint(78, 318), QPoint(420, 329)) << white;
    QTest::newRow("cut labels") << QRect(QPoint(78, 388), QPoint(420, 399)) << white;
    QTest::newRow("weight field and unit") << QRect(QPoint(327, 449), QPoint(415, 469)) << white;
    QTest::newRow("colour picture") << QRect(444, 203, 58, 58) << white;
    QTest::newRow("clarity picture") << QRect(444, 273, 58, 58) << white;
    QTest::newRow("cut picture") << QRect(444, 343, 58, 58) << white;
    QTest::newRow("weight picture") << QRect(444, 414, 58, 58) << white;
    QTest::newRow("chat icon") << QRect(528, 208, 75, 56) << white;
    QTest::newRow("market price") << QRect(QPoint(277, 519), QPoint(363, 535)) << white;
    QTest::newRow("maker's price") << QRect(QPoint(277, 546), QPoint(363, 562)) << white;
    QTest::newRow("saving") << QRect(QPoint(492, 527), QPoint(589, 552)) << white;
    QTest::newRow("foot-note") << QRect(QPoint(296, 585), QPoint(620, 600)) << white;
}

void PicturesTest::skinIsCleanUnderControls()
{
    QFETCH(QRect, area);
    QFETCH(QRgb, colour);
    const QImage skin = load(QStringLiteral(":/skin/background.png"));
    QVERIFY(!skin.isNull());
    // QRect's bottom() and right() are the last row and column inside the area, hence <= in both
    // loops; with < the last row and column would go unchecked.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            // Alpha is compared too. The background has an alpha channel, so a translucent pixel
            // of the right colour still counts as unclean.
            if (skin.pixel(x, y) != qRgba(qRed(colour), qGreen(colour), qBlue(colour), 255)) {
                // QFAIL returns from the check, so the first bad pixel of an area is the one
                // reported. Its value is printed as eight hex digits with alpha first: opaque
                // black reads #ff000000.
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) is #%3")
                                     .arg(x)
                                     .arg(y)
                                     .arg(skin.pixel(x, y), 8, 16, QLatin1Char('0'))));
            }
        }
    }
}

void PicturesTest::chatFramesDifferOnlyInTheArrow()
{
    const QImage first = load(QStringLiteral(":/skin/kf1.png"));
    const QImage second = load(QStringLiteral(":/skin/kf2.png"));
    // The loops below read both frames within the bounds of the first, so the sizes have to agree
    // before any pixel is read.
    QCOMPARE(first.size(), second.size());
    // Both corners belong to the band, which makes it 16 x 12 pixels: x 21 to 36 and y 32 to 43.
    const QRect arrowBand(QPoint(21, 32), QPoint(36, 43));
    // Without this flag two identical frames would pass. It also catches both pictures failing to
    // load: their sizes are then equal, the loops do not run and the flag stays false.
    bool differs = false;
    for (int y = 0; y < first.height(); ++y) {
        for (int x = 0; x < first.width(); ++x) {
            if (first.pixel(x, y) != second.pixel(x, y)) {
                QVERIFY2(arrowBand.contains(x, y),
                         qPrintable(QStringLiteral("(%1, %2)").arg(x).arg(y)));
                differs = true;
            }
        }
    }
    QVERIFY(differs);
}

void PicturesTest::iconDrawingLoads()
{
    QSvgRenderer icon(QStringLiteral(":/icon/gemvalo.svg"));
    // The constructor reports no error, so a missing or broken drawing shows up here.
    QVERIFY(icon.isValid());
    QCOMPARE(icon.defaultSize(), QSize(48, 48));
}

// What Windows reads from the .ico: a directory of entries, each a square PNG of its stated size.
void PicturesTest::windowsIconHoldsTheDrawingAtEachSize()
{
    // The macro has to expand to a string literal, since QStringLiteral accepts nothing else.
    QFile file(QStringLiteral(GEMVALO_WINDOWS_ICON));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray ico = file.readAll();
    // These readers take little-endian numbers at any byte position, aligned or not, and do not
    // check bounds. Each use relies on a size check made before it.
    const auto u16 = [&ico](qsizetype at) { return qFromLittleEndian<quint16>(ico.data() + at); };
    const auto u32 = [&ico](qsizetype at) { return qFromLittleEndian<quint32>(ico.data() + at); };
    QVERIFY(ico.size() > 6);
    // The six header bytes hold a reserved 0, the type 1 for an icon, and the number of entries.
    QCOMPARE(u16(0), 0);
    QCOMPARE(u16(2), 1);
    const int count = u16(4);
    // Each directory entry takes 16 bytes after the header, so eight entries need at least 134
    // bytes. This keeps the reads of the loop inside the file.
    QVERIFY(ico.size() >= 6 + 16 * count);

    QList<int> sides;
    for (int i = 0; i < count; ++i) {
        const qsizetype entry = 6 + 16 * i;
        // One byte cannot hold 256, so the format writes that side as 0.
        const int side = quint8(ico[entry]) == 0 ? 256 : quint8(ico[entry]);
        // The second byte is the height; comparing the raw bytes also covers the 0 that means 256.
        QCOMPARE(quint8(ico[entry + 1]), quint8(ico[entry]));
        QCOMPARE(u16(entry + 6), 32);
        const quint32 size = u32(entry + 8);
        const quint32 offset = u32(entry + 12);
        // The sum is made in 64 bits. In 32 bits an offset near the top of the range plus a size
        // could wrap round to a small number and pass.
        QVERIFY(qint64(offset) + size <= ico.size());
        // Naming the format keeps Qt from accepting an entry stored as something other than PNG;
        // such an entry gives a null image and fails the size comparison below.
        const QImage image = QImage::fromData(ico.mid(offset, size), "PNG");
        QCOMPARE(image.size(), QSize(side, side));
        QVERIFY(image.hasAlphaChannel());
        // Both images are brought to one pixel format first, so that the comparison is about
        // pixels and not about how each was decoded.
        if (side == 48) {
            // The same drawing at the same size as the window's own icon.
            QCOMPARE(image.convertToFormat(QImage::Format_ARGB32),
                     load(QStringLiteral(":/icon/gemvalo-48.png"))
                         .convertToFormat(QImage::Format_ARGB32));
        }
        sides << side;
    }
    // Fixes the order of the entries as well as their sizes, and fails for an icon with no
    // entries, which the loop would pass over. The parentheses keep the macro from splitting the
    // list at its commas.
    QCOMPARE(sides, (QList<int>{16, 20, 24, 32, 40, 48, 64, 256}));
}

// The setup's welcome and finish pages show a 164 x 314 BMP file of 24 bits a pixel as it is; the
// setup program itself cannot check it.
void PicturesTest::setupPictureIsAPurple24BitBitmap()
{
    QFile file(QStringLiteral(GEMVALO_SETUP_PICTURE));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bmp = file.readAll();
    // The file header of 14 bytes and the info header of 40 make 54, so the fixed positions read
    // below lie inside the file.
    QVERIFY(bmp.size() > 54);
    QVERIFY(bmp.startsWith("BM"));
    QCOMPARE(qFromLittleEndian<qint32>(bmp.data() + 18), 164);
    // The height is signed, and a negative one means rows stored from the top down. A picture
    // saved that way would read -314 and fail.
    QCOMPARE(qFromLittleEndian<qint32>(bmp.data() + 22), 314);
    QCOMPARE(qFromLittleEndian<quint16>(bmp.data() + 28), 24);
    QCOMPARE(qFromLittleEndian<quint32>(bmp.data() + 30), 0u); // uncompressed

    const QImage image = QImage::fromData(bmp, "BMP");
    QCOMPARE(image.size(), QSize(164, 314));
    // Purple at the edges, where no drawing lies over the band; the white diamond in the middle.
    for (const QPoint at : {QPoint(2, 2), QPoint(161, 150), QPoint(2, 311)}) {
        const QColor colour = image.pixelColor(at);
        // Purple here means that red and blue each exceed green by more than 40. A colour of (120,
        // 60, 140) passes, while white fails because 255 is not above 295.
        QVERIFY2(colour.red() > colour.green() + 40 && colour.blue() > colour.green() + 40,
                 qPrintable(colour.name()));
    }
    // The point is (82, 99): 82 is half the width, and 2.5 * 19.5 = 48.75 rounds to 49, which is
    // added to 50.
    QCOMPARE(image.pixelColor(82, 50 + qRound(2.5 * 19.5)), QColor(Qt::white));
}

// Supplies main() with the application object. The moc output is included after it because the
// Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(PicturesTest)
#include "PicturesTest.moc"
