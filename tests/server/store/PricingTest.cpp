/*
 * Checks the price data on its way from the database file to the quotes. Database seeds a new file
 * and loads it as StoredData, and PriceService checks that data in its constructor, then answers
 * from it. The SeededPrices tests share one service built from a fresh file and only read it. The
 * Database test reopens a file edited through SQLite, and the RejectedData rows each spoil one
 * thing in the seed data and expect the constructor to throw.
 */
#include "server/store/Pricing.h"
#include "server/soap/PriceService.h"
#include "server/store/Database.h"
#include "tests/server/RunningServer.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

namespace gemvalo::server {
namespace {

constexpr const char* kSite = "http://127.0.0.1:18765";

// The prices as a fresh server seeds them, read back from its database file.
class SeededPrices : public testing::Test {
protected:
    // Runs once, before the first test of the suite. The database goes out of scope here, ahead of
    // the directory declared before it, so the tests use a service that has outlived both.
    static void SetUpTestSuite()
    {
        test::TempDir dir;
        Database database((dir.path() / "prices.db").string());
        service = std::make_unique<PriceService>(database.load(), kSite);
    }
    static void TearDownTestSuite() { service.reset(); }

    static inline std::unique_ptr<PriceService> service;
};

// Every grade and every weight in hundredths, up to the heaviest bracket (which covers a
// window set up for 10 carats): no price may fall when one of them gets better.
TEST_F(SeededPrices, NeverFallWhenAGradeOrTheWeightGetsBetter)
{
    const DiamondPrices& prices = service->diamonds();
    // Grades run from worst to best, so index - 1 is the next worse grade in the loops below. The
    // indices used in the other tests rest on this order too.
    ASSERT_EQ(prices.colors(), (std::vector<std::string>{"K", "J", "I", "H", "G", "F", "E", "D"}));
    ASSERT_EQ(prices.clarities(),
              (std::vector<std::string>{"SI2", "SI1", "VS2", "VS1", "VVS2", "VVS1", "IF"}));
    ASSERT_EQ(prices.cuts(), (std::vector<std::string>{"P", "F", "G", "VG", "EX"}));
    ASSERT_GE(prices.maxHundredths(), 1000);

    const std::size_t colors = prices.colors().size();
    const std::size_t clarities = prices.clarities().size();
    const std::size_t cuts = prices.cuts().size();
    const int weights = prices.maxHundredths();
    auto at = [&](std::size_t c, std::size_t k, std::size_t u, int h) {
        return prices.quote(c, k, u, h);
    };
    // Equal prices pass; a fall in either the market price or our own does not.
    auto notBelow = [](const Quote& better, const Quote& worse) {
        return better.market >= worse.market && better.own >= worse.own;
    };
    int faults = 0;
    for (std::size_t c = 0; c < colors; ++c)
        for (std::size_t k = 0; k < clarities; ++k)
            for (std::size_t u = 0; u < cuts; ++u)
                for (int h = 1; h <= weights; ++h) {
                    const Quote q = at(c, k, u, h);
                    // Comparing with the next worse neighbour in each direction is enough, since
                    // the order carries along the chain. The first grade and the first weight have
                    // no such neighbour; testing for them first also keeps c - 1 from wrapping
                    // round, as the indices are unsigned.
                    const bool fine = q.market > 0 && q.own > 0 && q.own <= q.market &&
                                      (c == 0 || notBelow(q, at(c - 1, k, u, h))) &&
                                      (k == 0 || notBelow(q, at(c, k - 1, u, h))) &&
                                      (u == 0 || notBelow(q, at(c, k, u - 1, h))) &&
                                      (h == 1 || notBelow(q, at(c, k, u, h - 1)));
                    // Every fault is counted but only the first five are printed: there are at
                    // least 8 x 7 x 5 x 1000 = 280000 combinations, and one bad price can upset
                    // many.
                    if (!fine && ++faults <= 5)
                        ADD_FAILURE() << "price falls or is wrong at " << prices.colors()[c] << " "
                                      << prices.clarities()[k] << " " << prices.cuts()[u] << " "
                                      << h << "/100 ct: " << q.market << " / " << q.own;
                }
    EXPECT_EQ(faults, 0);
}

TEST_F(SeededPrices, FollowThePublishedListStructure)
{
    // 0.30 ct K SI2 P: $900 per carat x 0.30 ct x cut 0.80 x 7.10 yuan = 1533.6, less 12 %.
    const Quote quote = service->diamonds().quote(0, 0, 0, 30);
    // 1533.6 rounds to 1534. Taking 12 % off gives 1349.568 from the unrounded price and 1349.92
    // from the rounded one; both round to 1350, so this quote does not tell which of them is
    // discounted.
    EXPECT_EQ(quote.market, 1534);
    EXPECT_EQ(quote.own, 1350);
    // Zero weight is quoted as 0, even for the best grades (D, IF, EX).
    EXPECT_EQ(service->diamonds().quote(7, 6, 4, 0).market, 0);
    // This limit comes from the getMaxWeight setting, 5.99 ct, and is lower than the end of the
    // heaviest bracket, which is at least 1000.
    EXPECT_EQ(service->maxWeightHundredths(), 599);
}

TEST_F(SeededPrices, LinksPointAtThisServer)
{
    EXPECT_EQ(service->text("get4CUrl"), std::string(kSite) + "/4c.html");
    EXPECT_EQ(service->text("getKfUrl"), std::string(kSite) + "/kf.html");
    EXPECT_EQ(service->resolveLink("http://elsewhere.example/x"), "http://elsewhere.example/x");
    // A link that starts with two slashes names another host, so it must not get the site put in
    // front as a local path would.
    EXPECT_EQ(service->resolveLink("//elsewhere.example/x"), "//elsewhere.example/x");
}

TEST(Database, SeedsOnlyANewFileAndKeepsTheOperatorsEdits)
{
    test::TempDir dir;
    const std::string path = (dir.path() / "kept.db").string();
    {
        // The first opening creates and seeds the file; the block ends this Database before the
        // file is edited below.
        Database database(path);
        EXPECT_EQ(database.load().settings.at("getMaxWeight"), "5.99");
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE settings SET value = '10' WHERE key = 'getMaxWeight'",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 2", nullptr, nullptr, nullptr), SQLITE_OK);
    // A schema from a newer server is left alone.
    EXPECT_THROW(Database{path}, DatabaseError);
    // Back to the version this server accepts, or the reopening below would throw as well.
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 1", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    Database reopened(path);
    // Still 10 and not 5.99: opening an existing file did not seed it again.
    EXPECT_EQ(reopened.load().settings.at("getMaxWeight"), "10");
}

// Data that the operator may have edited into a state the service must not serve.
struct BadData {
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    std::function<void(StoredData&)> edit;
    // A part of the expected message, not the whole of it.
    const char* reason;
};

// GoogleTest finds this by its name and argument type, and prints the row's name in place of the
// raw bytes of the struct.
void PrintTo(const BadData& row, std::ostream* out)
{
    *out << row.name;
}

class RejectedData : public testing::TestWithParam<BadData> {};

TEST_P(RejectedData, IsRefusedWithItsReason)
{
    // Each row starts from fresh seed data, so edits do not add up from one row to the next.
    StoredData data = seedData();
    GetParam().edit(data);
    try {
        PriceService service(data, kSite);
        FAIL() << "accepted";
    } catch (const std::invalid_argument& error) {
        // Matching the reason makes a row fail when the data is refused for something other than
        // its own edit.
        EXPECT_NE(std::string(error.what()).find(GetParam().reason), std::string::npos)
            << error.what();
    }
}

// Index of the seeded price of bracket b, colour c, clarity k.
std::size_t cell(const StoredData& data, std::size_t b, std::size_t c, std::size_t k)
{
    // Clarity varies fastest, then colour, then bracket. With 8 colours and 7 clarities, cell(d,
    // 3, 5, 2) is (3 x 8 + 5) x 7 + 2 = 205: bracket 0.15-0.17, colour F, clarity VS2.
    return (b * data.diamonds.colors.size() + c) * data.diamonds.clarities.size() + k;
}

INSTANTIATE_TEST_SUITE_P(
    Server, RejectedData,
    testing::Values(
        BadData{"ColourCheaperThanTheOneBelow",
                [](StoredData& d) { d.diamonds.dollarsPerCarat[cell(d, 3, 5, 2)] = 100; },
                "colour F for VS2 in 0.15-0.17 is 100, below colour G's 1270"},
        BadData{"ClarityCheaperThanTheOneBelow",
                [](StoredData& d) {
                    // SI1 is set 10 below SI2, the next worse clarity, for the same colour K and
                    // bracket.
                    d.diamonds.dollarsPerCarat[cell(d, 3, 0, 1)] =
                        d.diamonds.dollarsPerCarat[cell(d, 3, 0, 0)] - 10;
                },
                "below SI2's"},
        BadData{"HeavierBracketCheaperPerCarat",
                [](StoredData& d) {
                    // Bracket 11 is 1.00-1.49, which the message names as the lighter one; the
                    // price per carat may not drop from it to bracket 12.
                    d.diamonds.dollarsPerCarat[cell(d, 12, 0, 0)] =
                        d.diamonds.dollarsPerCarat[cell(d, 11, 0, 0)] - 10;
                },
                "below 1.00-1.49's"},
        BadData{"BetterCutCheaper", [](StoredData& d) { d.diamonds.cuts[4].factor = 0.5; },
                "cut EX is priced below cut VG"},
        BadData{"MissingPrice", [](StoredData& d) { d.diamonds.dollarsPerCarat[7] = 0; },
                "not a positive price"},
        BadData{"GapBetweenBrackets",
                [](StoredData& d) { d.diamonds.brackets[4].fromHundredths += 1; },
                "leaves a gap after 0.15-0.17"},
        BadData{"MaxWeightBeyondTheBrackets",
                [](StoredData& d) { d.settings["getMaxWeight"] = "12"; }, "getMaxWeight"},
        BadData{"MaxWeightNotANumber", [](StoredData& d) { d.settings["getMaxWeight"] = "五"; },
                "getMaxWeight"},
        BadData{"NoExchangeRate", [](StoredData& d) { d.settings.erase("yuan_per_dollar"); },
                "setting 'yuan_per_dollar' is missing"},
        BadData{"WholeDiscount", [](StoredData& d) { d.settings["discount_percent"] = "100"; },
                "discount"},
        BadData{"IntegerAnswerNotAnInteger",
                [](StoredData& d) { d.settings["getBTGBTime"] = "ten"; }, "getBTGBTime"},
        BadData{"VersionNotDotted", [](StoredData& d) { d.settings["getVersion"] = "v2.1"; },
                "setting 'getVersion' must be a version such as 2.1, not 'v2.1'"},
        BadData{"OldestVersionServedNotDotted",
                [](StoredData& d) { d.settings["getLastAllowUserVersion"] = "2..0"; },
                "getLastAllowUserVersion"},
        BadData{"AnswerMissing", [](StoredData& d) { d.settings.erase("getVersion"); },
                "setting 'getVersion' is missing"},
        BadData{"PriceBeyond32Bits", [](StoredData& d) { d.diamonds.dollarsPerCarat.back() = 1e9; },
                "too high to price in yuan"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace gemvalo::server
