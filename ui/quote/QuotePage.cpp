/*
 * Lays out one quote sheet through a QPainter and wraps that drawing as a PDF file, an image or a
 * PNG file. drawQuote() works in millimetres: styleOf() gives the sizes, quotePageLayout() the
 * paper's width, and Sheet turns them into device pixels by the width of the rectangle it is
 * handed. A running y carries the position down the page, so a block's place depends on the
 * heights added before it. The writers differ in their device and in how they find out that a file
 * failed; a change to the drawing reaches all of them.
 */
#include "ui/quote/QuotePage.h"

#include <QFontMetricsF>
#include <QPageSize>
#include <QPdfWriter>

#include <qrcodegen.hpp>

#include <algorithm>
#include <cmath>

namespace gemvalo {

namespace {

const QColor kPurple(111, 4, 109); // the title band's
const QColor kInk(51, 51, 51);
const QColor kGrey(112, 112, 112); // the foot-note's
const QColor kSaving(128, 0, 0);   // the saving figure's maroon
const QColor kRule(214, 185, 212); // the price panel's frame

// Sizes in millimetres on the paper.
struct Style {
    double margin;
    double logoWidth;
    double title;
    double body;
    double small;
    double row;
    double tableWidth;
    double qr;
};

// The values follow the field order of Style. On the receipt, 80 mm less two margins of 4 leaves
// 72, exactly the table's width, so a wider table or margin there would push the rows past the
// margins. On A5 the 100 mm table stands centred in 148 - 24 = 124 mm.
Style styleOf(QuoteLayout layout)
{
    if (layout == QuoteLayout::Receipt)
        return {4, 56, 6, 3.6, 2.6, 6.5, 72, 40};
    return {12, 62, 7.5, 4.4, 3.2, 8.5, 100, 44};
}

// Fixed, whatever the number of rows or the length of the foot-note: the heights that drawQuote()
// adds up have to fit in it.
constexpr double kReceiptLength = 150;
constexpr double kPictureDpi = 2 * 96;

class Sheet {
public:
    // The scale comes from the width alone and serves both directions, so `paper` needs the
    // proportions of the layout's page. A receipt at 192 dots an inch is about 605 pixels for 80
    // mm, or some 7.56 pixels a millimetre. The painter is held by reference and must outlive the
    // sheet.
    Sheet(QPainter& painter, const QRectF& paper, double paperWidth, const QFont& face)
        : m_painter(painter), m_paper(paper), m_scale(paper.width() / paperWidth), m_face(face)
    {}

    double px(double mm) const { return mm * m_scale; }
    QRectF area(double x, double y, double width, double height) const
    {
        return {m_paper.x() + px(x), m_paper.y() + px(y), px(width), px(height)};
    }

    QFont font(double size, bool bold = false) const
    {
        // The size is set in pixels, not points, so the device's own resolution does not scale the
        // text a second time: 3.6 mm at 7.56 pixels a millimetre gives 27. The lower bound is
        // there because Qt refuses a pixel size of zero.
        QFont font = m_face;
        font.setPixelSize(std::max(1, qRound(px(size))));
        font.setBold(bold);
        return font;
    }

    void text(const QRectF& where, int flags, const QString& text, const QFont& font,
              const QColor& colour)
    {
        m_painter.setFont(font);
        m_painter.setPen(colour);
        m_painter.drawText(where, flags, text);
    }

    void baselineText(const QPointF& at, const QString& text, const QFont& font,
                      const QColor& colour)
    {
        m_painter.setFont(font);
        m_painter.setPen(colour);
        m_painter.drawText(at, text);
    }

    // The height in millimetres that a wrapped text takes in this width.
    double wrappedHeight(double width, const QString& text, const QFont& font) const
    {
        m_painter.setFont(font);
        // The width decides where lines break; 1000 mm is just a generous height. The flags have
        // to match those the foot-note is drawn with, or the measured and the drawn text could
        // wrap differently.
        const QRectF bounds = m_painter.boundingRect(area(0, 0, width, 1000),
                                                     Qt::AlignHCenter | Qt::TextWordWrap, text);
        return bounds.height() / m_scale;
    }

    void rule(double x, double y, double width, const QColor& colour, double thickness)
    {
        m_painter.fillRect(area(x, y, width, thickness), colour);
    }

    // Dark modules as runs along each row, on white with the quiet zone of four modules.
    void qrCode(double x, double y, double side, const QString& text)
    {
        // Throws qrcodegen::data_too_long when the text does not fit the largest code at this
        // error correction level.
        const qrcodegen::QrCode code = qrcodegen::QrCode::encodeText(
            text.toUtf8().constData(), qrcodegen::QrCode::Ecc::MEDIUM);
        const int modules = code.getSize();
        const QRectF square = area(x, y, side, side);
        // Whole device pixels a module, so that a picture's modules are all alike.
        const double module = std::max(1.0, std::floor(square.width() / (modules + 8)));
        // Centring shares out the pixels lost to rounding down. With 57 modules in a square of 302
        // pixels, 302 / 65 gives 4 pixels a module, the code takes 228, and 37 pixels stay white
        // on each side, more than the 16 that four modules need.
        const QPointF origin = square.center() - QPointF(module, module) * (modules / 2.0);
        m_painter.save();
        // The origin may fall between two pixels; smoothing would then give the modules grey
        // edges.
        m_painter.setRenderHint(QPainter::Antialiasing, false);
        m_painter.fillRect(square, Qt::white);
        for (int row = 0; row < modules; ++row) {
            for (int column = 0; column < modules;) {
                if (!code.getModule(column, row)) {
                    ++column;
                    continue;
                }
                // A run becomes one rectangle, without seams inside it: the seven dark modules at
                // the top of a finder pattern are filled in one call.
                const int start = column;
                while (column < modules && code.getModule(column, row))
                    ++column;
                m_painter.fillRect(QRectF(origin.x() + start * module, origin.y() + row * module,
                                          (column - start) * module, module),
                                   Qt::black);
            }
        }
        m_painter.restore();
    }

    QPainter& painter() { return m_painter; }

private:
    QPainter& m_painter;
    QRectF m_paper;
    double m_scale; // device pixels a millimetre
    QFont m_face;
};

} // namespace

QPageLayout quotePageLayout(QuoteLayout layout)
{
    const QPageSize paper = layout == QuoteLayout::Receipt
                                ? QPageSize(QSizeF(80, kReceiptLength), QPageSize::Millimeter,
                                            QStringLiteral("80 毫米小票"), QPageSize::ExactMatch)
                                : QPageSize(QPageSize::A5);
    return QPageLayout(paper, QPageLayout::Portrait, QMarginsF(), QPageLayout::Millimeter);
}

void drawQuote(QPainter& painter, const QRectF& paper, const QuoteSheet& sheet, QuoteLayout layout,
               const QFont& face)
{
    const Style style = styleOf(layout);
    const double width = quotePageLayout(layout).fullRect(QPageLayout::Millimeter).width();
    Sheet page(painter, paper, width, face);
    // The caller's font, pen and render hints come back with the restore() at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.fillRect(paper, Qt::white);

    const double content = width - 2 * style.margin;
    double y = style.margin;

    const QImage logo(QStringLiteral(":/skin/logo.png"));
    // An image that did not load has width and height 0; the max() keeps that from being 0 / 0,
    // and the logo then takes no height.
    const double logoHeight = style.logoWidth * logo.height() / std::max(1, logo.width());
    painter.drawImage(page.area((width - style.logoWidth) / 2, y, style.logoWidth, logoHeight),
                      logo);
    y += logoHeight + style.body;

    page.text(page.area(style.margin, y, content, style.title * 1.4), Qt::AlignCenter, sheet.title,
              page.font(style.title, true), kPurple);
    y += style.title * 1.4 + 1;
    page.text(page.area(style.margin, y, content, style.small * 1.6), Qt::AlignCenter,
              sheet.brand + QStringLiteral("    ") + sheet.issued, page.font(style.small), kGrey);
    y += style.small * 1.6 + 2;
    page.rule(style.margin, y, content, kPurple, 0.4);
    y += 3;

    const double tableX = (width - style.tableWidth) / 2;
    // Label and value on one baseline, so that a reader of the PDF takes them as one line.
    const auto rows = [&](const std::vector<QuoteLine>& lines, bool prices) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // The saving is known by its position alone, the third of the price lines. A line
            // inserted before it in sheet.prices would move the larger maroon figure to another
            // row.
            const bool saving = prices && i == 2;
            const QRectF cell = page.area(tableX, y, style.tableWidth, style.row);
            const QFont labelFont = page.font(style.body);
            const QFont valueFont = page.font(saving ? style.body * 1.3 : style.body, true);
            // Measured from the cell's bottom, not from the font's height, so the saving's larger
            // value still shares the baseline of its label.
            const double baseline = cell.bottom() - page.px(style.row * 0.3);
            page.baselineText(QPointF(cell.left(), baseline), lines[i].label, labelFont,
                              saving ? kPurple : kGrey);
            // drawText() at a point starts at the left, so the value's own width is subtracted to
            // end it at the cell's right edge. Measure with the same font that draws it.
            const double valueWidth = QFontMetricsF(valueFont).horizontalAdvance(lines[i].value);
            page.baselineText(QPointF(cell.right() - valueWidth, baseline), lines[i].value,
                              valueFont, saving ? kSaving : kInk);
            y += style.row;
        }
    };
    rows(sheet.stone, false);
    y += 1;
    page.rule(tableX, y, style.tableWidth, kRule, 0.3);
    y += 2;
    rows(sheet.prices, true);
    y += 1;
    page.rule(style.margin, y, content, kPurple, 0.4);
    y += 2;

    if (!sheet.footNote.isEmpty()) {
        const QFont small = page.font(style.small);
        // Measured first, because the QR code below starts where the wrapped foot-note ends.
        const double height = page.wrappedHeight(content, sheet.footNote, small);
        page.text(page.area(style.margin, y, content, height), Qt::AlignHCenter | Qt::TextWordWrap,
                  sheet.footNote, small, kGrey);
        y += height + 2;
    }

    page.qrCode((width - style.qr) / 2, y, style.qr, sheet.qrText);
    y += style.qr;
    page.text(page.area(style.margin, y, content, style.small * 1.6), Qt::AlignCenter,
              QStringLiteral("扫码即可将报价单存入手机，无需联网"), page.font(style.small), kGrey);
    painter.restore();
}

void writeQuotePdf(const QString& path, const QuoteSheet& sheet, QuoteLayout layout,
                   const QFont& face)
{
    QPdfWriter pdf(path);
    // The page has to be set before the painter begins, since begin() opens the first page with
    // it.
    pdf.setPageLayout(quotePageLayout(layout));
    pdf.setTitle(sheet.title + QLatin1Char(' ') + sheet.fileStem);
    pdf.setCreator(sheet.brand);
    // Declared after the writer, so that it is destroyed first when an exception leaves this
    // function.
    QPainter painter;
    if (!painter.begin(&pdf))
        throw QuoteFileError(QStringLiteral("无法保存文件：%1").arg(path).toStdString());
    drawQuote(painter, pdf.pageLayout().fullRectPixels(pdf.resolution()), sheet, layout, face);
    // Ended by hand, because the painter's destructor would discard the result.
    if (!painter.end())
        throw QuoteFileError(QStringLiteral("无法保存文件：%1").arg(path).toStdString());
}

QImage quoteImage(const QuoteSheet& sheet, QuoteLayout layout, const QFont& face)
{
    const QSize size = quotePageLayout(layout).fullRectPixels(qRound(kPictureDpi)).size();
    // The pixels start uninitialised; drawQuote() fills the whole rectangle with white before it
    // draws.
    QImage image(size, QImage::Format_RGB32);
    // 192 / 0.0254 is 7559 dots a metre. It records the paper size in the picture and does not
    // change the drawing, whose fonts are set in pixels.
    const int dotsPerMetre = qRound(kPictureDpi / 0.0254);
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    QPainter painter(&image);
    drawQuote(painter, QRectF(image.rect()), sheet, layout, face);
    return image;
}

void writeQuotePng(const QString& path, const QuoteSheet& sheet, QuoteLayout layout,
                   const QFont& face)
{
    // The format is named, so the path's suffix does not choose it.
    if (!quoteImage(sheet, layout, face).save(path, "PNG"))
        throw QuoteFileError(QStringLiteral("无法保存文件：%1").arg(path).toStdString());
}

} // namespace gemvalo
