#pragma once

// How the service prices a loose diamond and a ring mounting. Diamonds follow the usual
// structure of published price lists: US dollars per carat by colour, clarity and carat
// bracket, scaled by the cut and converted to yuan; the maker's own price is the market
// price less the maker's discount. Weights are whole hundredths of a carat.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gemvalo::server {

struct CaratBracket {
    int fromHundredths; // inclusive
    int toHundredths;   // inclusive
};

struct CutGrade {
    std::string code;
    double factor;
};

// The diamond price tables as stored, before they are checked.
struct DiamondPriceTables {
    std::vector<std::string> colors;    // worst to best
    std::vector<std::string> clarities; // worst to best
    std::vector<CutGrade> cuts;         // worst to best
    std::vector<CaratBracket> brackets; // lightest first
    // Dollars per carat of bracket b, colour c and clarity k at
    // [(b * colors.size() + c) * clarities.size() + k].
    std::vector<double> dollarsPerCarat;
    double yuanPerDollar = 0;
    double discountPercent = 0;
};

struct Quote {
    std::int32_t market; // yuan
    std::int32_t own;    // yuan
};

// "0.30" for 30 hundredths of a carat.
std::string caratText(int hundredths);

// The maker's price: the market price less the discount, rounded to the yuan.
std::int32_t discounted(std::int32_t market, double discountPercent);

class DiamondPrices {
public:
    // Throws std::invalid_argument naming the first fault of the tables: gaps, missing
    // prices, or a price that falls where a grade or the weight gets better.
    explicit DiamondPrices(DiamondPriceTables tables);

    const std::vector<std::string>& colors() const { return m_tables.colors; }
    const std::vector<std::string>& clarities() const { return m_tables.clarities; }
    std::vector<std::string> cuts() const;

    std::optional<std::size_t> colorIndex(std::string_view code) const;
    std::optional<std::size_t> clarityIndex(std::string_view code) const;
    std::optional<std::size_t> cutIndex(std::string_view code) const;

    // The heaviest weight the tables price.
    int maxHundredths() const { return m_tables.brackets.back().toHundredths; }

    // Grades by index; a weight of 0 costs nothing. Throws std::out_of_range outside the tables.
    Quote quote(std::size_t color, std::size_t clarity, std::size_t cut, int hundredths) const;

private:
    double dollarsPerCarat(std::size_t bracket, std::size_t color, std::size_t clarity) const;
    void check() const;

    DiamondPriceTables m_tables;
};

struct MountingPrice {
    std::string style;
    std::string metal;
    double defaultGrams;
    double yuanPerGram;
};

// Ring mountings by style and metal, priced by weight in grams.
class MountingPrices {
public:
    // Throws std::invalid_argument on a duplicate or a non-positive figure.
    MountingPrices(std::vector<MountingPrice> prices, double discountPercent);

    const MountingPrice* find(std::string_view style, std::string_view metal) const;

    // Throws std::out_of_range when the price does not fit a 32-bit integer.
    Quote quote(const MountingPrice& mounting, double grams) const;

private:
    std::vector<MountingPrice> m_prices;
    double m_discountPercent;
};

} // namespace gemvalo::server
