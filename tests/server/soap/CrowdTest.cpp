// Many clients at once, slow clients and stops: what a connection that holds a thread
// could not survive; over plain HTTP and over TLS alike.

#include "settings/BuildSettings.h"
#include "tests/server/RawConnection.h"
#include "tests/server/RunningServer.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <future>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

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

// The interim answer to "Expect: 100-continue". Once a test has read it, the server has taken in
// the head and waits for the body, which makes it the signal that a request is in progress.
const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

// The request head of a getMaxWeight call, without its body.
std::string callHead(std::string_view extraHeaders = "")
{
    // The length announced is that of the whole call, so a head sent alone leaves a request open.
    // Each extra header must bring its own line end, because the last one here forms the blank
    // line that closes the head.
    return "POST /WebServices/GemvaloService.asmx HTTP/1.1\r\nHost: 127.0.0.1\r\n"
           "Content-Type: text/xml\r\nContent-Length: " +
           std::to_string(kMaxWeightCall.size()) + "\r\n" + std::string(extraHeaders) + "\r\n";
}

// A normal call on a new connection, with a time limit far below the server's deadlines:
// it succeeds only if no crowd stands in its way.
bool normalCallAnswers(int port, Transport transport)
{
    httplib::Client client(
        (transport == Transport::Tls ? "https://127.0.0.1:" : "http://127.0.0.1:") +
        std::to_string(port));
    // The certificate is not under test; with verification on, one that the client cannot trace to
    // an authority would fail the call.
    client.enable_server_certificate_verification(false);
    client.set_connection_timeout(5s);
    client.set_read_timeout(5s);
    const auto reply = client.Post("/WebServices/GemvaloService.asmx", kMaxWeightCall, "text/xml");
    // The result is empty when no answer came, so it is tested before the status is read.
    return reply && reply->status == 200 &&
           reply->body.find("<getMaxWeightResult>5.99</getMaxWeightResult>") != std::string::npos;
}

class Crowd : public testing::TestWithParam<Transport> {};

TEST_P(Crowd, ANormalCallIsAnsweredWhileManyClientsTrickleOrIdle)
{
    // Deadlines of seconds: no crowd is dropped during the test.
    RunningServer server(test::testConfig(GetParam()));
    // The vectors hold the connections open for the whole test: 150 idle and 150 trickling, 300 in
    // all.
    std::vector<RawConnection> idle;
    std::vector<RawConnection> trickling;
    for (int i = 0; i < 150; ++i) {
        idle.emplace_back(server.port(), GetParam());
        trickling.emplace_back(server.port(), GetParam());
        ASSERT_TRUE(idle.back().connected() && trickling.back().connected());
        // A request line without the blank line that ends a head, so the server goes on waiting
        // for more.
        trickling.back().send("POST /WebServices/GemvaloService.asmx HTTP/1.1\r\n");
    }
    for (int round = 0; round < 3; ++round) {
        // Three rounds add a header line to each trickling connection, and the normal call has to
        // get through after each of them.
        for (RawConnection& connection : trickling)
            connection.send("X-Trickle: " + std::to_string(round) + "\r\n");
        EXPECT_TRUE(normalCallAnswers(server.port(), GetParam())) << "round " << round;
    }
}

TEST_P(Crowd, AClientPastTheMaximumIsClosedAtOnceWhileTheOpenOnesAreServed)
{
    ServerConfig config = test::testConfig(GetParam());
    // Small enough that the fourth connection is the one too many.
    config.http.maxConnections = 3;
    RunningServer server(config);
    std::vector<RawConnection> open;
    for (int i = 0; i < 3; ++i) {
        open.emplace_back(server.port(), GetParam());
        // Answered, so the server holds it before the next one comes.
        open.back().send(callHead() + kMaxWeightCall);
        ASSERT_NE(open.back().readAnswer(5s).find("200 OK"), std::string::npos);
    }
    RawConnection past(server.port(), GetParam());
    // Connecting still succeeds; the refusal shows as a close without a single byte, not as an
    // HTTP answer.
    ASSERT_TRUE(past.connected());
    std::string received;
    EXPECT_TRUE(past.closedWithin(5s, received));
    EXPECT_EQ(received, "");
    // Second calls on the same connections: turning one client away must not disturb those already
    // held.
    for (RawConnection& connection : open) {
        connection.send(callHead() + kMaxWeightCall);
        EXPECT_NE(connection.readAnswer(5s).find("200 OK"), std::string::npos);
    }

    // Room again once one has closed and the server has seen it go.
    open.pop_back();
    bool served = false;
    // The server learns of the close in its own time, so early attempts may still be turned away.
    // A hundred attempts with pauses of 20 ms allow about two seconds for it.
    for (int attempt = 0; attempt < 100 && !served; ++attempt) {
        RawConnection next(server.port(), GetParam());
        next.send(callHead() + kMaxWeightCall);
        served = next.readAnswer(5s).find("200 OK") != std::string::npos;
        if (!served)
            std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(served);
}

// One way of being slow. An empty trickle means that the client goes silent after the head; an
// empty reply stands for a close without an answer.
struct SlowClient {
    const char* name;
    std::string head;    // sent once
    std::string trickle; // sent again and again
    const char* reply;   // the start of what the server answers before it closes
};

void PrintTo(const SlowClient& row, std::ostream* out)
{
    *out << row.name;
}

class SlowClients : public testing::TestWithParam<std::tuple<SlowClient, Transport>> {};

// However steadily a client trickles, its connection ends at the deadline.
TEST_P(SlowClients, AreDroppedAtTheirDeadline)
{
    const auto& [row, transport] = GetParam();
    ServerConfig config = test::testConfig(transport);
    // Both deadlines are short, so a row ends soon whether its connection counts as idle or as
    // busy with a request.
    config.http.idleTimeout = 300ms;
    config.http.requestTimeout = 300ms;
    RunningServer server(config);
    RawConnection client(server.port(), transport);
    ASSERT_TRUE(client.connected());
    client.send(row.head);
    std::string received;
    bool closed = false;
    // Up to 200 rounds of 50 ms give ten seconds, far past the deadline of 300 ms, while the
    // client keeps sending.
    for (int i = 0; i < 200 && !closed; ++i) {
        client.send(row.trickle);
        closed = client.closedWithin(50ms, received);
    }
    ASSERT_TRUE(closed) << "still open while the client trickles";
    EXPECT_EQ(received.rfind(row.reply, 0), 0u) << received;
    if (!received.empty()) {
        EXPECT_NE(received.find("<faultcode>soap:Client</faultcode>"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Server, SlowClients,
    testing::Combine(testing::Values(SlowClient{"SendsNothing", "", "", ""},
                                     SlowClient{"TricklesTheHeader", "GET / HTTP/1.1\r\n",
                                                "X-Slow: 1\r\n", ""},
                                     SlowClient{"TricklesTheBody", callHead(), "<", "HTTP/1.1 400"},
                                     SlowClient{"NeverSendsTheBodyItAnnounced",
                                                callHead("Expect: 100-continue\r\n"), "",
                                                "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 400"}),
                     testing::Values(Transport::Plain, Transport::Tls)),
    [](const auto& info) {
        // Row name and transport together keep the eight test names unique; GoogleTest takes
        // letters, digits and underscores here, so row names have no spaces.
        return std::string(std::get<0>(info.param).name) +
               test::transportName(std::get<1>(info.param));
    });

// A server of its own on another thread, to see when run() returns.
class StoppingServer {
public:
    explicit StoppingServer(ServerConfig config)
    {
        config.databasePath = (m_dir.path() / "gemvalo-server.db").string();
        // The server is built on the calling thread and only run() moves to the other one, so
        // port() can be used as soon as the constructor returns.
        m_server = std::make_unique<ReferenceServer>(std::move(config));
        m_run = std::async(std::launch::async, [this] { m_server->run(); });
    }
    // Has to stop the server first: members are destroyed in reverse order, and the future from
    // std::async waits in its destructor until run() returns. After a test's own stop() this is a
    // second call.
    ~StoppingServer() { m_server->stop(); }

    int port() const { return m_server->port(); }
    void stop() { m_server->stop(); }
    // Waits up to the limit without consuming the result; a limit of zero just asks. An exception
    // out of run() also counts as returned.
    bool ran(std::chrono::milliseconds limit) const
    {
        return m_run.wait_for(limit) == std::future_status::ready;
    }

private:
    test::TempDir m_dir;
    std::unique_ptr<ReferenceServer> m_server;
    std::future<void> m_run;
};

// Deadlines so long that only the stop itself can end the connections.
ServerConfig patientConfig(std::chrono::milliseconds stopGrace, Transport transport)
{
    ServerConfig config = test::testConfig(transport);
    config.http.idleTimeout = 1h;
    config.http.requestTimeout = 1h;
    config.http.writeTimeout = 1h;
    config.http.stopGrace = stopGrace;
    return config;
}

TEST_P(Crowd, StopClosesIdleConnectionsAtOnceAndLetsARequestInProgressFinish)
{
    StoppingServer server(patientConfig(1h, GetParam()));
    std::vector<RawConnection> idle;
    for (int i = 0; i < 20; ++i)
        idle.emplace_back(server.port(), GetParam());
    RawConnection keptAlive(server.port(), GetParam());
    // Answered once and then left open, this connection is idle between two requests, unlike those
    // that have sent nothing.
    keptAlive.send(callHead() + kMaxWeightCall);
    ASSERT_NE(keptAlive.readAnswer(5s).find("200 OK"), std::string::npos);
    RawConnection inProgress(server.port(), GetParam());
    inProgress.send(callHead("Expect: 100-continue\r\n"));
    // Without this wait the stop could overtake the head, and the connection would count as idle.
    ASSERT_EQ(inProgress.readBytes(kContinue.size(), 5s), kContinue);

    server.stop();
    for (RawConnection* connection : {&idle.front(), &idle.back(), &keptAlive}) {
        std::string received;
        EXPECT_TRUE(connection->closedWithin(5s, received));
        EXPECT_EQ(received, "");
    }
    // With a grace of an hour, run() can return this early only by abandoning the open request.
    EXPECT_FALSE(server.ran(0ms)) << "did not wait for the request in progress";
    // The body goes out after the stop, so the full answer shows that the request was carried to
    // its end; the header then announces the close.
    inProgress.send(kMaxWeightCall);
    std::string answer;
    EXPECT_TRUE(inProgress.closedWithin(5s, answer));
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK", 0), 0u) << answer;
    EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
    EXPECT_TRUE(server.ran(5s));
}

TEST_P(Crowd, StopCutsARequestThatDoesNotFinishWithinTheGrace)
{
    // The deadlines are an hour, so a close within five seconds can come only from the grace of
    // 100 ms.
    StoppingServer server(patientConfig(100ms, GetParam()));
    RawConnection stalled(server.port(), GetParam());
    stalled.send(callHead("Expect: 100-continue\r\n"));
    ASSERT_EQ(stalled.readBytes(kContinue.size(), 5s), kContinue);
    std::string received;

    server.stop();
    EXPECT_TRUE(stalled.closedWithin(5s, received));
    EXPECT_TRUE(server.ran(5s));
}

INSTANTIATE_TEST_SUITE_P(Over, Crowd, testing::Values(Transport::Plain, Transport::Tls),
                         [](const auto& info) { return test::transportName(info.param); });

} // namespace
} // namespace gemvalo::server
