#include "server/store/Database.h"

#include <cmath>

namespace gemvalo::server {
namespace {

struct SeedBracket {
    CaratBracket bracket;
    double lowestGradeDollars; // per carat, colour K, clarity SI2
};

// Our own illustrative figures. Larger stones cost more per carat, and the step between
// grades widens with size, as in the lists retailers work from.
constexpr SeedBracket kBrackets[] = {
    {{1, 3}, 420},      {{4, 7}, 460},      {{8, 14}, 520},        {{15, 17}, 600},
    {{18, 22}, 680},    {{23, 29}, 760},    {{30, 39}, 900},       {{40, 49}, 1050},
    {{50, 69}, 1350},   {{70, 89}, 1700},   {{90, 99}, 2100},      {{100, 149}, 2700},
    {{150, 199}, 3300}, {{200, 299}, 4200}, {{300, 399}, 5600},    {{400, 499}, 6500},
    {{500, 599}, 7600}, {{600, 999}, 9000}, {{1000, 1099}, 11500},
};

double roundToTen(double dollars)
{
    return std::round(dollars / 10) * 10;
}

} // namespace

StoredData seedData()
{
    StoredData data;
    data.settings = {
        {"getMaxWeight", "5.99"},
        {"getGBWZ",
         "欢迎使用Gemvalo钻石计价器！参考价每日更新，选好4C即可查看市场价与Gemvalo优惠价。"},
        {"getGBLink", "/broadcast.html"},
        {"getBTGBWZ", "*以上价格为Gemvalo参考价，以门店实际报价为准"},
        {"getBTGBLink", "/broadcast.html"},
        {"getBTGBTime", "10"},
        {"getIsAllowBTGB", "1"},
        {"get4CUrl", "/4c.html"},
        {"getColorLink", "/knowledge/color.html"},
        {"getClarityLink", "/knowledge/clarity.html"},
        {"getCutLink", "/knowledge/cut.html"},
        {"getWeightLink", "/knowledge/weight.html"},
        {"getKfUrl", "/kf.html"},
        {"getMainLinkState", "1"},
        {"getMainLink", "/"},
        {"getAboutSoftLinkState", "1"},
        {"getAboutSoftLink", "/4c.html"},
        {"getLoadOpenWindow", "0"},
        {"getLoadUrl", "/"},
        {"getCloseOpenWindow", "0"},
        {"getCloseUrl", "/"},
        {"getVersion", "2.0"},
        {"getLastAllowUserVersion", "2.0"},
        {"getDownUrl", "/"},
        {"getAllowGB", "1"},
        {"getShowSend", "0"},
        {"yuan_per_dollar", "7.10"},
        {"discount_percent", "12"},
    };

    DiamondPriceTables& d = data.diamonds;
    d.colors = {"K", "J", "I", "H", "G", "F", "E", "D"};
    d.clarities = {"SI2", "SI1", "VS2", "VS1", "VVS2", "VVS1", "IF"};
    d.cuts = {{"P", 0.80}, {"F", 0.88}, {"G", 0.95}, {"VG", 1.00}, {"EX", 1.06}};
    for (std::size_t b = 0; b < std::size(kBrackets); ++b) {
        d.brackets.push_back(kBrackets[b].bracket);
        const double colorStep = 0.12 + 0.01 * static_cast<double>(b);
        const double clarityStep = 0.14 + 0.008 * static_cast<double>(b);
        for (std::size_t c = 0; c < d.colors.size(); ++c)
            for (std::size_t k = 0; k < d.clarities.size(); ++k)
                d.dollarsPerCarat.push_back(roundToTen(
                    kBrackets[b].lowestGradeDollars * (1 + colorStep * c) * (1 + clarityStep * k)));
    }

    data.mountings = {
        {"四爪", "PT950", 3.2, 560},   {"四爪", "18K白金", 2.8, 430}, {"四爪", "18K黄金", 2.8, 420},
        {"六爪", "PT950", 3.6, 560},   {"六爪", "18K白金", 3.1, 430}, {"六爪", "18K黄金", 3.1, 420},
        {"包镶", "PT950", 4.2, 580},   {"包镶", "18K白金", 3.7, 450}, {"群镶", "PT950", 4.8, 620},
        {"群镶", "18K白金", 4.2, 480},
    };
    return data;
}

} // namespace gemvalo::server
