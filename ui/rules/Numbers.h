#pragma once

// Number texts of the window, written and read without regard to the user's locale.

#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace gemvalo {

// A conversion of text to number that failed; the message names the text, as the desktop's own
// conversions do.
class ConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Fixed-point with exactly two decimals: 0 gives "0.00", 1.5 gives "1.50".
QString formatFixed2(double value);

// Reads a plain decimal number ("5.99", "-1", "12"); nothing when the text is not one.
std::optional<double> parseDecimal(const QString& text);

// A whole decimal number in the 32-bit range, or ConvertError "'%s' is not a valid integer value".
std::int32_t toInt32(const QString& text);

// The weight field's value as a slider position: value times 100 written with 15 significant
// digits, read back as a 32-bit integer. Throws ConvertError when that text is not whole.
std::int32_t fieldValueToPosition(double value);

// The service's maximum weight as a slider maximum: carats times 100 rounded to the nearest whole
// number (halves away from zero). Throws ConvertError when it is no finite 32-bit number.
std::int32_t maxWeightToPosition(float carats);

// A price as the labels show it: plain decimal, minus sign, no separators.
QString formatPrice(std::int64_t price);

} // namespace gemvalo
