// The window's rules that need no window: weight buckets, number texts, the refresh decision
// and the price figures.

#include "ui/rules/Numbers.h"
#include "ui/rules/PriceRefresh.h"
#include "ui/rules/WeightBuckets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace gemvalo {
namespace {

// A slider position, in hundredths of a carat, and the index of the picture it should choose.
struct BucketRow {
    int position;
    int picture;
};

// GoogleTest finds this by the type of its argument and uses it to print a row; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const BucketRow& row, std::ostream* out)
{
    *out << "position" << row.position;
}

class CaratBuckets : public testing::TestWithParam<BucketRow> {};

TEST_P(CaratBuckets, PositionChoosesPicture)
{
    EXPECT_EQ(caratPictureIndex(GetParam().position), GetParam().picture);
}

// The rows sit mostly on the two sides of a bucket's edge: 5 still gives picture 0 and 6 gives
// picture 1. From 601 on the last picture, 22, stays. Each position becomes part of a test name,
// and names must be unique, so a position may not be listed twice.
INSTANTIATE_TEST_SUITE_P(
    Bounds, CaratBuckets,
    testing::Values(BucketRow{0, 0}, BucketRow{5, 0}, BucketRow{6, 1}, BucketRow{10, 1},
                    BucketRow{11, 2}, BucketRow{20, 3}, BucketRow{21, 4}, BucketRow{30, 4},
                    BucketRow{31, 5}, BucketRow{100, 11}, BucketRow{101, 12}, BucketRow{125, 12},
                    BucketRow{126, 13}, BucketRow{175, 14}, BucketRow{176, 15}, BucketRow{200, 15},
                    BucketRow{201, 16}, BucketRow{250, 17}, BucketRow{251, 18}, BucketRow{300, 18},
                    BucketRow{301, 19}, BucketRow{400, 19}, BucketRow{401, 20}, BucketRow{500, 20},
                    BucketRow{501, 21}, BucketRow{599, 21}, BucketRow{600, 21}, BucketRow{601, 22},
                    BucketRow{1000, 22}, BucketRow{6000, 22}),
    [](const auto& info) { return "position" + std::to_string(info.param.position); });

// Walks the positions one by one and lets the picture stay or go up by one. Together with the end
// value this shows that no picture is skipped and that the order is not reversed. The walk ends at
// 700, beyond the last edge at 601.
TEST(CaratBuckets, EveryPictureIsReachableAndTheyGrowInOrder)
{
    // Starting at -1 keeps position 0 from beginning above picture 0.
    int previous = -1;
    for (int position = 0; position <= 700; ++position) {
        const int picture = caratPictureIndex(position);
        EXPECT_TRUE(picture == previous || picture == previous + 1) << position;
        previous = picture;
    }
    EXPECT_EQ(previous, kCaratPictureCount - 1);
    EXPECT_EQ(kCaratPictureCount, 23);
}

TEST(WeightTexts, FieldShowsTwoDecimalsWithoutLocale)
{
    EXPECT_EQ(formatFixed2(0), "0.00");
    EXPECT_EQ(formatFixed2(1.5), "1.50");
    // 0.29f widened to double is not exactly 0.29, so the text depends on rounding to two
    // decimals.
    EXPECT_EQ(formatFixed2(double(0.29f)), "0.29");
    EXPECT_EQ(formatFixed2(double(5.99f)), "5.99");
    EXPECT_EQ(formatFixed2(1234.5), "1234.50");
    // A small negative number rounds to zero and must lose its minus sign too.
    EXPECT_EQ(formatFixed2(-0.001), "0.00");
}

TEST(WeightTexts, EveryPositionSurvivesTheRoundTripThroughTheField)
{
    for (int position = 0; position <= 6000; ++position) {
        // The weight goes through float, the type a Selection is given, so the loop covers the
        // precision lost there.
        const float weight = static_cast<float>(position / 100.0);
        const double shown = *parseDecimal(formatFixed2(weight));
        // Cutting off decimals would not do: 0.29 * 100 is slightly below 29 in double and would
        // become 28. ASSERT_EQ ends the loop at the first wrong position.
        ASSERT_EQ(fieldValueToPosition(shown), position);
    }
}

TEST(WeightTexts, AFieldValueWithMoreThanTwoDecimalsIsNoPosition)
{
    // Written as try and catch because the error's text is checked too. The text quotes the value
    // in hundredths, so 1.234 appears as 123.4.
    try {
        fieldValueToPosition(1.234);
        FAIL() << "1.234 converted";
    } catch (const ConvertError& error) {
        EXPECT_STREQ(error.what(), "'123.4' is not a valid integer value");
    }
}

struct MaxWeightRow {
    const char* name;
    float carats;
    std::int32_t position; // 0 marks a failure
    // Chooses the check: when true, the call must throw and position is not looked at.
    bool fails;
};

void PrintTo(const MaxWeightRow& row, std::ostream* out)
{
    *out << row.name;
}

class MaxWeight : public testing::TestWithParam<MaxWeightRow> {};

TEST_P(MaxWeight, BecomesSliderMaximum)
{
    const MaxWeightRow& row = GetParam();
    if (row.fails)
        EXPECT_THROW(maxWeightToPosition(row.carats), ConvertError);
    else
        EXPECT_EQ(maxWeightToPosition(row.carats), row.position);
}

// 0.125 is exact in binary, so 12.5 is a true half and shows the rounding away from zero, to 13
// and to -13. 20000000 carats give 2000000000, which still fits 32 bits; 30000000 would give
// 3000000000, which does not.
INSTANTIATE_TEST_SUITE_P(
    Answers, MaxWeight,
    testing::Values(MaxWeightRow{"fiveNinetyNine", 5.99f, 599, false},
                    MaxWeightRow{"ten", 10.0f, 1000, false},
                    MaxWeightRow{"sixty", 60.0f, 6000, false},
                    MaxWeightRow{"halfUp", 0.125f, 13, false},
                    MaxWeightRow{"negative", -1.0f, -100, false},
                    MaxWeightRow{"negativeHalfAway", -0.125f, -13, false},
                    MaxWeightRow{"largestFitting", 20000000.0f, 2000000000, false},
                    MaxWeightRow{"tooLarge", 30000000.0f, 0, true},
                    MaxWeightRow{"notANumber", std::numeric_limits<float>::quiet_NaN(), 0, true},
                    MaxWeightRow{"infinite", std::numeric_limits<float>::infinity(), 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Int32Text, AcceptsWholeNumbersInRangeOnly)
{
    EXPECT_EQ(toInt32("123"), 123);
    EXPECT_EQ(toInt32("-2147483648"), std::numeric_limits<std::int32_t>::min());
    // One above the largest 32-bit value, 2147483647.
    EXPECT_THROW(toInt32("2147483648"), ConvertError);
    EXPECT_THROW(toInt32(""), ConvertError);
    EXPECT_THROW(toInt32("12a"), ConvertError);
    EXPECT_THROW(toInt32("1e+20"), ConvertError);
}

struct DiffersRow {
    const char* name;
    Selection queried;
    bool differs;
};

void PrintTo(const DiffersRow& row, std::ostream* out)
{
    *out << row.name;
}

class RefreshDecision : public testing::TestWithParam<DiffersRow> {};

TEST_P(RefreshDecision, ComparesAllFourExactly)
{
    // The current side stays fixed, and each differing row changes one member of it.
    const Selection current{"F", "VS1", "EX", 0.3f};
    EXPECT_EQ(selectionDiffers(current, GetParam().queried), GetParam().differs);
}

// There is no tolerance for the weight: the very next float above 0.3f already counts as a change.
// The double 0.3 narrowed to float is the same value as 0.3f and so does not.
INSTANTIATE_TEST_SUITE_P(
    Rows, RefreshDecision,
    testing::Values(
        DiffersRow{"same", {"F", "VS1", "EX", 0.3f}, false},
        DiffersRow{"colour", {"K", "VS1", "EX", 0.3f}, true},
        DiffersRow{"colourCase", {"f", "VS1", "EX", 0.3f}, true},
        DiffersRow{"clarity", {"F", "VS2", "EX", 0.3f}, true},
        DiffersRow{"cut", {"F", "VS1", "VG", 0.3f}, true},
        DiffersRow{"weightNextFloat", {"F", "VS1", "EX", std::nextafter(0.3f, 1.0f)}, true},
        DiffersRow{"weightAsDouble", {"F", "VS1", "EX", static_cast<float>(0.3)}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PriceFigures, SavingOnlyWhenOwnIsBelowMarket)
{
    const PriceFigures below = priceFigures(8000, 10000);
    EXPECT_EQ(below.own, "8000");
    EXPECT_EQ(below.market, "10000");
    EXPECT_TRUE(below.savingShown);
    EXPECT_EQ(below.saving, "2000");
    // Equal prices are the edge: a saving needs the own price strictly below the market price.
    EXPECT_FALSE(priceFigures(10000, 10000).savingShown);
    EXPECT_FALSE(priceFigures(12000, 10000).savingShown);
    EXPECT_EQ(priceFigures(-5, 0).own, "-5");
}

TEST(PriceFigures, SavingDoesNotWrapAroundForExtremePrices)
{
    const PriceFigures figures = priceFigures(std::numeric_limits<std::int32_t>::min(),
                                              std::numeric_limits<std::int32_t>::max());
    // 2147483647 - (-2147483648) = 4294967295 does not fit 32 signed bits, so the difference has
    // to be made in a wider type.
    EXPECT_EQ(figures.saving, "4294967295");
}

} // namespace
} // namespace gemvalo
