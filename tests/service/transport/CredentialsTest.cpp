#include "service/contract/ServiceErrors.h"
#include "service/transport/AuthChallenges.h"
#include "tests/service/transport/ProxyFixture.h"

#include <QtGlobal>

#include <thread>

namespace gemvalo {
namespace {

struct ChallengeCase {
    std::vector<std::string> headers;
    std::vector<std::string> schemes;
    std::string realm;
};

TEST(AuthChallenges, SchemesAndRealmOfEveryHeader)
{
    const ChallengeCase cases[] = {
        {{R"(Basic realm="gemvalo")"}, {"basic"}, "gemvalo"},
        {{R"(Digest realm="a b", qop="auth", nonce="x,y")"}, {"digest"}, "a b"},
        {{"NTLM", R"(Basic realm="proxy")"}, {"ntlm", "basic"}, "proxy"},
        {{"Negotiate YIIBhg==, Basic realm=shop"}, {"negotiate", "basic"}, "shop"},
        {{R"(Basic realm="say \"hi\"", charset="UTF-8")"}, {"basic"}, R"(say "hi")"},
        {{}, {}, ""},
    };
    for (const ChallengeCase& c : cases) {
        const AuthChallenges read = readChallenges(c.headers);
        EXPECT_EQ(read.schemes, c.schemes) << testing::PrintToString(c.headers);
        EXPECT_EQ(read.realm, c.realm) << testing::PrintToString(c.headers);
    }
}

std::string demand(int status, std::string_view challenge)
{
    const bool proxy = status == 407;
    return httpResponse(status, proxy ? "Proxy Authentication Required" : "Unauthorized",
                        "text/html", "<html>login</html>",
                        std::string(proxy ? "Proxy-Authenticate: " : "WWW-Authenticate: ") +
                            std::string(challenge) + "\r\n");
}

// "user:pass" as HTTP Basic sends it.
const std::map<std::string, std::string> kBasic{{"user:pass", "Basic dXNlcjpwYXNz"},
                                                {"user:wrong", "Basic dXNlcjp3cm9uZw=="}};

// The service answers only with the right credentials, as the user types them in turn.
class ServiceAsks : public Proxy {
protected:
    ServiceAsks()
    {
        server.setHandler([](const RecordedRequest& r) {
            return Action::reply(r.header("Authorization") == kBasic.at("user:pass")
                                     ? maxWeightReply()
                                     : demand(401, R"(Basic realm="Gemvalo 价格")"));
        });
        rio.setCredentialsPrompt([this](const CredentialsRequest& r) -> std::optional<Credentials> {
            asked.push_back(r);
            if (typed.empty())
                return std::nullopt;
            Credentials next = typed.front();
            typed.erase(typed.begin());
            return next;
        });
    }

    std::vector<Credentials> typed;
    std::vector<CredentialsRequest> asked;
};

TEST_F(ServiceAsks, ThePromptIsToldWhoAsksAndRefusedCredentialsAreAskedForAgain)
{
    typed = {{"user", "wrong"}, {"user", "pass"}};
    EXPECT_EQ(maxWeight(), 5.99f);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].asker, CredentialsAsker::Server);
    EXPECT_EQ(asked[0].host, "127.0.0.1");
    EXPECT_EQ(asked[0].realm, "Gemvalo 价格");
    EXPECT_TRUE(asked[0].unencrypted);
    EXPECT_FALSE(asked[0].refused);
    EXPECT_TRUE(asked[1].refused);
    const std::optional<CredentialStore::Kept> kept =
        credentials.find(CredentialStore::keyOf(asked[1]));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->credentials.password, "pass");

    // The next call sends them at once.
    EXPECT_EQ(maxWeight(), 5.99f);
    EXPECT_EQ(asked.size(), 2u);
}

TEST_F(ServiceAsks, EveryLineUsesTheCredentialsGivenOnceAndOnePromptShowsAtATime)
{
    HttpRio other(registry);
    other.setUrl(server.url());
    other.setCredentialStore(credentials);
    int otherAsked = 0;
    other.setCredentialsPrompt([&](const CredentialsRequest&) -> std::optional<Credentials> {
        ++otherAsked;
        return std::nullopt;
    });
    std::thread otherLine;
    std::exception_ptr otherFailure;
    float otherAnswer = 0;
    // While this line's prompt is open, the other line meets the same demand and waits.
    rio.setCredentialsPrompt([&](const CredentialsRequest&) -> std::optional<Credentials> {
        otherLine = std::thread([&] {
            try {
                otherAnswer = other.getGemvaloServiceSoap()->getMaxWeight();
            } catch (...) {
                otherFailure = std::current_exception();
            }
        });
        for (int wait = 0; wait < 500 && server.requests().size() < 2; ++wait)
            std::this_thread::sleep_for(10ms);
        return Credentials{"user", "pass"};
    });
    EXPECT_EQ(maxWeight(), 5.99f);
    otherLine.join();
    EXPECT_FALSE(otherFailure);
    EXPECT_EQ(otherAnswer, 5.99f);
    EXPECT_EQ(otherAsked, 0);
}

TEST_F(ServiceAsks, DigestKeepsThePasswordOffTheWireAndAnAbortEndsAWaitingPrompt)
{
    server.setHandler([](const RecordedRequest&) {
        return Action::reply(demand(401, R"(Digest realm="shop", nonce="abc", qop="auth")"));
    });
    std::thread aborter;
    rio.setCredentialsPrompt([&](const CredentialsRequest& r) -> std::optional<Credentials> {
        asked.push_back(r);
        aborter = std::thread([&] { rio.abort(); });
        for (int wait = 0; wait < 500 && !r.aborted->load(); ++wait)
            std::this_thread::sleep_for(10ms);
        return std::nullopt;
    });
    EXPECT_THROW(maxWeight(), CallAborted);
    aborter.join();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_FALSE(asked[0].unencrypted);
}

// A proxy that the lookup names asks; after a failure the lookup names another proxy.
class ProxyAsks : public Proxy {
protected:
    ProxyAsks()
    {
        qunsetenv("http_proxy");
        rio.setUrl("http://gemvalo.invalid/WebServices/GemvaloService.asmx?WSDL");
        rio.setProxyLookup([this](const std::string&) {
            return ProxyChoice{"http://127.0.0.1:" + std::to_string(proxies.at(lookups++)->port()),
                               "test"};
        });
        rio.setCredentialsPrompt([this](const CredentialsRequest& r) -> std::optional<Credentials> {
            asked.push_back(r);
            return answer;
        });
        auto basicOnly = [](const RecordedRequest& r) {
            return Action::reply(r.header("Proxy-Authorization") == kBasic.at("user:pass")
                                     ? maxWeightReply()
                                     : demand(407, R"(Basic realm="corp")"));
        };
        server.setHandler(basicOnly);
        second.setHandler(basicOnly);
    }

    test::ScriptedServer second;
    std::vector<test::ScriptedServer*> proxies{&server, &second};
    std::size_t lookups = 0;
    std::optional<Credentials> answer = Credentials{"user", "pass"};
    std::vector<CredentialsRequest> asked;
};

TEST_F(ProxyAsks, CredentialsGoOnlyToTheProxyTheyWereGivenFor)
{
    EXPECT_EQ(maxWeight(), 5.99f);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].asker, CredentialsAsker::Proxy);
    EXPECT_EQ(asked[0].host, "127.0.0.1");
    EXPECT_EQ(asked[0].port, server.port());
    EXPECT_EQ(asked[0].realm, "corp");
    EXPECT_TRUE(asked[0].unencrypted);
    EXPECT_EQ(maxWeight(), 5.99f);
    EXPECT_EQ(asked.size(), 1u);

    // The computer moves: the first proxy is gone and the lookup names the second.
    server.stopListening();
    failure<TransportError>([&] { maxWeight(); });
    EXPECT_EQ(maxWeight(), 5.99f);
    ASSERT_FALSE(second.requests().empty());
    EXPECT_FALSE(second.requests().front().header("Proxy-Authorization"));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].port, second.port());
}

// Windows first answers as the logged-in user; a proxy that refuses that, or a system without
// it, leads to the prompt, never to a bare failure.
TEST_F(ProxyAsks, AProxyThatOffersTheLoggedInUsersLogInLeadsToThePromptWhenRefused)
{
    server.setHandler([](const RecordedRequest&) {
        return Action::reply(
            httpResponse(407, "Proxy Authentication Required", "text/html", "",
                         "Proxy-Authenticate: Negotiate\r\nProxy-Authenticate: NTLM\r\n"
                         "Proxy-Authenticate: Basic realm=\"corp\"\r\n"));
    });
    answer.reset();
    const TransportError cancelled = failure<TransportError>([&] { maxWeight(); });
    EXPECT_STREQ(cancelled.what(), "Operation aborted");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].realm, "corp");
    EXPECT_FALSE(asked[0].unencrypted) << "NTLM is offered too";
}

// For https the proxy sees only the tunnel: its 407 to CONNECT ends libcurl's transfer with an
// error rather than a status, and must bring the prompt all the same.
TEST_F(ProxyAsks, AProxyThatRefusesTheTunnelOfAnHttpsCallAsksForCredentials)
{
    server.setHandler([](const RecordedRequest& r) {
        if (r.header("Proxy-Authorization") != kBasic.at("user:pass"))
            return Action::reply(demand(407, R"(Basic realm="corp")"));
        // The tunnel stands, and then breaks: no TLS service is behind this proxy.
        return Action::replyThenClose("HTTP/1.1 200 Connection established\r\n\r\n");
    });
    rio.setUrl("https://gemvalo.invalid/WebServices/GemvaloService.asmx?WSDL");
    const TransportError broken = failure<TransportError>([&] { maxWeight(); });
    EXPECT_EQ(std::string_view(broken.what()).find("407"), std::string_view::npos) << broken.what();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].asker, CredentialsAsker::Proxy);
    EXPECT_EQ(asked[0].port, server.port());
    EXPECT_EQ(asked[0].realm, "corp");
    const std::vector<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].requestLine(), "CONNECT gemvalo.invalid:443 HTTP/1.1");
    EXPECT_FALSE(requests[0].header("Proxy-Authorization"));
    EXPECT_EQ(requests[1].header("Proxy-Authorization"), kBasic.at("user:pass"));

    // The user cancels the prompt of a later call (the store forgot nothing, so refuse them).
    server.setHandler(
        [](const RecordedRequest&) { return Action::reply(demand(407, R"(Basic realm="corp")")); });
    answer.reset();
    const TransportError cancelled = failure<TransportError>([&] { maxWeight(); });
    EXPECT_STREQ(cancelled.what(), "Operation aborted");
    EXPECT_EQ(asked.size(), 2u);
}

struct OfferCase {
    const char* name;
    std::string challenges; // the Proxy-Authenticate lines of every 407
    bool asked;
    const char* sentScheme; // what the request after the prompt authorizes with
};

// Typed credentials go with a scheme that carries a typed user and password; a proxy that
// offers none of those ends the call with its 407 and no prompt that could never succeed.
TEST_F(ProxyAsks, TypedCredentialsGoWithBasicDigestOrNtlmAndNeverWithNegotiate)
{
    const OfferCase cases[] = {
        {"Negotiate before Basic", "Negotiate\r\nBasic realm=\"corp\"", true, "Basic "},
        {"Negotiate after Basic", "Basic realm=\"corp\", Negotiate", true, "Basic "},
        {"NTLM beside Basic", "Negotiate\r\nNTLM\r\nBasic realm=\"corp\"", true, "NTLM "},
        {"Negotiate alone", "Negotiate", false, nullptr},
        {"Bearer alone", "Bearer realm=\"corp\"", false, nullptr},
        {"no scheme at all", "", false, nullptr},
    };
    for (const OfferCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedServer proxy;
        std::string lines;
        for (std::string_view rest = c.challenges; !rest.empty();) {
            const std::size_t end = rest.find("\r\n");
            lines += "Proxy-Authenticate: " + std::string(rest.substr(0, end)) + "\r\n";
            rest = end == rest.npos ? std::string_view{} : rest.substr(end + 2);
        }
        proxy.setHandler([&](const RecordedRequest& r) {
            return Action::reply(
                r.header("Proxy-Authorization") == kBasic.at("user:pass")
                    ? maxWeightReply()
                    : httpResponse(407, "Proxy Authentication Required", "text/html", "", lines));
        });
        proxies = {&proxy};
        lookups = 0;
        asked.clear();
        // The user answers once and then cancels: the scripted proxy never finishes NTLM.
        rio.setCredentialsPrompt([this](const CredentialsRequest& r) -> std::optional<Credentials> {
            asked.push_back(r);
            if (asked.size() > 1)
                return std::nullopt;
            return answer;
        });
        CredentialStore store;
        rio.setCredentialStore(store);
        rio.setUrl("http://gemvalo.invalid/WebServices/GemvaloService.asmx?WSDL");
        // Where Negotiate or NTLM is offered, the Windows build tries the logged-in user first.
#ifdef _WIN32
        const bool loggedInUserFirst = c.challenges.find("Negotiate") != std::string::npos ||
                                       c.challenges.find("NTLM") != std::string::npos;
#else
        const bool loggedInUserFirst = false;
#endif
        if (c.sentScheme == nullptr) {
            const TransportError e = failure<TransportError>([&] { maxWeight(); });
            EXPECT_EQ(e.statusCode(), 407);
            EXPECT_TRUE(asked.empty());
            if (!loggedInUserFirst) {
                EXPECT_EQ(proxy.requests().size(), 1u);
            }
            continue;
        }
        if (std::string_view(c.sentScheme) == "Basic ")
            EXPECT_EQ(maxWeight(), 5.99f);
        else
            failure<TransportError>([&] { maxWeight(); });
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked[0].unencrypted, std::string_view(c.sentScheme) == "Basic ");
        const std::vector<RecordedRequest> requests = proxy.requests();
        ASSERT_GE(requests.size(), 2u);
        EXPECT_FALSE(requests[0].header("Proxy-Authorization"));
#ifdef _WIN32
        // The Windows build makes NTLM's messages through SSPI, which under Wine needs Samba's
        // ntlm_auth; that NTLM was chosen over Basic shows in the prompt's warning above.
        if (std::string_view(c.sentScheme) == "NTLM ")
            continue;
#endif
        // The last request went after the prompt.
        EXPECT_TRUE(
            requests.back().header("Proxy-Authorization").value_or("").starts_with(c.sentScheme))
            << requests.back().header("Proxy-Authorization").value_or("none");
    }
}

// A proxy that closes its connection after every answer, as small and HTTP/1.0 proxies do: a
// line that meets the demand the user answered for another line sends that answer at once, and
// only the request that met the demand goes without it.
TEST_F(ProxyAsks, ALineSendsTheAnswerAnotherLineGotThroughAProxyThatClosesEachConnection)
{
    server.setHandler([](const RecordedRequest& r) {
        return Action::replyThenClose(r.header("Proxy-Authorization") == kBasic.at("user:pass")
                                          ? maxWeightReply()
                                          : demand(407, R"(Basic realm="corp")"));
    });
    EXPECT_EQ(maxWeight(), 5.99f);
    ASSERT_EQ(asked.size(), 1u);

    HttpRio priceLine(registry);
    priceLine.setUrl("http://gemvalo.invalid/WebServices/GemvaloService.asmx?WSDL");
    priceLine.setCredentialStore(credentials);
    priceLine.setTimeouts({2s, 5s});
    priceLine.setProxyLookup([this](const std::string&) {
        return ProxyChoice{"http://127.0.0.1:" + std::to_string(server.port()), "test"};
    });
    priceLine.setCredentialsPrompt([this](const CredentialsRequest& r) {
        asked.push_back(r);
        return std::optional<Credentials>();
    });
    const std::size_t before = server.requests().size();
    for (int call = 0; call < 3; ++call)
        EXPECT_EQ(priceLine.getGemvaloServiceSoap()->getMaxWeight(), 5.99f);
    EXPECT_EQ(asked.size(), 1u);
    const std::vector<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size() - before, 4u) << "one request without credentials, then one a call";
    EXPECT_FALSE(requests[before].header("Proxy-Authorization"));
    for (std::size_t i = before + 1; i < requests.size(); ++i)
        EXPECT_EQ(requests[i].header("Proxy-Authorization"), kBasic.at("user:pass"));
}

} // namespace
} // namespace gemvalo
