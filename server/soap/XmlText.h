#pragma once

// Escaping of text for XML and HTML output; both need the same five characters. How much of a
// request an answer may quote. And numbers as the service reads them, in XML Schema's forms,
// wherever they come from: a request, a setting, a sheet or the command line.

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace gemvalo::server {

// Appends text with & < > " ' escaped, fit for element content and quoted attributes;
// control characters that XML 1.0 cannot carry are dropped.
void appendEscaped(std::string& out, std::string_view text);

std::string escaped(std::string_view text);

// The characters of a request that an answer quotes at most.
inline constexpr std::size_t kQuotedCharacters = 64;

// Text from a request as an answer quotes it: at most that many characters (of UTF-8), then
// "…" when there was more, so that no answer grows with what a client sends.
std::string quoted(std::string_view text, std::size_t characters = kQuotedCharacters);

// Without XML's white space (spaces, tabs and line ends) around it.
std::string_view trimmedSpace(std::string_view text);

// A number as XML Schema writes one, with white space around it: one sign at most, digits, a
// point and, for floating point, an exponent. "INF", "+INF", "-INF" and "NaN" are read as well,
// for the callers to reject by value. Nothing for any other text or a number out of range.
template <class Number> std::optional<Number> parseNumber(std::string_view text)
{
    text = trimmedSpace(text);
    if constexpr (std::is_floating_point_v<Number>) {
        if (text == "INF" || text == "+INF")
            return std::numeric_limits<Number>::infinity();
        if (text == "-INF")
            return -std::numeric_limits<Number>::infinity();
        if (text == "NaN")
            return std::numeric_limits<Number>::quiet_NaN();
    }
    // from_chars takes no plus, and after a minus it would take "inf", "nan" or a second sign.
    const bool plus = text.starts_with('+');
    if (plus)
        text.remove_prefix(1);
    const std::string_view digits = !plus && text.starts_with('-') ? text.substr(1) : text;
    if (digits.empty() ||
        !((digits.front() >= '0' && digits.front() <= '9') || digits.front() == '.'))
        return std::nullopt;
    Number value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// A number as parseNumber reads it, but neither infinite nor NaN.
inline std::optional<double> finiteNumber(std::string_view text)
{
    const std::optional<double> value = parseNumber<double>(text);
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

} // namespace gemvalo::server
