// The quote's content: when the window offers it, and what its page, QR code and file name say.

#include "ui/rules/Quote.h"

#include <gtest/gtest.h>

namespace gemvalo {
namespace {

const Selection kStone{"G", "VS1", "VG", 1.02f};
// The 40 seconds are there to show that the time is cut to the minute: the sheet says 15:32 and
// not 15:33.
const QDateTime kIssued(QDate(2026, 12, 18), QTime(15, 32, 40));

// What the boxes show and for which stone, the stone selected now, and whether a quote may be
// offered. An empty shown means there are no figures to quote.
struct OfferRow {
    const char* name;
    std::optional<QuotedStone> shown;
    Selection current;
    bool offered;
};

TEST(Quote, OfferedOnlyForCurrentServicePrices)
{
    const PriceFigures answered = priceFigures(8000, 10000);
    // While an answer is awaited the figures hold this text instead of numbers, so having figures
    // is not enough for an offer.
    const PriceFigures calculating{"正在计算", "正在计算", false, {}};
    const Selection otherColor{"H", "VS1", "VG", 1.02f};
    const Selection otherWeight{"G", "VS1", "VG", 1.03f};
    // The zeros shown for this stone are figures too, and its selection matches, but a weight of 0
    // is still not to be quoted.
    const Selection noStone{"G", "VS1", "VG", 0};
    // A missing saving does not prevent an offer, as the second row shows. The last two rows keep
    // good figures and change one member of the current selection, so the offer must end as soon
    // as the stone shown is no longer the one selected.
    const OfferRow rows[] = {
        {"answered", QuotedStone{kStone, answered}, kStone, true},
        {"answeredNoSaving", QuotedStone{kStone, priceFigures(10000, 9000)}, kStone, true},
        {"nothingShownOrRetired", std::nullopt, kStone, false},
        {"waiting", QuotedStone{kStone, calculating}, kStone, false},
        {"failed", QuotedStone{kStone, PriceFigures{}}, kStone, false},
        {"weightZero", QuotedStone{noStone, priceFigures(0, 0)}, noStone, false},
        {"colourMovedSince", QuotedStone{kStone, answered}, otherColor, false},
        {"weightMovedSince", QuotedStone{kStone, answered}, otherWeight, false},
    };
    for (const OfferRow& row : rows)
        EXPECT_EQ(quoteOffered(row.shown, row.current), row.offered) << row.name;
}

// One stone with its figures, and the whole content expected from them: both groups of lines, the
// QR text and the file name without its extension.
struct SheetRow {
    const char* name;
    Selection stone;
    PriceFigures figures;
    std::vector<QuoteLine> stoneLines;
    std::vector<QuoteLine> priceLines;
    QString qrText;
    QString fileStem;
};

TEST(Quote, SheetCarriesTheBoxesFiguresGradesAndDate)
{
    // priceFigures takes the own price first, while the sheet lists the market price first. The
    // saving is a line of its own in both the price group and the QR text, and without one the
    // line is left out instead of showing zero. The file name writes the time without a colon, as
    // 1532.
    const SheetRow rows[] = {
        {"withSaving",
         kStone,
         priceFigures(8000, 10000),
         {{"颜色", "G"}, {"净度", "VS1"}, {"切工", "VG"}, {"重量", "1.02 克拉"}},
         {{"钻石市场价", "¥10000"}, {"珍维珑建议价", "¥8000"}, {"为您节省", "¥2000"}},
         "钻石报价单 珍维珑钻石\n颜色 G\n净度 VS1\n切工 VG\n重量 1.02 克拉\n"
         "钻石市场价 ¥10000\n珍维珑建议价 ¥8000\n为您节省 ¥2000\n2026-12-18 15:32",
         "报价单-G-VS1-VG-1.02ct-20261218-1532"},
        // The boxes hide the saving when the maker's price is not below the market's.
        {"withoutSaving",
         Selection{"D", "IF", "EX", 0.3f},
         priceFigures(12000, 12000),
         {{"颜色", "D"}, {"净度", "IF"}, {"切工", "EX"}, {"重量", "0.30 克拉"}},
         {{"钻石市场价", "¥12000"}, {"珍维珑建议价", "¥12000"}},
         "钻石报价单 珍维珑钻石\n颜色 D\n净度 IF\n切工 EX\n重量 0.30 克拉\n"
         "钻石市场价 ¥12000\n珍维珑建议价 ¥12000\n2026-12-18 15:32",
         "报价单-D-IF-EX-0.30ct-20261218-1532"},
    };
    for (const SheetRow& row : rows) {
        // Adds the row's name to the failures below, which would otherwise not tell which stone
        // was meant.
        SCOPED_TRACE(row.name);
        const QuoteSheet sheet =
            quoteSheet({row.stone, row.figures}, QStringLiteral("*以上价格仅供参考"), kIssued);
        EXPECT_EQ(sheet.title, "钻石报价单");
        EXPECT_EQ(sheet.brand, "珍维珑钻石");
        EXPECT_EQ(sheet.issued, "2026-12-18 15:32");
        EXPECT_EQ(sheet.footNote, "*以上价格仅供参考");
        // The sizes are compared with ASSERT_EQ because the loop indexes both lists by the length
        // of the first; a shorter expected list would be read past its end.
        ASSERT_EQ(sheet.stone.size(), row.stoneLines.size());
        for (std::size_t i = 0; i < sheet.stone.size(); ++i) {
            EXPECT_EQ(sheet.stone[i].label, row.stoneLines[i].label);
            EXPECT_EQ(sheet.stone[i].value, row.stoneLines[i].value);
        }
        ASSERT_EQ(sheet.prices.size(), row.priceLines.size());
        for (std::size_t i = 0; i < sheet.prices.size(); ++i) {
            EXPECT_EQ(sheet.prices[i].label, row.priceLines[i].label);
            EXPECT_EQ(sheet.prices[i].value, row.priceLines[i].value);
        }
        // Compared as one text, so the line breaks and the order of the lines are fixed along with
        // the words.
        EXPECT_EQ(sheet.qrText, row.qrText);
        EXPECT_EQ(sheet.fileStem, row.fileStem);
    }
}

} // namespace
} // namespace gemvalo
