// The service over TLS: what differs from plain HTTP once a TLS layer stands between the
// socket and the requests. The crowd and slow-client checks run over TLS in CrowdTest.

#include "settings/BuildSettings.h"
#include "tests/server/RawConnection.h"
#include "tests/server/RunningServer.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/ssl.h>

#include <string>

namespace gemvalo::server {
namespace {

using namespace std::chrono_literals;
using test::RawConnection;
using test::RunningServer;
using test::Transport;

const std::string kMaxWeightCall =
    R"(<?xml version="1.0"?><e:Envelope xmlns:e="http://schemas.xmlsoap.org/soap/envelope/">)"
    R"(<e:Body><getMaxWeight xmlns=")" +
    std::string(settings::kServiceNamespace) + R"("/></e:Body></e:Envelope>)";

const std::string kMaxWeightRequest =
    "POST /WebServices/GemvaloService.asmx HTTP/1.1\r\nHost: 127.0.0.1\r\n"
    "Content-Type: text/xml\r\nContent-Length: " +
    std::to_string(kMaxWeightCall.size()) + "\r\n\r\n" + kMaxWeightCall;

const std::string kMaxWeightResult = "<getMaxWeightResult>5.99</getMaxWeightResult>";

TEST(Tls, AnswersASoapCallAndLinksItsPagesOverHttps)
{
    RunningServer server(test::testConfig(Transport::Tls));
    EXPECT_EQ(server.siteUrl(), "https://127.0.0.1:" + std::to_string(server.port()));
    httplib::Client client(server.siteUrl());
    client.enable_server_certificate_verification(false);
    const auto reply = client.Post("/WebServices/GemvaloService.asmx", kMaxWeightCall, "text/xml");
    ASSERT_TRUE(reply) << httplib::to_string(reply.error());
    EXPECT_EQ(reply->status, 200);
    EXPECT_NE(reply->body.find(kMaxWeightResult), std::string::npos) << reply->body;
}

// Two requests in two records that arrive together: the second waits in the TLS layer, with
// nothing more to come on the socket.
TEST(Tls, AnswersPipelinedRequests)
{
    ServerConfig config = test::testConfig(Transport::Tls);
    config.http.idleTimeout = 1h;
    RunningServer server(config);
    RawConnection client(server.port(), Transport::Tls);
    ASSERT_TRUE(client.shookHands());
    client.sendTogether({kMaxWeightRequest, kMaxWeightRequest});
    const std::string answers = client.readAnswer(5s, 2);
    const auto first = answers.find(kMaxWeightResult);
    ASSERT_NE(first, std::string::npos) << answers;
    EXPECT_NE(answers.find(kMaxWeightResult, first + 1), std::string::npos) << answers;
}

// Closed like a client that never sends a request, by the same deadline.
TEST(Tls, ClosesAClientThatNeverFinishesItsHandshake)
{
    ServerConfig config = test::testConfig(Transport::Tls);
    config.http.idleTimeout = 300ms;
    RunningServer server(config);
    RawConnection client(server.port()); // plain TCP: the server waits for the handshake
    ASSERT_TRUE(client.connected());
    client.send(std::string("\x16\x03\x01\x02\x00\x01", 6)); // a record's first bytes, no more
    std::string received;
    EXPECT_TRUE(client.closedWithin(5s, received));
}

// TLS's own close, so that the client can tell the end from a cut connection.
TEST(Tls, ClosesWithCloseNotify)
{
    struct Case {
        const char* name;
        std::string request;
    };
    ServerConfig config = test::testConfig(Transport::Tls);
    config.http.idleTimeout = 300ms;
    RunningServer server(config);
    for (const Case& c : {Case{"after a reply that closes",
                               "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"},
                          Case{"at the idle deadline", ""}}) {
        SCOPED_TRACE(c.name);
        RawConnection client(server.port(), Transport::Tls);
        ASSERT_TRUE(client.shookHands());
        client.send(c.request);
        std::string received;
        EXPECT_TRUE(client.closedWithin(5s, received));
        EXPECT_TRUE(client.closeNotified());
    }
}

TEST(Tls, SpeaksTls12And13Only)
{
    struct Case {
        const char* name;
        int maxVersion;
        bool accepted;
    };
    RunningServer server(test::testConfig(Transport::Tls));
    for (const Case& c :
         {Case{"TLS 1.0", TLS1_VERSION, false}, Case{"TLS 1.1", TLS1_1_VERSION, false},
          Case{"TLS 1.2", TLS1_2_VERSION, true}, Case{"TLS 1.3", TLS1_3_VERSION, true}}) {
        SCOPED_TRACE(c.name);
        RawConnection client(server.port(), Transport::Tls, {.maxVersion = c.maxVersion});
        ASSERT_TRUE(client.connected());
        EXPECT_EQ(client.shookHands(), c.accepted);
        if (c.accepted) {
            client.send(kMaxWeightRequest);
            EXPECT_NE(client.readAnswer(5s).find(kMaxWeightResult), std::string::npos);
        }
    }
}

} // namespace
} // namespace gemvalo::server
