#include "tests/service/transport/ProxyFixture.h"

#include "service/client/HttpRio.h"
#include "service/contract/ServiceErrors.h"
#include "service/soap/GemvaloService.h"
#include "service/soap/InvocationRegistry.h"
#include "service/soap/SoapMessage.h"
#include "service/transport/HttpTransport.h"
#include "tests/service/ScriptedServer.h"

#include <QByteArray>
#include <QtGlobal>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <thread>

namespace gemvalo {
namespace {

using namespace std::chrono_literals;
using test::Action;
using test::httpResponse;
using test::RecordedRequest;

TEST_F(Proxy, PostsToTheTargetWithOnlyItsOwnHeaders)
{
    server.script(Action::reply(maxWeightReply()));
    EXPECT_EQ(maxWeight(), 5.99f);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& r = requests[0];
    EXPECT_EQ(r.requestLine(), "POST /WebServices/GemvaloService.asmx?WSDL HTTP/1.1");
    auto names = r.headerNames();
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Content-Length", "Content-Type", "Host",
                                               "SOAPAction", "User-Agent"}));
    EXPECT_EQ(r.header("SOAPAction"), "\"http://gemvalo.example/getMaxWeight\"");
    EXPECT_EQ(r.header("Content-Type"), "text/xml; charset=utf-8");
    EXPECT_EQ(r.header("User-Agent"), "Gemvalo SOAP 1.2");
    EXPECT_EQ(r.header("Host"), "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
    EXPECT_EQ(r.body, writeRequest(*findOperation("getMaxWeight"), {}, kNs));
}

// Each method of the interface must post its own operation, with its parameters in order,
// and all calls share one connection.
TEST_F(Proxy, EveryOperationPostsItsOwnElementOnOneConnection)
{
    server.setHandler([](const RecordedRequest&) {
        return Action::reply(httpResponse(200, "OK", "text/xml", soapEnvelope("<R><r>1</r></R>")));
    });
    using S = GemvaloServiceSoap;
    const std::vector<std::function<void(S&)>> calls{
        [](S& s) { s.getQuenlorDiamondPrice("a", "b", "c", 0.5f); },
        [](S& s) { s.getMarketDiamondPrice("a", "b", "c", 0.5f); },
        [](S& s) { s.getQuenlorStyleTypeMetalTypePrice("a", "b", 0.5f); },
        [](S& s) { s.getMarketStyleTypeMetalTypePrice("a", "b", 0.5f); },
        [](S& s) { s.getDefaultWeight("a", "b"); },
        [](S& s) { s.getMaxWeight(); },
        [](S& s) { s.getColors(); },
        [](S& s) { s.getClaritys(); },
        [](S& s) { s.getCuts(); },
        [](S& s) { s.getColorLink(); },
        [](S& s) { s.getCutLink(); },
        [](S& s) { s.getClarityLink(); },
        [](S& s) { s.getWeightLink(); },
        [](S& s) { s.getLoadOpenWindow(); },
        [](S& s) { s.getCloseOpenWindow(); },
        [](S& s) { s.getLoadUrl(); },
        [](S& s) { s.getCloseUrl(); },
        [](S& s) { s.getVersion(); },
        [](S& s) { s.getDownUrl(); },
        [](S& s) { s.getLastAllowUserVersion(); },
        [](S& s) { s.getAllowGB(); },
        [](S& s) { s.getGBWZ(); },
        [](S& s) { s.getGBLink(); },
        [](S& s) { s.getMainLinkState(); },
        [](S& s) { s.getMainLink(); },
        [](S& s) { s.getAboutSoftLinkState(); },
        [](S& s) { s.getAboutSoftLink(); },
        [](S& s) { s.getIsAllowBTGB(); },
        [](S& s) { s.getBTGBWZ(); },
        [](S& s) { s.getBTGBLink(); },
        [](S& s) { s.getBTGBTime(); },
        [](S& s) { s.getShowSend(); },
        [](S& s) { s.getKfUrl(); },
        [](S& s) { s.get4CUrl(); },
    };
    const auto operations = serviceOperations();
    ASSERT_EQ(calls.size(), operations.size());
    for (const auto& call : calls)
        call(*rio.getGemvaloServiceSoap());

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), operations.size());
    for (std::size_t i = 0; i < operations.size(); ++i) {
        const Operation& op = operations[i];
        std::vector<Value> args;
        const char* strings[] = {"a", "b", "c"};
        int nextString = 0;
        for (const Parameter& p : op.parameters)
            args.push_back(p.type == XsType::Float ? Value(0.5f)
                                                   : Value(std::string(strings[nextString++])));
        EXPECT_EQ(requests[i].header("SOAPAction"), '"' + action(op.name) + '"') << op.name;
        EXPECT_EQ(requests[i].body, writeRequest(op, args, kNs)) << op.name;
        EXPECT_EQ(requests[i].connection, 0) << op.name;
    }
    EXPECT_EQ(server.connectionsAccepted(), 1);
}

TEST_F(Proxy, UnregisteredInterfaceSendsNothing)
{
    InvocationRegistry empty;
    HttpRio bare(empty);
    bare.setUrl(server.url());
    EXPECT_THROW(bare.getGemvaloServiceSoap(), InterfaceNotSupported);
    EXPECT_THROW(bare.invoke(*findOperation("getMaxWeight"), {}), InterfaceNotSupported);
    EXPECT_EQ(server.connectionsAccepted(), 0);
}

struct StatusCase {
    const char* name;
    int status;
    const char* reason;
    const char* extraHeaders;
};

void PrintTo(const StatusCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProxyStatus : public Proxy, public testing::WithParamInterface<StatusCase> {};

// The body of such a reply is never read as SOAP, even when it is a valid answer.
TEST_P(ProxyStatus, FailsWithStatusTextCodeAndAddressThenReconnects)
{
    const StatusCase& c = GetParam();
    server.script(Action::reply(httpResponse(c.status, c.reason, "text/xml",
                                             soapEnvelope("<R><r>1</r></R>"), c.extraHeaders)));
    server.script(Action::reply(maxWeightReply()));

    auto e = failure<TransportError>([&] { maxWeight(); });
    EXPECT_EQ(std::string(e.what()), std::string(c.reason) + " (" + std::to_string(c.status) +
                                         ") - '" + server.url() + "'");
    EXPECT_EQ(e.statusCode(), c.status);
    EXPECT_FALSE(rio.connected());

    EXPECT_EQ(maxWeight(), 5.99f);
    EXPECT_EQ(lastConnection(), 1);
    EXPECT_EQ(server.requests().size(), 2u); // no redirect followed
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, ProxyStatus,
    testing::Values(StatusCase{"notFound", 404, "Not Found", ""},
                    StatusCase{"noReasonText", 404, "", ""},
                    StatusCase{"unavailable", 503, "Service Unavailable", ""},
                    StatusCase{"redirect", 301, "Moved Permanently",
                               "Location: http://127.0.0.1:1/elsewhere\r\n"},
                    StatusCase{"unauthorizedWithoutPrompt", 401, "Unauthorized",
                               "WWW-Authenticate: Basic realm=\"gemvalo\"\r\n"}),
    [](const testing::TestParamInfo<StatusCase>& info) { return info.param.name; });

TEST_F(Proxy, ServerFaultWithStatus500KeepsTheConnection)
{
    server.script(
        Action::reply(httpResponse(500, "Internal Server Error", "text/xml; charset=utf-8",
                                   faultBody("price list unavailable"))));
    server.script(Action::reply(maxWeightReply()));

    auto e = failure<ServerFault>([&] { maxWeight(); });
    EXPECT_STREQ(e.what(), "price list unavailable");
    EXPECT_EQ(e.faultCode(), "soap:Server");
    EXPECT_TRUE(rio.connected());

    EXPECT_EQ(maxWeight(), 5.99f);
    EXPECT_EQ(lastConnection(), 0);
}

enum class Outcome { Ok, Transport, Unreadable };

struct ContentTypeCase {
    const char* name;
    const char* contentType;
    bool soapBody;
    Outcome outcome;
};

void PrintTo(const ContentTypeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProxyContentType : public Proxy, public testing::WithParamInterface<ContentTypeCase> {};

// Only a failure of the exchange itself costs the connection; a reply we cannot read does not.
TEST_P(ProxyContentType, ChecksTheWholeValue)
{
    const ContentTypeCase& c = GetParam();
    const std::string html = "<html><body><p>Service down<br></body></html>";
    const std::string soap =
        soapEnvelope("<getMaxWeightResponse><getMaxWeightResult>2.5</getMaxWeightResult>"
                     "</getMaxWeightResponse>");
    server.script(Action::reply(httpResponse(200, "OK", c.contentType, c.soapBody ? soap : html)));
    server.script(Action::reply(maxWeightReply()));

    switch (c.outcome) {
    case Outcome::Ok: EXPECT_EQ(maxWeight(), 2.5f); break;
    case Outcome::Transport:
        EXPECT_EQ(std::string(failure<TransportError>([&] { maxWeight(); }).what()),
                  "Received content of invalid Content-Type setting: " +
                      std::string(c.contentType) + " - SOAP expects \"text/xml\"");
        break;
    case Outcome::Unreadable: failure<UnreadableAnswer>([&] { maxWeight(); }); break;
    }
    EXPECT_EQ(maxWeight(), 5.99f);
    EXPECT_EQ(lastConnection(), c.outcome == Outcome::Transport ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    ContentTypes, ProxyContentType,
    testing::Values(
        ContentTypeCase{"html", "text/html", false, Outcome::Transport},
        ContentTypeCase{"plainUpperCase", "TEXT/PLAIN", true, Outcome::Transport},
        ContentTypeCase{"htmlWithCharset", "text/html; charset=utf-8", false, Outcome::Unreadable},
        ContentTypeCase{"htmlWithCharsetButSoap", "text/html; charset=utf-8", true, Outcome::Ok},
        ContentTypeCase{"none", "", true, Outcome::Ok},
        ContentTypeCase{"soap12Type", "application/soap+xml", true, Outcome::Ok}),
    [](const testing::TestParamInfo<ContentTypeCase>& info) { return info.param.name; });

TEST_F(Proxy, UnreachableHostFailsWithSystemTextThenConnectsAfresh)
{
    server.script(Action::reply(maxWeightReply()));
    server.script(Action::reply(maxWeightReply("1")));
    EXPECT_EQ(maxWeight(), 5.99f);

    server.stopListening();
    auto e = failure<TransportError>([&] { maxWeight(); });
    const std::string tail = " - URL:" + server.url() + " - SOAPAction:" + action("getMaxWeight");
    std::string message = e.what();
    ASSERT_TRUE(message.ends_with(tail)) << message;
    EXPECT_GT(message.size(), tail.size()) << "no system text";
    EXPECT_EQ(message.find('\n'), std::string::npos);
    EXPECT_EQ(e.statusCode(), 0);

    server.listenAgain();
    EXPECT_EQ(maxWeight(), 1.0f);
    EXPECT_EQ(lastConnection(), 1);
}

TEST_F(Proxy, IdleConnectionClosedByTheServerIsReplaced)
{
    server.script(Action::replyThenClose(maxWeightReply()));
    server.script(Action::reply(maxWeightReply("1")));
    EXPECT_EQ(maxWeight(), 5.99f);
    EXPECT_EQ(maxWeight(), 1.0f);
    EXPECT_EQ(lastConnection(), 1);
}

// The server closed the kept connection just as the next request went out.
TEST_F(Proxy, ConnectionLostBeforeAnyReplyIsRetriedOnAFreshOne)
{
    server.script(Action::reply(maxWeightReply()));
    server.script(Action::close());
    server.script(Action::reply(maxWeightReply("1")));
    EXPECT_EQ(maxWeight(), 5.99f);
    EXPECT_EQ(maxWeight(), 1.0f);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].connection, 0);
    EXPECT_EQ(requests[2].connection, 1);
    EXPECT_EQ(requests[1].body, requests[2].body);
}

TEST_F(Proxy, ReplyBodyIsLimitedTo1MiB)
{
    const std::string envelope = soapEnvelope("<R><r>3</r></R>");
    auto padded = [&](std::size_t size) {
        return envelope + "<!--" + std::string(size - envelope.size() - 7, 'x') + "-->";
    };
    server.script(Action::reply(httpResponse(200, "OK", "text/xml", padded(1 << 20))));
    server.script(Action::reply(httpResponse(200, "OK", "text/xml", padded((1 << 20) + 1))));
    server.script(Action::reply(maxWeightReply()));

    EXPECT_EQ(maxWeight(), 3.0f);
    auto e = failure<TransportError>([&] { maxWeight(); });
    EXPECT_EQ(std::string(e.what()), "Reply body larger than 1048576 bytes - URL:" + server.url() +
                                         " - SOAPAction:" + action("getMaxWeight"));
    EXPECT_EQ(maxWeight(), 5.99f);
    EXPECT_EQ(lastConnection(), 1);
}

TEST_F(Proxy, StalledServerTimesOutAndTheNextCallConnectsAfresh)
{
    rio.setTimeouts({1s, 200ms});
    server.script(Action::stall());
    server.script(Action::reply(maxWeightReply()));

    auto e = failure<TransportError>([&] { maxWeight(); });
    std::string message = e.what();
    EXPECT_TRUE(
        message.ends_with(" - URL:" + server.url() + " - SOAPAction:" + action("getMaxWeight")))
        << message;
    EXPECT_EQ(maxWeight(), 5.99f);
    EXPECT_EQ(lastConnection(), 1);
}

TEST_F(Proxy, AFailingWaitEndsTheCallAtOnceWithItsError)
{
    HttpTransport transport;
    transport.setUrl(server.url());
    transport.setTimeouts({1s, 5s});
    int waits = 0;
    transport.setTransferWait([&](void*, std::chrono::milliseconds) {
        ++waits;
        return static_cast<int>(CURLM_UNRECOVERABLE_POLL);
    });
    server.script(Action::stall());

    auto e = failure<TransportError>([&] { transport.post(action("getMaxWeight"), "<x/>"); });
    EXPECT_EQ(std::string(e.what()), std::string(curl_multi_strerror(CURLM_UNRECOVERABLE_POLL)) +
                                         " - URL:" + server.url() +
                                         " - SOAPAction:" + action("getMaxWeight"));
    EXPECT_EQ(waits, 1) << "the call went on waiting after its wait had failed";
}

TEST_F(Proxy, AbortEndsAHangingCallAndEveryLaterOneWithoutAFailure)
{
    server.script(Action::stall());
    std::exception_ptr ended;
    std::thread caller([&] {
        try {
            maxWeight();
        } catch (...) {
            ended = std::current_exception();
        }
    });
    for (int wait = 0; wait < 500 && server.requests().empty(); ++wait)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(server.requests().size(), 1u) << "the call never reached the server";
    rio.abort();
    caller.join();
    ASSERT_TRUE(ended) << "the aborted call returned a value";
    EXPECT_THROW(std::rethrow_exception(ended), CallAborted);

    EXPECT_THROW(maxWeight(), CallAborted);
    EXPECT_EQ(server.requests().size(), 1u) << "a call after the abort went out";
}

const std::string kUnauthorized =
    httpResponse(401, "Unauthorized", "text/html", "<html>login</html>",
                 "WWW-Authenticate: Basic realm=\"gemvalo\"\r\n");

TEST_F(Proxy, CancelledCredentialsPromptAbortsTheCall)
{
    std::vector<CredentialsRequest> asked;
    rio.setCredentialsPrompt([&](const CredentialsRequest& r) -> std::optional<Credentials> {
        asked.push_back(r);
        return std::nullopt;
    });
    server.script(Action::reply(kUnauthorized));
    server.script(Action::reply(maxWeightReply()));

    auto e = failure<TransportError>([&] { maxWeight(); });
    EXPECT_STREQ(e.what(), "Operation aborted");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].asker, CredentialsAsker::Server);
    EXPECT_EQ(asked[0].url, server.url());

    EXPECT_EQ(maxWeight(), 5.99f);
    EXPECT_EQ(lastConnection(), 1);
}

TEST_F(Proxy, SuppliedCredentialsSendTheRequestAgain)
{
    int asked = 0;
    rio.setCredentialsPrompt([&](const CredentialsRequest&) -> std::optional<Credentials> {
        ++asked;
        return Credentials{"user", "pass"};
    });
    server.setHandler([&](const RecordedRequest& r) {
        return Action::reply(r.header("Authorization") == "Basic dXNlcjpwYXNz" ? maxWeightReply()
                                                                               : kUnauthorized);
    });
    EXPECT_EQ(maxWeight(), 5.99f);
    EXPECT_EQ(asked, 1);
    const auto requests = server.requests();
    EXPECT_EQ(requests.back().body, requests.front().body);
}

// libcurl takes the proxy from the usual environment variables; a proxy that wants
// credentials reaches the same prompt with 407.
TEST_F(Proxy, ProxyFromTheEnvironmentAndItsCredentials)
{
    struct ProxyEnv {
        // Qt's calls set the variable alike on every system, where libcurl reads it.
        explicit ProxyEnv(const std::string& proxy)
        {
            qputenv("http_proxy", QByteArray::fromStdString(proxy));
        }
        ~ProxyEnv() { qunsetenv("http_proxy"); }
    } env(server.url(""));
    const std::string target = "http://gemvalo.invalid/WebServices/GemvaloService.asmx?WSDL";
    rio.setUrl(target);

    std::vector<CredentialsAsker> asked;
    rio.setCredentialsPrompt([&](const CredentialsRequest& r) -> std::optional<Credentials> {
        asked.push_back(r.asker);
        return Credentials{"user", "pass"};
    });
    server.setHandler([&](const RecordedRequest& r) {
        if (r.header("Proxy-Authorization") == "Basic dXNlcjpwYXNz")
            return Action::reply(maxWeightReply());
        return Action::reply(httpResponse(407, "Proxy Authentication Required", "text/html", "",
                                          "Proxy-Authenticate: Basic realm=\"proxy\"\r\n"));
    });
    EXPECT_EQ(maxWeight(), 5.99f);
    EXPECT_EQ(asked, std::vector<CredentialsAsker>{CredentialsAsker::Proxy});
    EXPECT_EQ(server.requests().back().requestLine(), "POST " + target + " HTTP/1.1");
}

TEST_F(Proxy, AddressMustBeHttpOrHttps)
{
    auto e = failure<TransportError>([&] { rio.setUrl("ftp://127.0.0.1/prices"); });
    EXPECT_STREQ(e.what(),
                 "Invalid url 'ftp://127.0.0.1/prices' - only supports 'http' and 'https' schemes");
    EXPECT_NO_THROW(rio.setUrl("HTTPS://127.0.0.1/WebServices/GemvaloService.asmx?WSDL"));
}

TEST_F(Proxy, SettingTheAddressClosesTheConnection)
{
    server.setHandler([](const RecordedRequest&) { return Action::reply(maxWeightReply()); });
    maxWeight();
    EXPECT_TRUE(rio.connected());
    rio.setUrl(server.url());
    EXPECT_FALSE(rio.connected());
    maxWeight();
    EXPECT_EQ(lastConnection(), 1);
}

} // namespace
} // namespace gemvalo
