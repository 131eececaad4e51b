/*
 * Checks price tables for consistency, collecting faults instead of stopping at the first.
 * checkPriceList() looks at the scales, then the weight brackets, then the number of prices and
 * only then each price, since the cell lookups rely on a matching count. Faults go through
 * PriceListFaults::add(), which keeps the first texts up to a limit and counts the rest for
 * lines() to report. PriceListPlaces supplies the wording of where a fault lies.
 */
#include "PriceListCheck.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <set>

namespace gemvalo::server {
namespace {

constexpr double kLargestYuan = std::numeric_limits<std::int32_t>::max();
constexpr std::size_t kLongestQuotedText = 40;

std::string placed(const std::string& place, const std::string& fault)
{
    return place.empty() ? fault : place + ": " + fault;
}

void checkScale(const std::vector<std::string>& codes, const char* scale, PriceListFaults& faults,
                std::size_t limit)
{
    if (codes.empty())
        faults.add(std::string("the ") + scale + " scale is empty", limit);
    // Holds views into codes, which outlives the set. insert() reports false for a code seen
    // before, so the later of two equal codes is the one reported.
    std::set<std::string_view> seen;
    for (const std::string& code : codes)
        if (code.empty() || !seen.insert(code).second)
            faults.add(std::string("the ") + scale + " scale repeats '" + code +
                           "' or has an empty code",
                       limit);
}

} // namespace

void PriceListFaults::add(std::string fault, std::size_t limit)
{
    if (listed.size() < limit)
        listed.push_back(std::move(fault));
    // Counts past the limit too: with a limit of 20 and 23 faults, lines() prints 20 and then "...
    // and 3 more".
    ++total;
}

std::string PriceListFaults::lines(const std::string& indent) const
{
    std::string text;
    for (const std::string& fault : listed)
        text += indent + fault + "\n";
    if (total > listed.size())
        text += indent + "... and " + std::to_string(total - listed.size()) + " more\n";
    return text;
}

std::string excerpt(std::string_view text)
{
    std::string cut;
    if (text.size() <= kLongestQuotedText) {
        cut = text;
    } else {
        std::size_t end = kLongestQuotedText;
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back to that
        // character's first byte and drops it whole. With a three-byte character at bytes 39 to
        // 41, end goes from 40 to 39 and 39 bytes are kept.
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        cut = std::string(text.substr(0, end)) + "...";
    }
    // A line break or other control character in the quoted text would break up the fault's single
    // line.
    for (char& c : cut)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return cut;
}

std::string bracketText(const CaratBracket& bracket)
{
    return caratText(bracket.fromHundredths) + "-" + caratText(bracket.toHundredths);
}

std::string priceText(double dollars)
{
    // Fixed notation needs up to 309 digits before the point for the largest doubles and over 320
    // characters for the smallest, so 400 holds them. Without a precision, to_chars() writes the
    // shortest text that reads back as the same value.
    char buffer[400];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, dollars, std::chars_format::fixed);
    if (ec != std::errc())
        return std::to_string(dollars);
    return {buffer, end};
}

PriceListFaults checkPriceList(const DiamondPriceTables& t, const PriceListPlaces& places,
                               int reachHundredths, std::size_t limit)
{
    PriceListFaults faults;
    checkScale(t.colors, "colour", faults, limit);
    checkScale(t.clarities, "clarity", faults, limit);

    if (t.brackets.empty())
        faults.add("there are no weight brackets", limit);
    for (std::size_t b = 0; b < t.brackets.size(); ++b) {
        const CaratBracket& bracket = t.brackets[b];
        const std::string place = places.bracket(b);
        const std::string name = bracketText(bracket);
        if (bracket.toHundredths < bracket.fromHundredths)
            faults.add(placed(place, "the bracket " + name + " ends before it starts"), limit);
        if (b == 0) {
            if (bracket.fromHundredths != 1)
                faults.add(placed(place, "the first bracket " + name + " starts at " +
                                             caratText(bracket.fromHundredths) + ", not 0.01"),
                           limit);
            continue;
        }
        // Both ends are inclusive, in hundredths. After a bracket ending at 39 the next must start
        // at 40; 41 leaves a gap and 39 overlaps.
        const CaratBracket& previous = t.brackets[b - 1];
        if (bracket.fromHundredths > previous.toHundredths + 1)
            faults.add(placed(place, "the bracket " + name + " leaves a gap after " +
                                         bracketText(previous)),
                       limit);
        else if (bracket.fromHundredths <= previous.toHundredths)
            faults.add(placed(place, "the bracket " + name + " overlaps " + bracketText(previous)),
                       limit);
    }
    if (!t.brackets.empty() && reachHundredths > t.brackets.back().toHundredths)
        faults.add(placed(places.bracket(t.brackets.size() - 1),
                          "the last bracket " + bracketText(t.brackets.back()) +
                              " ends below the maximum weight " + caratText(reachHundredths)),
                   limit);

    const std::size_t colors = t.colors.size();
    const std::size_t clarities = t.clarities.size();
    const std::size_t cells = t.brackets.size() * colors * clarities;
    // The lookups below index without a bounds check, so a wrong count ends the check here with
    // the faults found so far.
    if (t.dollarsPerCarat.size() != cells) {
        faults.add("the price list has " + std::to_string(t.dollarsPerCarat.size()) +
                       " prices, expected " + std::to_string(cells),
                   limit);
        return faults;
    }

    // Whatever rounding does on the way, these make every quote rise, or stay, whenever a
    // grade or the weight gets better: within a bracket the price is linear in the weight.
    const double topFactor = t.cuts.empty() ? 0 : t.cuts.back().factor;
    auto at = [&](std::size_t b, std::size_t c, std::size_t k) {
        // Clarity varies fastest, then colour, then bracket: with 7 colours and 8 clarities, cell
        // (1, 2, 3) is at (1 * 7 + 2) * 8 + 3 = 75.
        return t.dollarsPerCarat[(b * colors + c) * clarities + k];
    };
    for (std::size_t b = 0; b < t.brackets.size(); ++b) {
        const std::string bracket = bracketText(t.brackets[b]);
        // Best first, as the sheet shows them.
        for (std::size_t c = colors; c-- > 0;) {
            for (std::size_t k = clarities; k-- > 0;) {
                const double price = at(b, c, k);
                const std::string place = places.cell(b, c, k);
                const std::string ofClarity =
                    t.clarities[k] + " for colour " + t.colors[c] + " in " + bracket;
                if (std::isnan(price)) {
                    // NaN marks a cell without a usable number; one that was reported already is
                    // not counted twice.
                    if (places.cellReported(b, c, k))
                        continue;
                    const std::string text = places.cellText(b, c, k);
                    if (text.empty())
                        faults.add(placed(place, ofClarity + " has no price"), limit);
                    else if (text.starts_with('='))
                        faults.add(placed(place, ofClarity + " is a formula (" + excerpt(text) +
                                                     "); only numbers are read, never formulas"),
                                   limit);
                    else
                        faults.add(
                            placed(place, ofClarity + " is '" + excerpt(text) + "', not a number"),
                            limit);
                    continue;
                }
                const std::string is = " is " + priceText(price);
                if (!(price > 0) || !std::isfinite(price)) {
                    faults.add(placed(place, ofClarity + is + ", not a positive price"), limit);
                    continue;
                }
                // The scales run from worst to best, so the grade before must not cost more;
                // comparing neighbours is enough to order a whole scale. A comparison with a NaN
                // neighbour is false, so an unreadable cell raises no second fault here.
                if (k > 0 && price < at(b, c, k - 1))
                    faults.add(placed(place, ofClarity + is + ", below " + t.clarities[k - 1] +
                                                 "'s " + priceText(at(b, c, k - 1))),
                               limit);
                if (c > 0 && price < at(b, c - 1, k))
                    faults.add(placed(place, "colour " + t.colors[c] + " for " + t.clarities[k] +
                                                 " in " + bracket + is + ", below colour " +
                                                 t.colors[c - 1] + "'s " +
                                                 priceText(at(b, c - 1, k))),
                               limit);
                // Prices are per carat, so a fall between brackets could make a stone just past
                // the boundary cheaper than a lighter one.
                if (b > 0 && price < at(b - 1, c, k))
                    faults.add(placed(place, ofClarity + is + ", below " +
                                                 bracketText(t.brackets[b - 1]) + "'s " +
                                                 priceText(at(b - 1, c, k))),
                               limit);
                // Takes the heaviest stone of the bracket and the last cut's factor: 20000 dollars
                // per carat at 500 hundredths, factor 1 and 7 yuan per dollar give 700000, well
                // within the limit. Without cuts the factor is 0 and finite values do not trip
                // this test.
                if (price * t.brackets[b].toHundredths / 100.0 * topFactor * t.yuanPerDollar >
                    kLargestYuan)
                    faults.add(placed(place, ofClarity + is +
                                                 ", too high to price in yuan (a stone would "
                                                 "cost more than 2147483647 yuan)"),
                               limit);
            }
        }
    }
    return faults;
}

} // namespace gemvalo::server
