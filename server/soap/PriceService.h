#pragma once

// The answers of the 34 operations, from one snapshot of the database: prices computed per
// call, everything else prepared once. A snapshot never changes; LiveService swaps in a
// new one when the database changes.

#include "server/store/Database.h"
#include "server/store/Pricing.h"
#include "service/contract/Operations.h"

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace gemvalo::server {

// The caller sent something the service cannot answer: a SOAP Client fault.
class RequestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parameter texts of one call in the operation's order; empty where the request had none.
using ArgumentTexts = std::span<const std::optional<std::string>>;

// A setting that holds a link, which the service answers by resolveLink (as the operation of the
// same name).
bool isLinkSetting(std::string_view key);

// A setting as the service reads a number, or nothing when it is missing or no finite number.
std::optional<double> storedNumber(const StoredData& data, std::string_view key);

// The stored diamond list with the terms the service prices it with: the rate and the discount.
// Throws std::invalid_argument naming a term that is missing or no number; given a fallback,
// such a term reads as the fallback instead.
DiamondPriceTables servedTables(const StoredData& data,
                                std::optional<double> fallback = std::nullopt);

class PriceService {
public:
    // siteUrl is this server's own address without a trailing slash ("http://127.0.0.1:18765");
    // stored links that start with "/" are answered relative to it. Throws
    // std::invalid_argument naming the first setting or table that is wrong.
    PriceService(const StoredData& data, std::string siteUrl);

    // Throws RequestError for missing or unknown grades and for bad weights.
    Value answer(const Operation& operation, ArgumentTexts arguments) const;

    // The string answer of an operation without parameters, as answer() gives it.
    const std::string& text(std::string_view operationName) const;

    const DiamondPrices& diamonds() const { return m_diamonds; }
    int maxWeightHundredths() const { return m_maxWeightHundredths; }
    const std::string& siteUrl() const { return m_siteUrl; }

    // A stored link as it is answered: absolute, on this server when it starts with "/".
    std::string resolveLink(const std::string& stored) const;

private:
    enum class Kind { Fixed, DiamondOwn, DiamondMarket, MountingOwn, MountingMarket, DefaultGrams };
    struct Answer {
        Kind kind = Kind::Fixed;
        Value fixed;
    };

    // The parameters are read by position: colour, clarity, cut, weight for diamonds;
    // style, metal and weight for mountings.
    Quote diamondQuote(const Operation& op, ArgumentTexts arguments) const;
    const MountingPrice& mounting(const Operation& op, ArgumentTexts arguments) const;
    Quote mountingQuote(const Operation& op, ArgumentTexts arguments) const;

    std::string m_siteUrl;
    DiamondPrices m_diamonds;
    MountingPrices m_mountings;
    int m_maxWeightHundredths = 0;
    std::vector<Answer> m_answers; // by position in the operation table
};

} // namespace gemvalo::server
