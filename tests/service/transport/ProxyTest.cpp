#include "service/contract/ServiceErrors.h"
#include "service/transport/ProxyRules.h"
#include "service/transport/SystemProxy.h"
#include "tests/service/HangingLookup.h"
#include "tests/service/transport/ProxyFixture.h"

#include <QByteArray>
#include <QtGlobal>

#include <memory>

namespace gemvalo {
namespace {

struct ManualCase {
    const char* proxyString;
    const char* scheme;
    const char* proxy;
};

TEST(ProxyRules, ManualProxyStringNamesTheProxyOfTheScheme)
{
    const ManualCase cases[] = {
        {"proxy.corp.example:3128", "http", "http://proxy.corp.example:3128"},
        {"proxy.corp.example:3128", "https", "http://proxy.corp.example:3128"},
        {"http=a:1;https=b:2", "http", "http://a:1"},
        {"http=a:1;https=b:2", "https", "http://b:2"},
        {"HTTP=a:1; ftp=f:21", "https", ""},
        {"ftp=f:21;socks=s:1080", "http", "socks4://s:1080"},
        {"https=b:2 http=a:1", "http", "http://a:1"},
        {"http://a:8080", "http", "http://a:8080"},
        // Without a port an http proxy is on 80, as Windows takes it; libcurl would take 1080.
        {"proxy.corp", "http", "http://proxy.corp:80"},
        {"http://proxy.corp", "http", "http://proxy.corp:80"},
        {"http=proxy.corp/", "http", "http://proxy.corp:80/"},
        {"[::1]", "http", "http://[::1]:80"},
        {"https://proxy.corp", "http", "https://proxy.corp"},
        {"socks=s", "http", "socks4://s"},
        {"", "http", ""},
        {" ; ", "http", ""},
    };
    for (const ManualCase& c : cases)
        EXPECT_EQ(manualProxyFor(c.proxyString, c.scheme), c.proxy)
            << c.proxyString << " for " << c.scheme;
}

struct BypassCase {
    const char* scheme;
    const char* host;
    int port;
    const char* list;
    bool bypassed;
};

TEST(ProxyRules, BypassListMatchesHostsWithWildcardsAndLocalNames)
{
    const BypassCase cases[] = {
        {"http", "intranet", 80, "<local>", true},
        {"http", "gemvalo.example", 80, "<local>", false},
        {"http", "10.1.2.3", 80, "<local>", false},
        {"http", "shop.corp.example", 80, "*.corp.example", true},
        {"http", "SHOP.Corp.Example", 80, "*.corp.example", true},
        {"http", "corp.example", 80, "*.corp.example", false},
        {"http", "10.1.2.3", 80, "10.*", true},
        {"http", "110.1.2.3", 80, "10.*", false},
        {"http", "gemvalo.example", 80, "a.example; gemvalo.example", true},
        {"http", "gemvalo.example", 80, "a.example,*.org", false},
        {"http", "gemvalo.example", 8080, "gemvalo.example:8080", true},
        {"http", "gemvalo.example", 80, "gemvalo.example:8080", false},
        // An entry with a scheme holds for that scheme only.
        {"http", "gemvalo.example", 80, "HTTP://gemvalo.example", true},
        {"https", "gemvalo.example", 443, "http://gemvalo.example", false},
        {"https", "gemvalo.example", 443, "https://*.example", true},
        {"http", "gemvalo.example", 80, "", false},
    };
    for (const BypassCase& c : cases)
        EXPECT_EQ(bypassesProxy(c.scheme, c.host, c.port, c.list), c.bypassed)
            << c.scheme << "://" << c.host << ":" << c.port << " against " << c.list;
}

TEST(ProxyRules, FirstProxyOfAnAnswer)
{
    EXPECT_EQ(firstProxyOf("PROXY a:1; PROXY b:2", "http"), "http://a:1");
    EXPECT_EQ(firstProxyOf("a:1;b:2", "http"), "http://a:1");
    EXPECT_EQ(firstProxyOf("DIRECT", "http"), "");
    EXPECT_EQ(firstProxyOf("SOCKS5 s:1080; DIRECT", "http"), "socks5://s:1080");
    EXPECT_EQ(firstProxyOf("http=a:1;https=b:2", "https"), "http://b:2");
    EXPECT_EQ(firstProxyOf("", "http"), "");
    EXPECT_EQ(firstProxyOf("PROXY", "http"), "");
    EXPECT_EQ(firstProxyOf("PROXY proxy.corp", "http"), "http://proxy.corp:80");
    EXPECT_EQ(firstProxyOf("HTTPS proxy.corp", "http"), "https://proxy.corp");
}

struct AddressCase {
    const char* proxy;
    const char* shown; // kUnreadableProxy where libcurl cannot read it
    const char* host;
    int port;
};

// What is shown, what keys the credentials and where libcurl connects: one reading of the
// address, with libcurl's own default ports, and never a part of credentials shown.
TEST(ProxyRules, AProxyAddressIsReadAsLibcurlReadsIt)
{
    const AddressCase cases[] = {
        {"http://user:secret@proxy:3128/", "http://proxy:3128", "proxy", 3128},
        {"proxy:3128", "http://proxy:3128", "proxy", 3128},
        {"HTTP://Proxy.Corp", "http://Proxy.Corp:1080", "Proxy.Corp", 1080},
        {"https://proxy.corp", "https://proxy.corp:443", "proxy.corp", 443},
        {"socks5://s", "socks5://s:1080", "s", 1080},
        {"http://[::1]:3128", "http://[::1]:3128", "[::1]", 3128},
        {"http://ana:p%40ss@proxy:3128", "http://proxy:3128", "proxy", 3128},
        // A slash in the password ends the host for libcurl: it cannot connect.
        {"http://ana:pa/ss@proxy:3128", kUnreadableProxy.data(), "", 0},
        {"ftp://proxy:21", kUnreadableProxy.data(), "", 0},
    };
    for (const AddressCase& c : cases) {
        EXPECT_EQ(proxyForDisplay(c.proxy), c.shown) << c.proxy;
        const std::optional<ProxyAddress> read = readProxyAddress(c.proxy);
        ASSERT_EQ(read.has_value(), c.port != 0) << c.proxy;
        if (read) {
            EXPECT_EQ(read->host, c.host) << c.proxy;
            EXPECT_EQ(read->port, c.port) << c.proxy;
        }
    }
}

TEST(ProxyRules, ATextQuotingTheProxyKeepsNoPartOfItsCredentials)
{
    const char* proxy = "http://ana:pa/ss@127.0.0.1:3128";
    const std::string text = withoutProxyCredentials(
        "Unsupported proxy syntax in 'http://ana:pa/ss@127.0.0.1:3128'; user ana:pa/ss, pa/ss",
        proxy);
    EXPECT_EQ(text,
              "Unsupported proxy syntax in '" + std::string(kUnreadableProxy) + "'; user ***, ***");
    EXPECT_EQ(withoutProxyCredentials("Could not resolve proxy: proxy", "http://proxy:3128"),
              "Could not resolve proxy: proxy");
}

// A proxy lookup that hangs until the test lets it go, as one that waits for a network that is
// gone. Its threads outlive the test, and the hang with them.
class HangingProxyLookup {
public:
    ~HangingProxyLookup() { m_hanging->open(); }
    ProxyLookup lookup() const
    {
        return [hanging = m_hanging](const std::string&) {
            hanging->hang();
            return ProxyChoice{"http://late:1", "too late"};
        };
    }

private:
    std::shared_ptr<test::HangingLookup> m_hanging = std::make_shared<test::HangingLookup>();
};

TEST(ProxyLookup, FallsBackToDirectWhenTheLookupHangsFailsOrTheCallIsAborted)
{
    std::atomic<bool> aborted{false};
    HangingProxyLookup hanging;
    const std::optional<ProxyChoice> late =
        lookUpProxy(hanging.lookup(), "http://gemvalo.example/", 100ms, aborted);
    ASSERT_TRUE(late);
    EXPECT_EQ(late->proxy, "");
    EXPECT_EQ(late->source, "direct: the proxy lookup took longer than 100 ms");

    const std::optional<ProxyChoice> failed = lookUpProxy(
        [](const std::string&) -> ProxyChoice { throw std::runtime_error("no settings"); },
        "http://gemvalo.example/", 5s, aborted);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->proxy, "");
    EXPECT_EQ(failed->source, "direct: the proxy lookup failed: no settings");

    aborted = true;
    EXPECT_FALSE(lookUpProxy(hanging.lookup(), "http://gemvalo.example/", 60s, aborted));
}

// The service reached through a proxy that the lookup names: the scripted server plays the
// proxy and sees the service's full address in the request line.
class ProxiedCalls : public Proxy {
protected:
    ProxiedCalls()
    {
        qunsetenv("http_proxy");
        rio.setUrl(kTarget);
        rio.setProxyLookup([this](const std::string& url) {
            asked.push_back(url);
            return answers.at(std::min(asked.size(), answers.size()) - 1);
        });
    }

    static constexpr const char* kTarget =
        "http://gemvalo.invalid/WebServices/GemvaloService.asmx?WSDL";
    std::vector<ProxyChoice> answers{{"http://127.0.0.1:" + std::to_string(server.port()), "test"}};
    std::vector<std::string> asked;
};

TEST_F(ProxiedCalls, TheLookupIsAskedBeforeTheFirstConnectionAndAfterEachFailure)
{
    server.script(Action::reply(maxWeightReply()));
    server.script(Action::reply(maxWeightReply()));
    server.script(Action::reply(httpResponse(502, "Bad Gateway", "text/html", "")));
    server.script(Action::reply(maxWeightReply()));
    EXPECT_EQ(maxWeight(), 5.99f);
    EXPECT_EQ(maxWeight(), 5.99f);
    EXPECT_EQ(asked, std::vector<std::string>{kTarget});
    EXPECT_EQ(server.requests().back().requestLine(), std::string("POST ") + kTarget + " HTTP/1.1");
    EXPECT_EQ(rio.proxyChoice().proxy, answers[0].proxy);

    failure<TransportError>([&] { maxWeight(); });
    EXPECT_EQ(maxWeight(), 5.99f);
    EXPECT_EQ(asked.size(), 2u);
}

TEST_F(ProxiedCalls, AnEnvironmentVariableLeavesTheChoiceToLibcurl)
{
    qputenv("http_proxy", QByteArray::fromStdString(server.url("")));
    server.script(Action::reply(maxWeightReply()));
    EXPECT_EQ(maxWeight(), 5.99f);
    qunsetenv("http_proxy");
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(rio.proxyChoice().source, "the environment variable http_proxy");
}

TEST_F(ProxiedCalls, ADirectAnswerGoesStraightToTheService)
{
    answers = {{"", "direct: the address is on the bypass list"}};
    rio.setUrl(server.url());
    server.script(Action::reply(maxWeightReply()));
    EXPECT_EQ(maxWeight(), 5.99f);
    EXPECT_EQ(server.requests().back().requestLine(),
              "POST /WebServices/GemvaloService.asmx?WSDL HTTP/1.1");
    EXPECT_EQ(rio.proxyChoice().source, "direct: the address is on the bypass list");
}

} // namespace
} // namespace gemvalo
