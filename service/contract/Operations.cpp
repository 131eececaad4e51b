#include "service/contract/Operations.h"

#include <array>

namespace gemvalo {
namespace {

using enum XsType;

constexpr std::array<Parameter, 4> kDiamondPrice{{
    {"colorName", String},
    {"clarityName", String},
    {"cutName", String},
    {"weight", Float},
}};

constexpr std::array<Parameter, 3> kStyleMetalPrice{{
    {"styleTypeName", String},
    {"metalTypeName", String},
    {"weight", Float},
}};

constexpr std::array<Parameter, 2> kStyleMetal{{
    {"styleTypeName", String},
    {"metalTypeName", String},
}};

constexpr std::array<Operation, 34> kOperations{{
    {"getQuenlorDiamondPrice", kDiamondPrice, Int},
    {"getMarketDiamondPrice", kDiamondPrice, Int},
    {"getQuenlorStyleTypeMetalTypePrice", kStyleMetalPrice, Int},
    {"getMarketStyleTypeMetalTypePrice", kStyleMetalPrice, Int},
    {"getDefaultWeight", kStyleMetal, Float},
    {"getMaxWeight", {}, Float},
    {"getColors", {}, StringArray},
    {"getClaritys", {}, StringArray},
    {"getCuts", {}, StringArray},
    {"getColorLink", {}, String},
    {"getCutLink", {}, String},
    {"getClarityLink", {}, String},
    {"getWeightLink", {}, String},
    {"getLoadOpenWindow", {}, String},
    {"getCloseOpenWindow", {}, String},
    {"getLoadUrl", {}, String},
    {"getCloseUrl", {}, String},
    {"getVersion", {}, String},
    {"getDownUrl", {}, String},
    {"getLastAllowUserVersion", {}, String},
    {"getAllowGB", {}, String},
    {"getGBWZ", {}, String},
    {"getGBLink", {}, String},
    {"getMainLinkState", {}, String},
    {"getMainLink", {}, String},
    {"getAboutSoftLinkState", {}, String},
    {"getAboutSoftLink", {}, String},
    {"getIsAllowBTGB", {}, String},
    {"getBTGBWZ", {}, String},
    {"getBTGBLink", {}, String},
    {"getBTGBTime", {}, Int},
    {"getShowSend", {}, String},
    {"getKfUrl", {}, String},
    {"get4CUrl", {}, String},
}};

} // namespace

std::span<const Operation> serviceOperations()
{
    return kOperations;
}

const Operation* findOperation(std::string_view name)
{
    for (const Operation& op : kOperations)
        if (op.name == name)
            return &op;
    return nullptr;
}

std::string_view xsTypeName(XsType type)
{
    using enum XsType;
    switch (type) {
    case String: return "string";
    case Float: return "float";
    case Int: return "int";
    case StringArray: return "ArrayOfString";
    }
    return {};
}

Value emptyValue(XsType type)
{
    using enum XsType;
    switch (type) {
    case String: return std::string{};
    case Float: return 0.0f;
    case Int: return std::int32_t{0};
    case StringArray: return ArrayOfString{};
    }
    return std::string{};
}

} // namespace gemvalo
