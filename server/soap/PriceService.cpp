/*
 * Answers the price service's operations from one loaded set of data. Construction checks the
 * settings and prepares one answer per operation, either a fixed value or the kind of calculation
 * to run, stored in the order of the operation table. A request then finds its answer by the
 * operation's position and, for a calculation, turns its argument texts into grades, a mounting
 * and a weight. Bad stored data throws std::invalid_argument during construction, before the
 * snapshot can be served; bad request arguments throw RequestError.
 */
#include "server/soap/PriceService.h"

#include "server/soap/XmlText.h"

#include <cmath>

namespace gemvalo::server {
namespace {

const std::string& setting(const StoredData& data, std::string_view key)
{
    const auto it = data.settings.find(key);
    if (it == data.settings.end())
        throw std::invalid_argument("setting '" + std::string(key) + "' is missing");
    return it->second;
}

// The strict reading of a setting: a missing one, text that does not parse, and for floating types
// an infinity or NaN all throw, with the key in the message.
template <class Number> Number numberSetting(const StoredData& data, std::string_view key)
{
    const std::string& text = setting(data, key);
    const std::optional<Number> value = parseNumber<Number>(text);
    if (!value || (std::is_floating_point_v<Number> && !std::isfinite(*value)))
        throw std::invalid_argument("setting '" + std::string(key) + "' is not a number: '" + text +
                                    "'");
    return *value;
}

// Only an absent argument is refused here; an empty text passes and is judged by whoever
// interprets it. The index must be one of the operation's parameters, as the message takes the
// name from there.
const std::string& argument(ArgumentTexts arguments, const Operation& operation, std::size_t i)
{
    if (i >= arguments.size() || !arguments[i])
        throw RequestError("Missing parameter '" + std::string(operation.parameters[i].name) + "'");
    return *arguments[i];
}

// Takes the result of a lookup already made and turns a miss into a message that lists the scale's
// grades, separated by spaces, so the caller can correct the request.
std::size_t grade(std::optional<std::size_t> index, const std::vector<std::string>& scale,
                  const char* what, const std::string& code)
{
    if (index)
        return *index;
    std::string known;
    for (const std::string& g : scale)
        known += (known.empty() ? "" : " ") + g;
    throw RequestError(std::string("Unknown ") + what + " grade '" + quoted(code) +
                       "' (known: " + known + ")");
}

// A weight parameter as a number, rejected when it is no number or negative.
double weightValue(const std::string& text)
{
    const std::optional<double> value = parseNumber<double>(text);
    // NaN needs its own test because it compares false with everything and would slip past the
    // check for negative weights. Infinity passes here and is left to the caller's upper limit.
    if (!value || std::isnan(*value))
        throw RequestError("Weight '" + quoted(trimmedSpace(text)) + "' is not a number");
    if (*value < 0)
        throw RequestError("Weight '" + quoted(trimmedSpace(text)) + "' must not be negative");
    return *value;
}

// The versions the window compares with its own: whole numbers joined by single dots. The window
// ignores anything else, so a typo would announce or retire nothing without a word.
bool isDottedVersion(std::string_view text)
{
    // True just after a digit. A dot is accepted only then, which refuses ".1" and "2..1"; the
    // final value refuses "2." and the empty text, while "2.1" passes.
    bool digitBefore = false;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            digitBefore = true;
        else if (c == '.' && digitBefore)
            digitBefore = false;
        else
            return false;
    }
    return digitBefore;
}

} // namespace

bool isLinkSetting(std::string_view key)
{
    return key.ends_with("Link") || key.ends_with("Url");
}

// The lenient counterpart of numberSetting(): a missing setting gives no value instead of
// throwing.
std::optional<double> storedNumber(const StoredData& data, std::string_view key)
{
    const auto it = data.settings.find(key);
    if (it == data.settings.end())
        return std::nullopt;
    return finiteNumber(it->second);
}

DiamondPriceTables servedTables(const StoredData& data, std::optional<double> fallback)
{
    // Without a fallback each term must be a valid setting or the call throws, as when a service
    // is built. With one, a missing or unusable term is replaced by it.
    const auto term = [&](std::string_view key) {
        return fallback ? storedNumber(data, key).value_or(*fallback)
                        : numberSetting<double>(data, key);
    };
    DiamondPriceTables tables = data.diamonds;
    tables.yuanPerDollar = term("yuan_per_dollar");
    tables.discountPercent = term("discount_percent");
    return tables;
}

PriceService::PriceService(const StoredData& data, std::string siteUrl)
    : m_siteUrl(std::move(siteUrl)), m_diamonds(servedTables(data)),
      m_mountings(data.mountings, numberSetting<double>(data, "discount_percent"))
{
    const float maxWeight = numberSetting<float>(data, "getMaxWeight");
    // Weights are compared as whole hundredths, and rounding absorbs the float's error: 0.3 is
    // held as 0.300000012, which times 100 rounds to 30.
    m_maxWeightHundredths = static_cast<int>(std::lround(maxWeight * 100.0));
    if (m_maxWeightHundredths < 1 || m_maxWeightHundredths > m_diamonds.maxHundredths())
        throw std::invalid_argument("setting 'getMaxWeight' must lie between 0.01 and " +
                                    caratText(m_diamonds.maxHundredths()) +
                                    ", the heaviest carat bracket");

    // Matching goes from special to general: names with their own calculation or list first, then
    // a plain setting read by the result type. A new operation without parameters thus needs only
    // a setting of its name, while one with parameters needs a branch here, or construction
    // throws.
    for (const Operation& operation : serviceOperations()) {
        Answer answer;
        const std::string_view name = operation.name;
        if (name == "getQuenlorDiamondPrice")
            answer.kind = Kind::DiamondOwn;
        else if (name == "getMarketDiamondPrice")
            answer.kind = Kind::DiamondMarket;
        else if (name == "getQuenlorStyleTypeMetalTypePrice")
            answer.kind = Kind::MountingOwn;
        else if (name == "getMarketStyleTypeMetalTypePrice")
            answer.kind = Kind::MountingMarket;
        else if (name == "getDefaultWeight")
            answer.kind = Kind::DefaultGrams;
        else if (name == "getMaxWeight")
            answer.fixed = maxWeight;
        else if (name == "getColors")
            answer.fixed = m_diamonds.colors();
        else if (name == "getClaritys")
            answer.fixed = m_diamonds.clarities();
        else if (name == "getCuts")
            answer.fixed = m_diamonds.cuts();
        else if (!operation.parameters.empty())
            throw std::invalid_argument("the service has no answer for " + std::string(name));
        else if (operation.result == XsType::Int)
            answer.fixed = numberSetting<std::int32_t>(data, name);
        else if (operation.result == XsType::Float)
            answer.fixed = numberSetting<float>(data, name);
        else if ((name == "getVersion" || name == "getLastAllowUserVersion") &&
                 !isDottedVersion(setting(data, name)))
            throw std::invalid_argument("setting '" + std::string(name) +
                                        "' must be a version such as 2.1, not '" +
                                        quoted(setting(data, name)) + "'");
        else if (operation.result == XsType::String)
            answer.fixed =
                isLinkSetting(name) ? resolveLink(setting(data, name)) : setting(data, name);
        else
            throw std::invalid_argument("the service has no answer for " + std::string(name));
        // Reached once for each operation, since the failing branches throw. This keeps m_answers
        // parallel to serviceOperations(), which text() and answer() rely on when they index by
        // position.
        m_answers.push_back(std::move(answer));
    }
}

std::string PriceService::resolveLink(const std::string& stored) const
{
    // A path such as "/4c.html" belongs to this site and gets its address in front. "//host/page"
    // already names a host, so it stays as stored, like a full URL.
    if (stored.starts_with('/') && !stored.starts_with("//"))
        return m_siteUrl + stored;
    return stored;
}

// The reference points into m_answers, so it is valid only as long as this service. Operations
// that are calculated or whose fixed value is not a string throw std::out_of_range.
const std::string& PriceService::text(std::string_view operationName) const
{
    const Operation* operation = findOperation(operationName);
    if (operation == nullptr)
        throw std::out_of_range("no operation " + std::string(operationName));
    // The position comes from subtracting pointers, so findOperation() has to return an element of
    // the serviceOperations() table itself.
    const Value& value =
        m_answers[static_cast<std::size_t>(operation - serviceOperations().data())].fixed;
    if (const auto* text = std::get_if<std::string>(&value))
        return *text;
    throw std::out_of_range(std::string(operationName) + " has no text answer");
}

// Computes the own and the market price together; answer() picks one. All four arguments are
// fetched before any is interpreted, so a missing weight is reported ahead of an unknown colour.
Quote PriceService::diamondQuote(const Operation& op, ArgumentTexts arguments) const
{
    const std::string& color = argument(arguments, op, 0);
    const std::string& clarity = argument(arguments, op, 1);
    const std::string& cut = argument(arguments, op, 2);
    const std::string& weightText = argument(arguments, op, 3);
    const std::size_t c = grade(m_diamonds.colorIndex(color), m_diamonds.colors(), "colour", color);
    const std::size_t k =
        grade(m_diamonds.clarityIndex(clarity), m_diamonds.clarities(), "clarity", clarity);
    const std::size_t u = grade(m_diamonds.cutIndex(cut), m_diamonds.cuts(), "cut", cut);

    const double carats = weightValue(weightText);
    // Weights arrive as single-precision floats (0.3 as 0.300000011920929); a stone's
    // weight is a whole number of hundredths.
    const double hundredths = carats * 100;
    // The first test stops huge and infinite values before lround(), whose result is unspecified
    // when it does not fit a long. The second catches the exact half: with a maximum of 500, 500.5
    // passes the first but rounds to 501 and is refused, while 500.4 rounds to 500 and is
    // accepted.
    if (hundredths > m_maxWeightHundredths + 0.5 || std::lround(hundredths) > m_maxWeightHundredths)
        throw RequestError("Weight '" + quoted(trimmedSpace(weightText)) +
                           "' is above the maximum of " + caratText(m_maxWeightHundredths) +
                           " carats");
    return m_diamonds.quote(c, k, u, static_cast<int>(std::lround(hundredths)));
}

const MountingPrice& PriceService::mounting(const Operation& op, ArgumentTexts arguments) const
{
    const std::string& style = argument(arguments, op, 0);
    const std::string& metal = argument(arguments, op, 1);
    const MountingPrice* found = m_mountings.find(style, metal);
    if (found == nullptr)
        throw RequestError("Unknown mounting: style '" + quoted(style) + "' in metal '" +
                           quoted(metal) + "'");
    return *found;
}

Quote PriceService::mountingQuote(const Operation& op, ArgumentTexts arguments) const
{
    // The mounting is resolved before the weight is fetched, so an unknown style or metal is
    // reported ahead of a missing weight.
    const MountingPrice& found = mounting(op, arguments);
    const std::string& weightText = argument(arguments, op, 2);
    const double grams = weightValue(weightText);
    // The range error is turned into a RequestError, so that the client learns its weight was at
    // fault, in the words it sent.
    try {
        return m_mountings.quote(found, grams);
    } catch (const std::out_of_range&) {
        throw RequestError("Weight '" + quoted(trimmedSpace(weightText)) + "' is too large");
    }
}

Value PriceService::answer(const Operation& operation, ArgumentTexts arguments) const
{
    // The operation must be a reference into the serviceOperations() table, not a copy, as its
    // address gives the index. An address before the table yields a negative difference, which the
    // unsigned cast makes huge, so the single comparison below covers both ends.
    const auto index = static_cast<std::size_t>(&operation - serviceOperations().data());
    if (index >= m_answers.size())
        throw std::out_of_range("operation outside the table");
    const Answer& answer = m_answers[index];
    switch (answer.kind) {
    // Fixed answers ignore the arguments, so surplus ones are not an error.
    case Kind::Fixed: return answer.fixed;
    case Kind::DiamondOwn: return diamondQuote(operation, arguments).own;
    case Kind::DiamondMarket: return diamondQuote(operation, arguments).market;
    case Kind::MountingOwn: return mountingQuote(operation, arguments).own;
    case Kind::MountingMarket: return mountingQuote(operation, arguments).market;
    case Kind::DefaultGrams: return static_cast<float>(mounting(operation, arguments).defaultGrams);
    }
    return answer.fixed;
}

} // namespace gemvalo::server
