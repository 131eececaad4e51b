/*
 * Runs the client proxy over real HTTP against a server started for each test, so that both ends
 * of the contract are checked together. The fixture fills the registry and sets the address before
 * a test makes its first call. Calls then go either through the generic invoke, driven by the
 * operation table, or through the typed interface that service() returns, and server Faults come
 * back as exceptions.
 */
#include "service/client/HttpRio.h"
#include "service/contract/ServiceErrors.h"
#include "service/soap/GemvaloService.h"
#include "service/soap/InvocationRegistry.h"
#include "settings/BuildSettings.h"
#include "tests/server/RunningServer.h"

#include <gtest/gtest.h>

#include <map>

namespace gemvalo::server {
namespace {

using namespace std::chrono_literals;

// The program's own proxy, set up as the window sets it up, against a running server.
class ProgramClient : public testing::Test {
protected:
    ProgramClient() : rio(registry)
    {
        registerGemvaloService(registry, settings::kServiceNamespace);
        registry.registerInvokeOptions(kGemvaloServiceSoapIid, InvokeOption::Document);
        rio.setUrl(server.serviceUrl());
        // Limits of seconds let a server that does not answer fail the test instead of hanging it.
        rio.setTimeouts({2s, 5s});
    }

    std::unique_ptr<GemvaloServiceSoap> service() { return rio.getGemvaloServiceSoap(); }

    // Declared first so that it outlives the proxy's open connection.
    test::RunningServer server;
    // Must stay above rio, which is constructed from it: members are initialised in this order and
    // destroyed in reverse.
    InvocationRegistry registry;
    HttpRio rio;
};

// Looks a value up by parameter name. at() throws for a name without a sample, so a new parameter
// in the contract fails the test until it gets one here.
Value sampleArgument(const Parameter& parameter)
{
    static const std::map<std::string_view, Value> kValues{
        {"colorName", std::string("H")},        {"clarityName", std::string("VS2")},
        {"cutName", std::string("VG")},         {"weight", 0.5f},
        {"styleTypeName", std::string("四爪")}, {"metalTypeName", std::string("18K白金")},
    };
    return kValues.at(parameter.name);
}

TEST_F(ProgramClient, CallsEveryOperationOfTheContract)
{
    for (const Operation& op : serviceOperations()) {
        SCOPED_TRACE(std::string(op.name));
        std::vector<Value> arguments;
        for (const Parameter& p : op.parameters)
            arguments.push_back(sampleArgument(p));
        Value result;
        // The assertion leaves the test at the first operation that throws, since the checks below
        // need a result of the declared type.
        ASSERT_NO_THROW(result = rio.invoke(op, arguments));
        // std::get throws when the variant holds another type, so each case also checks that the
        // reply was converted to the type the table declares.
        switch (op.result) {
        case XsType::String: {
            const std::string& text = std::get<std::string>(result);
            EXPECT_FALSE(text.empty());
            if (op.name.ends_with("Link") || op.name.ends_with("Url")) {
                EXPECT_EQ(text.rfind(server.siteUrl() + "/", 0), 0u) << text;
            }
            break;
        }
        case XsType::Float: EXPECT_GT(std::get<float>(result), 0.0f); break;
        case XsType::Int: EXPECT_GT(std::get<std::int32_t>(result), 0); break;
        case XsType::StringArray: EXPECT_FALSE(std::get<ArrayOfString>(result).empty()); break;
        }
    }
}

TEST_F(ProgramClient, GivesTheWindowWhatItLoadsAtStart)
{
    // Compared exactly: the decimal text in the reply must convert to the same float as the
    // literal.
    EXPECT_EQ(service()->getMaxWeight(), 5.99f);
    EXPECT_EQ(service()->getGBWZ().rfind("欢迎使用Gemvalo", 0), 0u);
    EXPECT_EQ(service()->getGBLink(), server.siteUrl() + "/broadcast.html");
    EXPECT_EQ(service()->get4CUrl(), server.siteUrl() + "/4c.html");
    EXPECT_EQ(service()->getColorLink(), server.siteUrl() + "/knowledge/color.html");
    EXPECT_EQ(service()->getClarityLink(), server.siteUrl() + "/knowledge/clarity.html");
    EXPECT_EQ(service()->getCutLink(), server.siteUrl() + "/knowledge/cut.html");
    EXPECT_EQ(service()->getWeightLink(), server.siteUrl() + "/knowledge/weight.html");
    EXPECT_FALSE(service()->getBTGBWZ().empty());
    EXPECT_EQ(service()->getKfUrl(), server.siteUrl() + "/kf.html");
    // The order counts as well: from the lowest colour grade up to the highest.
    EXPECT_EQ(service()->getColors(), (ArrayOfString{"K", "J", "I", "H", "G", "F", "E", "D"}));
    EXPECT_EQ(service()->getCuts(), (ArrayOfString{"P", "F", "G", "VG", "EX"}));
}

TEST_F(ProgramClient, PricesTheWindowsSelection)
{
    EXPECT_EQ(service()->getQuenlorDiamondPrice("K", "SI2", "P", 0.3f), 1350);
    EXPECT_EQ(service()->getMarketDiamondPrice("K", "SI2", "P", 0.3f), 1534);
    // The heaviest stone the window offers, sent as the float nearest to 5.99.
    const std::int32_t top = service()->getMarketDiamondPrice("D", "IF", "EX", 5.99f);
    // A step of 0.01 carat must still raise the price at the very top, so 5.99f is neither refused
    // nor priced as the weight below it.
    EXPECT_GT(top, service()->getMarketDiamondPrice("D", "IF", "EX", 5.98f));
    EXPECT_LT(service()->getQuenlorDiamondPrice("D", "IF", "EX", 5.99f), top);
}

TEST_F(ProgramClient, ReceivesFaultsAsServerFaults)
{
    try {
        service()->getQuenlorDiamondPrice("Z", "SI2", "P", 0.3f);
        FAIL() << "no fault";
    } catch (const ServerFault& fault) {
        // rfind with position 0 tests for a prefix; what follows the quoted grade is left open.
        EXPECT_EQ(std::string(fault.what()).rfind("Unknown colour grade 'Z'", 0), 0u)
            << fault.what();
        EXPECT_EQ(fault.faultCode(), "soap:Client");
    }
    // 6.0 lies above the maximum of 5.99 and is refused, not cut down to it.
    EXPECT_THROW(service()->getMarketDiamondPrice("K", "SI2", "P", 6.0f), ServerFault);
    // The proxy goes on as if nothing had happened.
    EXPECT_EQ(service()->getMaxWeight(), 5.99f);
}

} // namespace
} // namespace gemvalo::server
