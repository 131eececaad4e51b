/*
 * Converts numbers with to_chars and from_chars, which ignore the locale. Readers accept a text
 * only when it is consumed to its end; parseDecimal reports failure as an empty result, the
 * integer conversions by throwing ConvertError.
 */
#include "ui/rules/Numbers.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace gemvalo {

namespace {

QString formatDouble(double value, std::chars_format format, int precision)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format, precision);
    return QString::fromLatin1(buffer, static_cast<int>(result.ptr - buffer));
}

[[noreturn]] void throwNotInteger(const QString& text)
{
    throw ConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text).toStdString());
}

} // namespace

QString formatFixed2(double value)
{
    QString text = formatDouble(value, std::chars_format::fixed, 2);
    // A small negative such as -0.001 rounds to "-0.00"; the sign is dropped.
    if (text == QLatin1String("-0.00"))
        text.remove(0, 1);
    return text;
}

std::optional<double> parseDecimal(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    double value = 0;
    const char* end = bytes.constData() + bytes.size();
    const auto result = std::from_chars(bytes.constData(), end, value, std::chars_format::fixed);
    // "1e3" fails because fixed format stops at the "e", leaving text unread. from_chars does
    // accept "inf" and "nan", hence the finite check.
    if (bytes.isEmpty() || result.ec != std::errc() || result.ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::int32_t toInt32(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    // from_chars takes a minus sign but no plus sign.
    if (begin != end && *begin == '+')
        ++begin;
    std::int32_t value = 0;
    const auto result = std::from_chars(begin, end, value);
    if (begin == end || result.ec != std::errc() || result.ptr != end)
        throwNotInteger(text);
    return value;
}

std::int32_t fieldValueToPosition(double value)
{
    // Fifteen digits hide binary error: 0.29 * 100 is slightly below 29 but is written "29". A
    // true fraction survives, so 1.234 gives "123.4" and throws.
    return toInt32(formatDouble(value * 100, std::chars_format::general, 15));
}

std::int32_t maxWeightToPosition(float carats)
{
    // A float times 100 is exact in double precision.
    const double hundredths = std::round(static_cast<double>(carats) * 100);
    // The range is checked before the cast, because casting a double that does not fit is
    // undefined behaviour.
    if (!std::isfinite(hundredths) || hundredths < std::numeric_limits<std::int32_t>::min() ||
        hundredths > std::numeric_limits<std::int32_t>::max())
        throwNotInteger(formatDouble(hundredths, std::chars_format::general, 15));
    return static_cast<std::int32_t>(hundredths);
}

QString formatPrice(std::int64_t price)
{
    return QString::number(price);
}

} // namespace gemvalo
