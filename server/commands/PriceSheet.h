#pragma once

// The diamond price list as one CSV sheet that a spreadsheet program opens as a grid: per
// weight bracket a header row naming it ("1.00-1.49") and the clarities, best first, then one
// row per colour, best first, with US dollars per carat in the cells; a blank row between
// brackets. Every cell is ASCII, so the sheet reads the same in any code page a spreadsheet
// saves it in.

#include "server/store/PriceListCheck.h"
#include "server/store/Pricing.h"

#include <cstddef>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace gemvalo::server {

std::string writePriceSheet(const DiamondPriceTables& tables);

// The text is no price sheet at all: a workbook, not text, unbalanced quotes, another
// separator or another layout.
class SheetRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where each bracket and cell of a sheet that was read stands in it, as a spreadsheet shows it.
class SheetPlaces final : public PriceListPlaces {
public:
    std::string bracket(std::size_t bracket) const override;
    std::string cell(std::size_t bracket, std::size_t color, std::size_t clarity) const override;
    std::string cellText(std::size_t bracket, std::size_t color,
                         std::size_t clarity) const override;
    std::string otherCell(std::size_t bracket, std::size_t color, std::size_t clarity,
                          std::size_t otherBracket, std::size_t otherColor,
                          std::size_t otherClarity) const override;
    bool textsAreUtf8() const override { return m_utf8; }
    bool cellReported(std::size_t bracket, std::size_t color, std::size_t clarity) const override;

private:
    friend class SheetReader;
    struct Bracket {
        std::size_t headerRow = 0;
        std::vector<std::size_t> colorRows;      // by colour; 0 where the sheet has none
        std::vector<std::size_t> clarityColumns; // by clarity; 0 where the sheet has none
    };
    std::vector<Bracket> m_brackets; // as the tables order them, lightest first
    std::map<std::tuple<std::size_t, std::size_t, std::size_t>, std::string> m_texts;
    bool m_utf8 = true;
};

struct ReadSheet {
    // The service's scales, rate and cuts with the sheet's brackets (lightest first) and
    // prices; NaN where a cell holds no number.
    DiamondPriceTables tables;
    SheetPlaces places;
    // What is wrong with the layout and with the list, in that order, each with its place.
    PriceListFaults faults;
};

// "F" for the sixth column, "AA" for the 27th; columns count from 1.
std::string columnName(std::size_t column);

// Reads a sheet as writePriceSheet writes it or as a spreadsheet saves it after editing:
// with or without a byte-order mark, any line ends, quoted cells, trailing empty columns.
// Its grade codes must be exactly those of the service's scales; brackets may be re-cut and
// must reach reachHundredths. Throws SheetRefused when the text is no price sheet.
ReadSheet readPriceSheet(std::string_view text, const DiamondPriceTables& service,
                         int reachHundredths, std::size_t faultLimit = 20);

} // namespace gemvalo::server
