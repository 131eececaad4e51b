/*
 * Walks a diamond price table and collects what is wrong with it as readable messages.
 * checkPriceList goes through the scales, then the brackets, then the cells, and hands each fault
 * to PriceListFaults::add, which keeps the first ones up to a limit and counts the rest. Positions
 * and raw cell texts come from the PriceListPlaces passed in, so one walk serves lists with and
 * without places. The cells are visited once their number is known to match the scales and
 * brackets. The helpers excerpt, bracketText and priceText shape the quoted parts of the messages.
 */
#include "server/store/PriceListCheck.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>

namespace gemvalo::server {
namespace {

// Quotes are held as std::int32_t, so a stone may cost at most 2147483647 yuan.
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
    // The set holds views into codes, which outlives it. Of the codes A, B, A only the third is a
    // fault; an empty code is one each time and never reaches the set.
    std::set<std::string_view> seen;
    for (const std::string& code : codes)
        if (code.empty() || !seen.insert(code).second)
            faults.add(std::string("the ") + scale + " scale repeats '" + code +
                           "' or has an empty code",
                       limit);
}

// The bytes of the UTF-8 character text begins with; 0 where it begins with none.
std::size_t utf8Length(std::string_view text)
{
    // The text must not be empty, since its first byte is read unchecked; both callers test for
    // the end first. The cast keeps bytes from 0x80 up from comparing as negative where char is
    // signed.
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the second byte's range
    // C0 and C1 are left out because they could only spell characters that fit in one byte. Like
    // the continuation bytes 80 to BF, they end at the return of 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 needs a second byte from 90 up to avoid an overlong form, and F4 one up to 8F to stay
        // within U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The size is tested first, so a character cut off by the end of the text gives 0 and nothing
    // is read past it. E2 82 AC passes here and in the loop below and gives 3.
    if (text.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
    return length;
}

} // namespace

void PriceListFaults::add(std::string fault, std::size_t limit)
{
    if (listed.size() < limit)
        listed.push_back(std::move(fault));
    // Counted even when the text is dropped, so that empty() and the "more" line stay right at any
    // limit, 0 included.
    ++total;
}

std::string PriceListFaults::lines(const std::string& indent) const
{
    std::string text;
    for (const std::string& fault : listed)
        text += indent + fault + "\n";
    // With 23 faults and a limit of 20 this says "... and 3 more".
    if (total > listed.size())
        text += indent + "... and " + std::to_string(total - listed.size()) + " more\n";
    return text;
}

bool isUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8Length(text.substr(i));
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string excerpt(std::string_view text, bool utf8)
{
    std::string cut;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // Where the text is not UTF-8, bytes beyond ASCII get length 0 without being decoded, as
        // they could form a valid character by chance.
        const std::size_t length = utf8 || lead < 0x80 ? utf8Length(text.substr(i)) : 0;
        // The limit counts bytes of the source, not of the result, where an escape takes four.
        // After 39 bytes a two-byte character no longer fits and is left out whole; a text of
        // exactly 40 bytes stays uncut.
        if (i + std::max<std::size_t>(length, 1) > kLongestQuotedText) {
            cut += "...";
            break;
        }
        // One byte is escaped and the scan resumes at the next, so the text after a stray byte is
        // still readable. The byte E9 becomes \xE9.
        if (length == 0) {
            constexpr char kDigits[] = "0123456789ABCDEF";
            cut += "\\x";
            cut += kDigits[lead >> 4];
            cut += kDigits[lead & 0xF];
            ++i;
            continue;
        }
        // A line break or tab in the source would otherwise split or shift the one-line message.
        if (length == 1 && (lead < 0x20 || lead == 0x7F))
            cut += ' ';
        else
            cut.append(text.substr(i, length));
        i += length;
    }
    return cut;
}

std::string bracketText(const CaratBracket& bracket)
{
    return caratText(bracket.fromHundredths) + "-" + caratText(bracket.toHundredths);
}

std::string priceText(double dollars)
{
    // Fixed notation can need over 300 characters for the largest and the smallest doubles, which
    // 400 hold.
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
        // The first bracket has no predecessor, so it is held to the start of the scale, 1
        // hundredth, instead.
        if (b == 0) {
            if (bracket.fromHundredths != 1)
                faults.add(placed(place, "the first bracket " + name + " starts at " +
                                             caratText(bracket.fromHundredths) + ", not 0.01"),
                           limit);
            continue;
        }
        // Both ends are inclusive, so after a bracket that ends at 49 the next must start at 50:
        // 51 leaves a gap and 49 overlaps.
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
    // The index below is computed from the sizes of the scales and brackets, so with any other
    // number of prices it could run past the end or read the wrong cell. The faults found so far
    // are returned.
    if (t.dollarsPerCarat.size() != cells) {
        faults.add("the price list has " + std::to_string(t.dollarsPerCarat.size()) +
                       " prices, expected " + std::to_string(cells),
                   limit);
        return faults;
    }

    // Whatever rounding does on the way, these make every quote rise, or stay, whenever a
    // grade or the weight gets better: within a bracket the price is linear in the weight.
    const double topFactor = t.cuts.empty() ? 0 : t.cuts.back().factor;
    // Clarity varies fastest, then colour, then bracket. With 3 colours and 4 clarities, cell (1,
    // 2, 3) is at (1 * 3 + 2) * 4 + 3 = 23, the last of two brackets.
    auto at = [&](std::size_t b, std::size_t c, std::size_t k) {
        return t.dollarsPerCarat[(b * colors + c) * clarities + k];
    };
    for (std::size_t b = 0; b < t.brackets.size(); ++b) {
        const std::string bracket = bracketText(t.brackets[b]);
        // Best first, as the sheet shows them.
        for (std::size_t c = colors; c-- > 0;) {
            // The test comes before the decrement, so the unsigned index runs from the last entry
            // down to 0 and the body never sees it wrapped.
            for (std::size_t k = clarities; k-- > 0;) {
                const double price = at(b, c, k);
                const std::string place = places.cell(b, c, k);
                const std::string ofClarity =
                    t.clarities[k] + " for colour " + t.colors[c] + " in " + bracket;
                // NaN is handled first because each comparison with it is false. For the same
                // reason a cell next to it gets no second fault from the comparisons below.
                if (std::isnan(price)) {
                    if (places.cellReported(b, c, k))
                        continue;
                    const std::string text = places.cellText(b, c, k);
                    if (text.empty())
                        faults.add(placed(place, ofClarity + " has no price"), limit);
                    else if (text.starts_with('='))
                        faults.add(placed(place, ofClarity + " is a formula (" +
                                                     excerpt(text, places.textsAreUtf8()) +
                                                     "); only numbers are read, never formulas"),
                                   limit);
                    else
                        faults.add(placed(place, ofClarity + " is '" +
                                                     excerpt(text, places.textsAreUtf8()) +
                                                     "', not a number"),
                                   limit);
                    continue;
                }
                const std::string is = " is " + priceText(price);
                // Zero, negative and infinite prices stop here, since comparing them further would
                // only repeat the fault.
                if (!(price > 0) || !std::isfinite(price)) {
                    faults.add(placed(place, ofClarity + is + ", not a positive price"), limit);
                    continue;
                }
                // Either of the two may be the one edited: both are named.
                auto worse = [&](std::size_t ob, std::size_t oc, std::size_t ok) {
                    const std::string other = places.otherCell(b, c, k, ob, oc, ok);
                    return priceText(at(ob, oc, ok)) + (other.empty() ? "" : " in " + other);
                };
                // Equal prices are allowed. Comparing direct neighbours is enough, as the order
                // carries on from cell to cell along each scale.
                if (k > 0 && price < at(b, c, k - 1))
                    faults.add(placed(place, ofClarity + is + ", below " + t.clarities[k - 1] +
                                                 "'s " + worse(b, c, k - 1)),
                               limit);
                if (c > 0 && price < at(b, c - 1, k))
                    faults.add(placed(place, "colour " + t.colors[c] + " for " + t.clarities[k] +
                                                 " in " + bracket + is + ", below colour " +
                                                 t.colors[c - 1] + "'s " + worse(b, c - 1, k)),
                               limit);
                if (b > 0 && price < at(b - 1, c, k))
                    faults.add(placed(place, ofClarity + is + ", below " +
                                                 bracketText(t.brackets[b - 1]) + "'s " +
                                                 worse(b - 1, c, k)),
                               limit);
                // The dearest stone of a cell has the bracket's upper weight and the best cut. The
                // factors are multiplied in the same order as in DiamondPrices::quote, so both
                // round alike. Without cuts topFactor is 0 and this limit does not apply.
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
