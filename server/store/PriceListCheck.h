#pragma once

// The one check of the diamond price list, used by the service when it loads its database and
// by the price-sheet import before it changes anything. It collects every fault instead of
// stopping at the first, each with its place as the reader of the list sees it.

#include "server/store/Pricing.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace gemvalo::server {

// Where a bracket or a cell of the list lies ("row 14, column F" in a sheet); empty where the
// list has no places to show, as in the database.
class PriceListPlaces {
public:
    virtual ~PriceListPlaces() = default;
    virtual std::string bracket(std::size_t /*bracket*/) const { return {}; }
    virtual std::string cell(std::size_t /*bracket*/, std::size_t /*color*/,
                             std::size_t /*clarity*/) const
    {
        return {};
    }
    // What a cell holds that is no number (NaN in the tables); empty for a cell left empty.
    virtual std::string cellText(std::size_t /*bracket*/, std::size_t /*color*/,
                                 std::size_t /*clarity*/) const
    {
        return {};
    }
    // Where another cell lies, said from the cell (b, c, k): "column F" in the same row.
    virtual std::string otherCell(std::size_t /*b*/, std::size_t /*c*/, std::size_t /*k*/,
                                  std::size_t /*otherBracket*/, std::size_t /*otherColor*/,
                                  std::size_t /*otherClarity*/) const
    {
        return {};
    }
    // Whether the texts of the list are UTF-8; where not, what they hold is quoted in escapes.
    virtual bool textsAreUtf8() const { return true; }
    // A cell whose absence the reader of the list has reported already (a missing row).
    virtual bool cellReported(std::size_t /*bracket*/, std::size_t /*color*/,
                              std::size_t /*clarity*/) const
    {
        return false;
    }
};

struct PriceListFaults {
    std::vector<std::string> listed; // at most the limit asked for, in the list's order
    std::size_t total = 0;

    bool empty() const { return total == 0; }
    void add(std::string fault, std::size_t limit);
    // The listed faults on one line each, then "... and N more" when some were left off.
    std::string lines(const std::string& indent) const;
};

// At most 40 bytes of what the other side wrote, for a message of one line: cut at a character
// boundary, control characters as spaces, and every byte that is not UTF-8 (a note saved in
// the system's code page, say) as \xHH, so that no terminal shows it garbled. Text known to
// come from a file that is not UTF-8 has all its bytes beyond ASCII escaped.
std::string excerpt(std::string_view text, bool utf8 = true);

// Whether all of text is UTF-8.
bool isUtf8(std::string_view text);

// "1.00-1.49"
std::string bracketText(const CaratBracket& bracket);

// A price in its shortest exact decimal form, never in exponent notation: "8200", "8412.5".
std::string priceText(double dollars);

// Checks the scales, the brackets (lightest first: from 0.01 ct without gaps or overlaps, and
// up to reachHundredths when that is not 0) and every cell: a positive number, never below the
// next worse colour, the next worse clarity or the next lighter bracket, and small enough to
// price in yuan at the tables' exchange rate and best cut. Cells that hold NaN are reported
// as holding no number and compared with nothing.
PriceListFaults checkPriceList(const DiamondPriceTables& tables, const PriceListPlaces& places,
                               int reachHundredths = 0, std::size_t limit = 20);

} // namespace gemvalo::server
