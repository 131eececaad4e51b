/*
 * Checks the exact text that writeRequest produces for an operation and its arguments, and the
 * number format that formatFloat gives weights. Arguments are matched to the operation's
 * parameters by count, position and type before a request comes out. The converter options choose
 * the body's shape: a wrapping operation element by default, bare parameters when unwrapped, or
 * typed parameters in RPC style. Some tests compare the whole request, others search it for a
 * fragment. One table of float cases feeds two tests, the second under a changed global locale.
 */
#include "service/contract/Operations.h"
#include "service/soap/SoapMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <locale>
#include <vector>

namespace gemvalo {
namespace {

constexpr const char* kNs = "http://gemvalo.example/";

// Looks an operation up by name for writeRequest; the name must be one that findOperation knows.
const Operation& op(std::string_view name)
{
    const Operation* found = findOperation(name);
    EXPECT_NE(found, nullptr) << name;
    return *found;
}

TEST(RequestWriter, WorkedPriceRequestIsExactBytes)
{
    const std::vector<Value> args{std::string("K"), std::string("SI2"), std::string("P"), 0.3f};
    // The only line break follows the XML declaration. The parameters carry no prefix and take the
    // namespace from the xmlns on the operation element.
    EXPECT_EQ(writeRequest(op("getQuenlorDiamondPrice"), args, kNs),
              "<?xml version=\"1.0\"?>\n"
              "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
              "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
              "<SOAP-ENV:Body><getQuenlorDiamondPrice xmlns=\"http://gemvalo.example/\">"
              "<colorName>K</colorName><clarityName>SI2</clarityName><cutName>P</cutName>"
              "<weight>0.300000011920929</weight></getQuenlorDiamondPrice>"
              "</SOAP-ENV:Body></SOAP-ENV:Envelope>");
}

TEST(RequestWriter, GetMaxWeightHasAnEmptyOperationElement)
{
    // Without parameters the operation element closes itself, unlike an empty string argument,
    // which gets a start and an end tag.
    EXPECT_EQ(writeRequest(op("getMaxWeight"), {}, kNs),
              "<?xml version=\"1.0\"?>\n"
              "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
              "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
              "<SOAP-ENV:Body><getMaxWeight xmlns=\"http://gemvalo.example/\"/>"
              "</SOAP-ENV:Body></SOAP-ENV:Envelope>");
}

TEST(RequestWriter, MarketPriceDiffersOnlyInTheOperationName)
{
    const std::vector<Value> args{std::string("F"), std::string("VS1"), std::string("EX"), 1.0f};
    std::string market = writeRequest(op("getMarketDiamondPrice"), args, kNs);
    std::string own = writeRequest(op("getQuenlorDiamondPrice"), args, kNs);
    // Puts OP for both names in both requests, in start and end tags alike, so that any difference
    // left lies elsewhere. The inner loop ends because OP contains neither name.
    for (std::string* s : {&market, &own})
        for (auto name : {"getMarketDiamondPrice", "getQuenlorDiamondPrice"})
            for (std::size_t pos; (pos = s->find(name)) != std::string::npos;)
                s->replace(pos, std::string_view(name).size(), "OP");
    EXPECT_EQ(market, own);
    EXPECT_NE(own.find("<weight>1</weight>"), std::string::npos);
}

TEST(RequestWriter, StringsAreEscapedAndEmptyStringsGiveEmptyElements)
{
    // Quotes stay as they are in element text. The carriage return must become a character
    // reference, since an XML parser would turn a raw one into a line feed.
    const std::vector<Value> args{std::string("a&b<c>\"d\"\r"), std::string()};
    std::string request = writeRequest(op("getDefaultWeight"), args, kNs);
    EXPECT_NE(request.find("<styleTypeName>a&amp;b&lt;c&gt;\"d\"&#13;</styleTypeName>"
                           "<metalTypeName></metalTypeName>"),
              std::string::npos)
        << request;
}

TEST(RequestWriter, NeverWritesEncodingTypesOrReferences)
{
    const std::vector<Value> args{std::string("K"), std::string("SI2"), std::string("P"), 0.3f};
    std::string request = writeRequest(op("getQuenlorDiamondPrice"), args, kNs);
    // The space in " id=" keeps the match to an attribute, and the last entry is the UTF-8 byte
    // order mark. This holds for the default options; RPC style does write xsi:type.
    for (auto absent : {"SOAP-ENV:Header", "SOAP-ENC", "encodingStyle", "xsi:type", " id=", "href",
                        "encoding=", "standalone", "\xEF\xBB\xBF"})
        EXPECT_EQ(request.find(absent), std::string::npos) << absent;
}

TEST(RequestWriter, ArgumentsMustMatchTheParameters)
{
    EXPECT_THROW(writeRequest(op("getMaxWeight"), std::vector<Value>{1.0f}, kNs),
                 std::invalid_argument);
    // The count of four is right, but the last two values have changed places, so only the type
    // check by position can refuse them.
    const std::vector<Value> swapped{std::string("K"), std::string("SI2"), 0.3f, std::string("P")};
    EXPECT_THROW(writeRequest(op("getQuenlorDiamondPrice"), swapped, kNs), std::invalid_argument);
}

TEST(RequestWriter, UnwrappedDocumentPutsParametersDirectlyInTheBody)
{
    const std::vector<Value> args{std::string("a"), std::string("b")};
    // With no operation element around them, the parameters must each declare the namespace
    // themselves.
    std::string request = writeRequest(op("getDefaultWeight"), args, kNs,
                                       {MessageStyle::Document, /*unwrapParams=*/true});
    EXPECT_NE(request.find("<SOAP-ENV:Body><styleTypeName xmlns=\"http://gemvalo.example/\">a"
                           "</styleTypeName><metalTypeName xmlns=\"http://gemvalo.example/\">b"
                           "</metalTypeName></SOAP-ENV:Body>"),
              std::string::npos)
        << request;
}

TEST(RequestWriter, RpcStyleWritesEncodedParameters)
{
    const std::vector<Value> args{std::string("a"), std::string("b"), 0.5f};
    // Default-constructed ConverterOptions mean RPC style: the operation element takes the NS1
    // prefix, while the parameters stay unprefixed and name their types.
    std::string request =
        writeRequest(op("getMarketStyleTypeMetalTypePrice"), args, kNs, ConverterOptions{});
    EXPECT_NE(request.find("<NS1:getMarketStyleTypeMetalTypePrice "
                           "xmlns:NS1=\"http://gemvalo.example/\">"
                           "<styleTypeName xsi:type=\"xsd:string\">a</styleTypeName>"
                           "<metalTypeName xsi:type=\"xsd:string\">b</metalTypeName>"
                           "<weight xsi:type=\"xsd:float\">0.5</weight>"),
              std::string::npos)
        << request;
}

// One row of the table; name becomes part of the test's name, so it must be unique and hold only
// letters, digits or underscores.
struct FloatCase {
    const char* name;
    float value;
    const char* text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FloatCase.
void PrintTo(const FloatCase& c, std::ostream* os)
{
    *os << c.name;
}

class FloatRule : public testing::TestWithParam<FloatCase> {};

TEST_P(FloatRule, WritesTheWidenedValueWith15SignificantDigits)
{
    // The float is widened to double before rounding, so its binary error shows: 5.99f gives
    // 5.98999977111816, while 0.5f is exact and stays 0.5.
    EXPECT_EQ(formatFloat(GetParam().value), GetParam().text);
}

// Regional settings must not leak into the wire text.
TEST_P(FloatRule, IgnoresACommaLocale)
{
    // Under this facet, locale-aware output would turn 0.5 into 0,5 and 123456792 into
    // 123.456.792.
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    // The new locale owns the facet and deletes it, so no delete is needed here.
    std::locale previous = std::locale::global(std::locale(std::locale::classic(), new Comma));
    std::string text = formatFloat(GetParam().value);
    // The global locale is shared by the whole process, so it is put back before the check and
    // before other tests run.
    std::locale::global(previous);
    EXPECT_EQ(text, GetParam().text);
}

// 123456789 has no exact float, and the nearest is 123456792. 1e20f needs more than 15 digits
// before the point, so it takes an exponent. NaN, INF and -INF are the XML Schema spellings.
INSTANTIATE_TEST_SUITE_P(
    Weights, FloatRule,
    testing::Values(
        FloatCase{"zero", 0.0f, "0"}, FloatCase{"hundredth", 0.01f, "0.00999999977648258"},
        FloatCase{"point3", 0.3f, "0.300000011920929"}, FloatCase{"half", 0.5f, "0.5"},
        FloatCase{"one", 1.0f, "1"}, FloatCase{"onePoint23", 1.23f, "1.23000001907349"},
        FloatCase{"twoAndHalf", 2.5f, "2.5"}, FloatCase{"fivePoint99", 5.99f, "5.98999977111816"},
        FloatCase{"negative", -1.5f, "-1.5"}, FloatCase{"largeWhole", 123456789.0f, "123456792"},
        FloatCase{"huge", 1e20f, "1.00000002004088e+20"},
        FloatCase{"nan", std::numeric_limits<float>::quiet_NaN(), "NaN"},
        FloatCase{"inf", std::numeric_limits<float>::infinity(), "INF"},
        FloatCase{"minusInf", -std::numeric_limits<float>::infinity(), "-INF"}),
    [](const testing::TestParamInfo<FloatCase>& info) { return info.param.name; });

} // namespace
} // namespace gemvalo
