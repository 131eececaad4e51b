/*
 * Turns the figures in the price boxes into the contents of a quote. The first check compares the
 * stone the figures were asked for with the current selection and tests that both prices read as
 * numbers. The builder then fills the sheet from that same stone and those figures, and derives
 * the QR text and file name from it. It repeats none of the checks, so they have to come first.
 */
#include "ui/rules/Quote.h"

#include "ui/rules/Grades.h"
#include "ui/rules/Numbers.h"

#include <QStringList>

namespace gemvalo {

namespace {

QString utf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// toInt32 reports unreadable text by throwing ConvertError, which here simply means "not a price";
// the number itself is discarded.
bool isPrice(const QString& figure)
{
    try {
        toInt32(figure);
        return true;
    } catch (const ConvertError&) {
        return false;
    }
}

QString yuan(const QString& figure)
{
    return QStringLiteral("¥") + figure;
}

} // namespace

bool quoteOffered(const std::optional<QuotedStone>& shown, const Selection& current)
{
    // The weight is tested on its own because the zeros shown for a weight of 0 read as numbers
    // too.
    return shown && shown->stone.weight != 0 && !selectionDiffers(current, shown->stone) &&
           isPrice(shown->figures.own) && isPrice(shown->figures.market);
}

QuoteSheet quoteSheet(const QuotedStone& quoted, const QString& footNote, const QDateTime& issued)
{
    const Selection& stone = quoted.stone;
    const PriceFigures& figures = quoted.figures;
    const QString carats = formatFixed2(stone.weight);

    QuoteSheet sheet;
    sheet.title = QString::fromUtf8(kQuoteTitle);
    sheet.brand = QString::fromUtf8(kMakerBrand);
    sheet.issued = issued.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    sheet.stone = {
        {utf8(colorScale().chineseName), stone.color},
        {utf8(clarityScale().chineseName), stone.clarity},
        {utf8(cutScale().chineseName), stone.cut},
        {QStringLiteral("重量"), carats + QStringLiteral(" 克拉")},
    };
    sheet.prices = {
        {QStringLiteral("钻石市场价"), yuan(figures.market)},
        {QString::fromUtf8(kMakerName) + QStringLiteral("建议价"), yuan(figures.own)},
    };
    // The saving's text has a meaning only under this flag.
    if (figures.savingShown)
        sheet.prices.push_back({QStringLiteral("为您节省"), yuan(figures.saving)});
    sheet.footNote = footNote;

    // Built from the finished lines, so the QR code repeats the sheet's wording and order; the
    // foot-note is left out.
    QStringList text{sheet.title + QLatin1Char(' ') + sheet.brand};
    for (const auto* lines : {&sheet.stone, &sheet.prices})
        for (const QuoteLine& line : *lines)
            text << line.label + QLatin1Char(' ') + line.value;
    text << sheet.issued;
    sheet.qrText = text.join(QLatin1Char('\n'));

    // The time is written without its colon, which Windows does not allow in file names.
    sheet.fileStem = QStringList{QStringLiteral("报价单"),
                                 stone.color,
                                 stone.clarity,
                                 stone.cut,
                                 carats + QStringLiteral("ct"),
                                 issued.toString(QStringLiteral("yyyyMMdd")),
                                 issued.toString(QStringLiteral("HHmm"))}
                         .join(QLatin1Char('-'));
    return sheet;
}

} // namespace gemvalo
