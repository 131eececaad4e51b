/*
 * Works out a market price and a discounted price in whole yuan, for a diamond from its grades and
 * weight and for a mounting from its grams. DiamondPrices checks its tables once, in the
 * constructor, so that quote() has only its own arguments to check before it indexes them.
 * MountingPrices does the same for a flat list of style and metal pairs. Tables that break a rule
 * raise std::invalid_argument; a request that the tables cannot price raises std::out_of_range.
 */
#include "Pricing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

namespace gemvalo::server {
namespace {

// A double holds this limit exactly, so a computed price can be compared with it before it is
// narrowed to 32 bits.
constexpr double kLargestPrice = std::numeric_limits<std::int32_t>::max();

// Hundredths 100 to 149 give "1.00-1.49 ct".
std::string bracketName(const CaratBracket& bracket)
{
    return caratText(bracket.fromHundredths) + "-" + caratText(bracket.toHundredths) + " ct";
}

// Infinity would pass the comparison alone, so finiteness is asked for too.
bool positive(double value)
{
    return std::isfinite(value) && value > 0;
}

// Codes must differ because lookups return the first match: the prices of a repeated code's second
// place could never be reached.
void checkScale(const std::vector<std::string>& codes, const char* scale)
{
    if (codes.empty())
        throw std::invalid_argument(std::string("the ") + scale + " scale is empty");
    // The views borrow from codes, which stays unchanged while the set lives.
    std::set<std::string_view> seen;
    for (const std::string& code : codes)
        if (code.empty() || !seen.insert(code).second)
            throw std::invalid_argument(std::string("the ") + scale + " scale repeats '" + code +
                                        "' or has an empty code");
}

void checkDiscount(double discountPercent)
{
    // NaN fails both range comparisons, so isfinite is what refuses it.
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
    // Written as a negation so that NaN is refused too; llround has no defined result for it. The
    // limit is tested before rounding, so whatever passes fits the cast.
    if (!(yuan >= 0) || yuan > kLargestPrice)
        throw std::out_of_range("price out of range");
    return static_cast<std::int32_t>(std::llround(yuan));
}

} // namespace

// Each decimal place is written on its own, which keeps the zeros: 149 gives "1.49" and 5 gives
// "0.05".
std::string caratText(int hundredths)
{
    std::string text = std::to_string(hundredths / 100) + ".";
    text += static_cast<char>('0' + hundredths % 100 / 10);
    text += static_cast<char>('0' + hundredths % 10);
    return text;
}

// Rounds the amount taken off, not the result: 1005 at 10 percent loses 100.5, rounded to 101, and
// leaves 904. A discount from 0 to below 100 keeps the result between 0 and market.
std::int32_t discounted(std::int32_t market, double discountPercent)
{
    return market - static_cast<std::int32_t>(std::llround(market * discountPercent / 100.0));
}

DiamondPrices::DiamondPrices(DiamondPriceTables tables) : m_tables(std::move(tables))
{
    // Runs after the move, since check() reads the member tables. If it throws, no object comes
    // into being, so every DiamondPrices in use has passed.
    check();
}

// The order matters: the scales are known to be filled and the table to have the right size before
// the loops at the end index into them.
void DiamondPrices::check() const
{
    const DiamondPriceTables& t = m_tables;
    checkScale(t.colors, "colour");
    checkScale(t.clarities, "clarity");
    std::vector<std::string> cutCodes = cuts();
    // Also proves that there is at least one cut, which t.cuts.back() below needs.
    checkScale(cutCodes, "cut");
    if (!positive(t.yuanPerDollar))
        throw std::invalid_argument("the exchange rate must be a positive number");
    checkDiscount(t.discountPercent);

    if (t.brackets.empty())
        throw std::invalid_argument("there are no carat brackets");
    // Brackets must start at 0.01 ct and leave no gap or overlap. After 1-29 and 30-39 the next
    // must start at 40; one from 41 is refused as not following on from 0.39 ct.
    int nextFrom = 1;
    for (const CaratBracket& bracket : t.brackets) {
        if (bracket.fromHundredths != nextFrom || bracket.toHundredths < bracket.fromHundredths)
            throw std::invalid_argument("carat bracket " + bracketName(bracket) +
                                        " does not follow on from " + caratText(nextFrom - 1) +
                                        " ct");
        nextFrom = bracket.toHundredths + 1;
    }

    // One price per combination: 2 brackets, 3 colours and 4 clarities need 24.
    const std::size_t cells = t.brackets.size() * t.colors.size() * t.clarities.size();
    if (t.dollarsPerCarat.size() != cells)
        throw std::invalid_argument("the price table has " +
                                    std::to_string(t.dollarsPerCarat.size()) +
                                    " prices, expected " + std::to_string(cells));

    // Cuts are listed from the cheapest factor to the dearest; equal neighbours are allowed.
    for (std::size_t i = 0; i < t.cuts.size(); ++i) {
        if (!positive(t.cuts[i].factor))
            throw std::invalid_argument("cut " + t.cuts[i].code + " has no positive factor");
        if (i > 0 && t.cuts[i].factor < t.cuts[i - 1].factor)
            throw std::invalid_argument("cut " + t.cuts[i].code + " is priced below cut " +
                                        t.cuts[i - 1].code);
    }

    // These three conditions make every quote rise, or stay, whenever a grade or the
    // weight gets better: within a bracket the price is linear in the weight.
    const double topFactor = t.cuts.back().factor;
    // Comparing each cell with its lower neighbour in colour, clarity and bracket is enough, since
    // the order carries over from neighbour to neighbour.
    for (std::size_t b = 0; b < t.brackets.size(); ++b) {
        for (std::size_t c = 0; c < t.colors.size(); ++c) {
            for (std::size_t k = 0; k < t.clarities.size(); ++k) {
                const double price = dollarsPerCarat(b, c, k);
                const std::string where = "colour " + t.colors[c] + ", clarity " + t.clarities[k] +
                                          " at " + bracketName(t.brackets[b]);
                // Comes before the comparisons, which a NaN price would slip through.
                if (!positive(price))
                    throw std::invalid_argument("the price of " + where + " is not positive");
                if (c > 0 && price < dollarsPerCarat(b, c - 1, k))
                    throw std::invalid_argument("the price of " + where + " is below colour " +
                                                t.colors[c - 1] + "'s");
                if (k > 0 && price < dollarsPerCarat(b, c, k - 1))
                    throw std::invalid_argument("the price of " + where + " is below clarity " +
                                                t.clarities[k - 1] + "'s");
                if (b > 0 && price < dollarsPerCarat(b - 1, c, k))
                    throw std::invalid_argument("the price of " + where + " is below that of " +
                                                bracketName(t.brackets[b - 1]));
                // The dearest quote this cell can give: the bracket's heaviest weight in the best
                // cut. At 10000 dollars per carat, 149 hundredths, factor 1.2 and 7 yuan per
                // dollar it is 125160. quote() multiplies in the same order, so its result stays
                // within the limit.
                if (price * t.brackets[b].toHundredths / 100.0 * topFactor * t.yuanPerDollar >
                    kLargestPrice)
                    throw std::invalid_argument("the price of " + where +
                                                " does not fit a 32-bit integer");
            }
        }
    }
}

std::vector<std::string> DiamondPrices::cuts() const
{
    std::vector<std::string> codes;
    codes.reserve(m_tables.cuts.size());
    for (const CutGrade& cut : m_tables.cuts)
        codes.push_back(cut.code);
    return codes;
}

// Codes are compared exactly, upper and lower case included. The index found is what quote()
// takes.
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

// Clarity varies fastest, then colour, then bracket. With 3 colours and 4 clarities, bracket 1,
// colour 2, clarity 3 is cell (1 * 3 + 2) * 4 + 3 = 23. Indices are not checked here; callers must
// keep them in range.
double DiamondPrices::dollarsPerCarat(std::size_t bracket, std::size_t color,
                                      std::size_t clarity) const
{
    return m_tables
        .dollarsPerCarat[(bracket * m_tables.colors.size() + color) * m_tables.clarities.size() +
                         clarity];
}

Quote DiamondPrices::quote(std::size_t color, std::size_t clarity, std::size_t cut,
                           int hundredths) const
{
    const DiamondPriceTables& t = m_tables;
    // The weight limit protects the search below: a weight past the last bracket would find none
    // and index past the table.
    if (color >= t.colors.size() || clarity >= t.clarities.size() || cut >= t.cuts.size() ||
        hundredths < 0 || hundredths > maxHundredths())
        throw std::out_of_range("no price for this stone");
    // Zero lies below the first bracket, which starts at 1, and costs nothing.
    if (hundredths == 0)
        return {0, 0};
    // Since brackets ascend without gaps, the first one that ends at or above the weight holds it:
    // with 1-29 and 30-39, a weight of 30 passes the first and stops at the second.
    const auto bracket =
        std::find_if(t.brackets.begin(), t.brackets.end(),
                     [&](const CaratBracket& b) { return hundredths <= b.toHundredths; });
    const double perCarat =
        dollarsPerCarat(static_cast<std::size_t>(bracket - t.brackets.begin()), color, clarity);
    // Each step is monotonic in each operand, so rounding never makes a better stone cheaper.
    const std::int32_t market =
        roundedPrice(perCarat * hundredths / 100.0 * t.cuts[cut].factor * t.yuanPerDollar);
    return {market, discounted(market, t.discountPercent)};
}

MountingPrices::MountingPrices(std::vector<MountingPrice> prices, double discountPercent)
    : m_prices(std::move(prices)), m_discountPercent(discountPercent)
{
    checkDiscount(discountPercent);
    // Reads m_prices, as the parameter has been moved from.
    for (std::size_t i = 0; i < m_prices.size(); ++i) {
        const MountingPrice& p = m_prices[i];
        if (!positive(p.defaultGrams) || !positive(p.yuanPerGram))
            throw std::invalid_argument("mounting " + p.style + " in " + p.metal +
                                        " needs a positive weight and price");
        // Looks back only, so each pair is compared once. find() would never reach a second entry
        // for the same style and metal.
        for (std::size_t j = 0; j < i; ++j)
            if (m_prices[j].style == p.style && m_prices[j].metal == p.metal)
                throw std::invalid_argument("mounting " + p.style + " in " + p.metal +
                                            " is listed twice");
    }
}

// The pointer leads into m_prices, so it must not outlive this object; null means the pair is not
// listed.
const MountingPrice* MountingPrices::find(std::string_view style, std::string_view metal) const
{
    for (const MountingPrice& p : m_prices)
        if (p.style == style && p.metal == metal)
            return &p;
    return nullptr;
}

Quote MountingPrices::quote(const MountingPrice& mounting, double grams) const
{
    // The weight comes from the caller, not from defaultGrams. A negative or NaN weight, or a
    // price too large, makes roundedPrice() throw.
    const std::int32_t market = roundedPrice(mounting.yuanPerGram * grams);
    return {market, discounted(market, m_discountPercent)};
}

} // namespace gemvalo::server
