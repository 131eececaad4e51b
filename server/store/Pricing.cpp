/*
 * Turns checked price tables into quotes in whole yuan for diamonds and mountings. Both classes
 * take over their tables in the constructor and throw std::invalid_argument when these break a
 * rule, so quote and the lookups work on data that has passed. Callers turn codes into indices or
 * find a mounting first, then ask for a quote. Both kinds of quote end in roundedPrice for the
 * market price and discounted for the reduced one.
 */
#include "server/store/Pricing.h"

#include "server/store/PriceListCheck.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

namespace gemvalo::server {
namespace {

constexpr double kLargestPrice = std::numeric_limits<std::int32_t>::max();

bool positive(double value)
{
    // Infinity is greater than 0 and has to be excluded by itself.
    return std::isfinite(value) && value > 0;
}

void checkScale(const std::vector<std::string>& codes, const char* scale)
{
    if (codes.empty())
        throw std::invalid_argument(std::string("the ") + scale + " scale is empty");
    std::set<std::string_view> seen;
    for (const std::string& code : codes)
        if (code.empty() || !seen.insert(code).second)
            throw std::invalid_argument(std::string("the ") + scale + " scale repeats '" + code +
                                        "' or has an empty code");
}

void checkDiscount(double discountPercent)
{
    // NaN would pass both comparisons, so isfinite has to reject it. Staying below 100 is also
    // what keeps discounted from reversing the order of two prices.
    if (!std::isfinite(discountPercent) || discountPercent < 0 || discountPercent >= 100)
        throw std::invalid_argument("the discount must be at least 0 and below 100 percent");
}

std::optional<std::size_t> indexOf(const std::vector<std::string>& codes, std::string_view code)
{
    const auto it = std::find(codes.begin(), codes.end(), code);
    if (it == codes.end())
        return std::nullopt;
    return static_cast<std::size_t>(it - codes.begin());
}

std::int32_t roundedPrice(double yuan)
{
    // Written as a negation so that NaN is refused too. The limit is a whole number, so rounding a
    // value within it cannot pass it and the cast fits.
    if (!(yuan >= 0) || yuan > kLargestPrice)
        throw std::out_of_range("price out of range");
    return static_cast<std::int32_t>(std::llround(yuan));
}

} // namespace

std::string caratText(int hundredths)
{
    // The two digits are written one by one to keep the zeros: 7 gives "0.07" and 150 gives
    // "1.50".
    std::string text = std::to_string(hundredths / 100) + ".";
    text += static_cast<char>('0' + hundredths % 100 / 10);
    text += static_cast<char>('0' + hundredths % 10);
    return text;
}

std::int32_t discounted(std::int32_t market, double discountPercent)
{
    // The discount is rounded, not the result: 10 percent of 999 is 99.9, taken as 100, which
    // leaves 899. One yuan more on the market raises the discount by at most one, so a dearer
    // stone never ends up cheaper after it.
    return market - static_cast<std::int32_t>(std::llround(market * discountPercent / 100.0));
}

DiamondPrices::DiamondPrices(DiamondPriceTables tables) : m_tables(std::move(tables))
{
    check();
}

void DiamondPrices::check() const
{
    const DiamondPriceTables& t = m_tables;
    // The cuts and the exchange rate are checked before the price list, because checkPriceList
    // takes the last cut as the one with the highest factor and multiplies by the rate.
    checkScale(cuts(), "cut");
    for (std::size_t i = 0; i < t.cuts.size(); ++i) {
        if (!positive(t.cuts[i].factor))
            throw std::invalid_argument("cut " + t.cuts[i].code + " has no positive factor");
        // Cuts are listed worst first, and equal factors are allowed.
        if (i > 0 && t.cuts[i].factor < t.cuts[i - 1].factor)
            throw std::invalid_argument("cut " + t.cuts[i].code + " is priced below cut " +
                                        t.cuts[i - 1].code);
    }
    if (!positive(t.yuanPerDollar))
        throw std::invalid_argument("the exchange rate must be a positive number");
    checkDiscount(t.discountPercent);

    const PriceListFaults faults = checkPriceList(t, PriceListPlaces{});
    // The default limit of 20 ensures that a single fault is also a listed one, so front() has
    // something to return.
    if (faults.total == 1)
        throw std::invalid_argument("the price list has a fault: " + faults.listed.front());
    if (!faults.empty())
        throw std::invalid_argument("the price list has " + std::to_string(faults.total) +
                                    " faults:\n" + faults.lines("  "));
}

std::vector<std::string> DiamondPrices::cuts() const
{
    std::vector<std::string> codes;
    codes.reserve(m_tables.cuts.size());
    for (const CutGrade& cut : m_tables.cuts)
        codes.push_back(cut.code);
    return codes;
}

std::optional<std::size_t> DiamondPrices::colorIndex(std::string_view code) const
{
    return indexOf(m_tables.colors, code);
}

std::optional<std::size_t> DiamondPrices::clarityIndex(std::string_view code) const
{
    return indexOf(m_tables.clarities, code);
}

std::optional<std::size_t> DiamondPrices::cutIndex(std::string_view code) const
{
    for (std::size_t i = 0; i < m_tables.cuts.size(); ++i)
        if (m_tables.cuts[i].code == code)
            return i;
    return std::nullopt;
}

double DiamondPrices::dollarsPerCarat(std::size_t bracket, std::size_t color,
                                      std::size_t clarity) const
{
    // Uses the same layout as checkPriceList: bracket, then colour, then clarity. The indices are
    // not checked here, so the caller must have done so.
    return m_tables
        .dollarsPerCarat[(bracket * m_tables.colors.size() + color) * m_tables.clarities.size() +
                         clarity];
}

Quote DiamondPrices::quote(std::size_t color, std::size_t clarity, std::size_t cut,
                           int hundredths) const
{
    const DiamondPriceTables& t = m_tables;
    // This has to come before any table access, as the lookups below index without checks.
    if (color >= t.colors.size() || clarity >= t.clarities.size() || cut >= t.cuts.size() ||
        hundredths < 0 || hundredths > maxHundredths())
        throw std::out_of_range("no price for this stone");
    // No bracket covers a weight of 0, since the first starts at 0.01 ct.
    if (hundredths == 0)
        return {0, 0};
    // Comparing the upper end alone is enough because the brackets ascend without gaps. With
    // 0.01-0.49 and 0.50-0.69, a weight of 50 fails the first and takes the second. The result is
    // used without a test for end(), so the weight must lie within the last bracket.
    const auto bracket =
        std::find_if(t.brackets.begin(), t.brackets.end(),
                     [&](const CaratBracket& b) { return hundredths <= b.toHundredths; });
    const double perCarat =
        dollarsPerCarat(static_cast<std::size_t>(bracket - t.brackets.begin()), color, clarity);
    // Each step is monotonic in each operand, so rounding never makes a better stone cheaper.
    const std::int32_t market =
        roundedPrice(perCarat * hundredths / 100.0 * t.cuts[cut].factor * t.yuanPerDollar);
    // The discount is taken from the rounded market price, so the two figures shown agree with
    // each other.
    return {market, discounted(market, t.discountPercent)};
}

MountingPrices::MountingPrices(std::vector<MountingPrice> prices, double discountPercent)
    : m_prices(std::move(prices)), m_discountPercent(discountPercent)
{
    checkDiscount(discountPercent);
    for (std::size_t i = 0; i < m_prices.size(); ++i) {
        const MountingPrice& p = m_prices[i];
        if (!positive(p.defaultGrams) || !positive(p.yuanPerGram))
            throw std::invalid_argument("mounting " + p.style + " in " + p.metal +
                                        " needs a positive weight and price");
        // Each entry is compared with those before it, so a pair of style and metal is unique and
        // the first match in find is the only one.
        for (std::size_t j = 0; j < i; ++j)
            if (m_prices[j].style == p.style && m_prices[j].metal == p.metal)
                throw std::invalid_argument("mounting " + p.style + " in " + p.metal +
                                            " is listed twice");
    }
}

const MountingPrice* MountingPrices::find(std::string_view style, std::string_view metal) const
{
    for (const MountingPrice& p : m_prices)
        if (p.style == style && p.metal == metal)
            return &p;
    return nullptr;
}

Quote MountingPrices::quote(const MountingPrice& mounting, double grams) const
{
    // The weight is the caller's, not defaultGrams. A negative or NaN weight makes roundedPrice
    // throw std::out_of_range.
    const std::int32_t market = roundedPrice(mounting.yuanPerGram * grams);
    return {market, discounted(market, m_discountPercent)};
}

} // namespace gemvalo::server
