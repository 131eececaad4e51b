#pragma once

// The quote the customer takes away, decided without drawing it: which lines it has, the text its
// QR code holds and the name its files get. The figures are the ones the price boxes show at the
// click, never asked again.

#include "ui/rules/PriceRefresh.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace gemvalo {

inline constexpr const char* kQuoteTitle = "钻石报价单";
// The maker's name as the skin writes it in the logo and before "建议价为".
inline constexpr const char* kMakerName = "珍维珑";
inline constexpr const char* kMakerBrand = "珍维珑钻石";

// A stone whose prices the boxes show: the selection they were asked for and the figures.
struct QuotedStone {
    Selection stone;
    PriceFigures figures;
};

// Whether the boxes show prices of the current selection that a quote may carry: figures that
// came from the service for this very stone. Waiting ("正在计算"), a failure (empty boxes), a
// weight of 0 and a retired version (nothing quoted) offer none.
bool quoteOffered(const std::optional<QuotedStone>& shown, const Selection& current);

struct QuoteLine {
    QString label;
    QString value;
};

struct QuoteSheet {
    QString title;                 // "钻石报价单"
    QString brand;                 // the maker's name under the logo
    QString issued;                // "2026-12-18 15:32"
    std::vector<QuoteLine> stone;  // colour, clarity, cut, weight: the window's caption, the code
    std::vector<QuoteLine> prices; // market, the maker's, and the saving when the box shows one
    QString footNote;              // the window's foot-note under the prices
    QString qrText;                // the quote as plain text, for the QR code
    QString fileStem;              // "报价单-G-VS1-VG-1.02ct-20261218-1532"
};

QuoteSheet quoteSheet(const QuotedStone& quoted, const QString& footNote, const QDateTime& issued);

} // namespace gemvalo
