/*
 * Runs text through parseNumber and finiteNumber and compares each result with the expected value,
 * or with nullopt where the text must be refused. In these rows the two differ only at INF and
 * NaN, which parseNumber reads for floating types and finiteNumber refuses.
 */
#include "server/soap/XmlText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

namespace gemvalo::server {
namespace {

// Every number the service reads, from a request, a setting, a sheet or the command line, is
// read by these rules; the rows are the forms that tell the rules apart.
TEST(XmlNumbers, ReadOneSignDigitsAPointAndAnExponentWithSpaceAround)
{
    struct Case {
        std::string_view text;
        // Empty means refused; a reader that answered 0 instead would fail the row.
        std::optional<double> number;
    };
    const Case cases[] = {
        {"8200", 8200},
        {"+1.2", 1.2},
        {"-0.5", -0.5},
        {" \t1.5\r\n", 1.5},
        {".5", 0.5},
        {"8.2E+03", 8200},
        {"-.5", -0.5},
        {"1.", 1},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"+", std::nullopt},
        {"+-1", std::nullopt},
        {"--1", std::nullopt},
        {"-+1", std::nullopt},
        {"1 2", std::nullopt},
        {"0,3", std::nullopt},
        {"0x10", std::nullopt},
        {"inf", std::nullopt},
        {"-inf", std::nullopt},
        {"+nan", std::nullopt},
        {"1e999", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(parseNumber<double>(c.text), c.number);
        EXPECT_EQ(finiteNumber(c.text), c.number);
    }

    EXPECT_EQ(parseNumber<double>(" +INF "), INFINITY);
    EXPECT_EQ(parseNumber<float>("-INF"), -INFINITY);
    // NaN is unequal even to itself, so isnan replaces EXPECT_EQ; a refusal turns into 0 and
    // fails.
    EXPECT_TRUE(std::isnan(parseNumber<double>("NaN").value_or(0)));
    for (const std::string_view text : {"INF", "-INF", "NaN"})
        EXPECT_EQ(finiteNumber(text), std::nullopt) << text;
}

TEST(XmlNumbers, ReadWholeNumbersWithinTheirType)
{
    struct Case {
        std::string_view text;
        std::optional<std::int32_t> number;
    };
    // 2147483647 is the largest 32-bit value, and one more must be refused, not wrapped. A point
    // or an exponent is refused even where the value is whole, as in 1.0 and 1e3.
    const Case cases[] = {
        {"8080", 8080},
        {" +8080 ", 8080},
        {"-1", -1},
        {"2147483647", 2147483647},
        {"2147483648", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        {"INF", std::nullopt},
        {"NaN", std::nullopt},
        {"+-1", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseNumber<std::int32_t>(c.text), c.number) << c.text;
}

} // namespace
} // namespace gemvalo::server
