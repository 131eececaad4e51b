// The HTTP core alone, with a handler of the test's own: what it reads, what it hands over,
// what it refuses and how it stops, without the price service.

#include "server/http/HttpHandler.h"
#include "server/http/HttpServer.h"
#include "tests/server/RawConnection.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <future>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace gemvalo::server {
namespace {

using namespace std::chrono_literals;
using test::RawConnection;

// A request that could not be read, as the handler was told of it.
struct Refusal {
    http::status status;
    std::string target;
};

// Answers with the request's method, target and body; answers a refusal with its status.
// Throws where a test asks it to: on targets under /throw/, and on refusals once told to.
class EchoHandler : public HttpHandler {
public:
    Response respond(const Request& request) const override
    {
        ++m_requests;
        if (request.target() == "/throw/unknown")
            throw 42;
        if (request.target().starts_with("/throw/"))
            throw std::runtime_error("no answer for " + std::string(request.target()));
        Response response{http::status::ok, request.version()};
        response.body() = std::string(request.method_string()) + " " +
                          std::string(request.target()) + " " + request.body();
        response.prepare_payload();
        return response;
    }

    Response errorReply(http::status status, std::string_view target, std::string_view,
                        unsigned version) const override
    {
        {
            const std::lock_guard lock(m_mutex);
            m_refusals.push_back({status, std::string(target)});
        }
        if (m_refusalsThrow)
            throw std::length_error("no refusal page");
        Response response{status, version};
        response.body() = "refused";
        response.prepare_payload();
        return response;
    }

    // Before serving.
    void throwOnRefusals() { m_refusalsThrow = true; }

    int requests() const { return m_requests.load(); }
    std::vector<Refusal> refusals() const
    {
        const std::lock_guard lock(m_mutex);
        return m_refusals;
    }

private:
    mutable std::atomic<int> m_requests{0};
    mutable std::mutex m_mutex;
    mutable std::vector<Refusal> m_refusals;
    bool m_refusalsThrow = false;
};

// Loopback, a free port, two serving threads; deadlines and a stop grace far beyond a test's
// waits, so that only what a test does ends a connection; small limits, so that refusals are
// cheap.
HttpSettings testSettings()
{
    HttpSettings settings;
    settings.listenAddress = "127.0.0.1";
    settings.port = 0;
    settings.threads = 2;
    settings.idleTimeout = 1h;
    settings.requestTimeout = 1h;
    settings.writeTimeout = 1h;
    settings.stopGrace = 30s;
    settings.maxHeaderBytes = 1024;
    settings.maxRequestBytes = 1024;
    return settings;
}

// The core bound at construction; it serves the echo handler on a thread of its own from
// serve() on, and is stopped on scope exit.
class EchoCore {
public:
    EchoCore() : m_core(loggingSettings()) {}
    ~EchoCore() { m_core.stop(); }

    void serve()
    {
        m_run = std::async(std::launch::async, [this] { m_core.run(m_handler); });
    }
    void stop() { m_core.stop(); }
    bool ended(std::chrono::milliseconds limit) const
    {
        return m_run.wait_for(limit) == std::future_status::ready;
    }

    int port() const { return m_core.port(); }
    EchoHandler& handler() { return m_handler; }
    std::vector<std::string> logged() const
    {
        const std::lock_guard lock(m_logMutex);
        return m_logged;
    }

private:
    HttpSettings loggingSettings()
    {
        HttpSettings settings = testSettings();
        settings.log = [this](std::string_view line) {
            const std::lock_guard lock(m_logMutex);
            m_logged.emplace_back(line);
        };
        return settings;
    }

    EchoHandler m_handler;
    mutable std::mutex m_logMutex;
    std::vector<std::string> m_logged;
    HttpServer m_core;
    std::future<void> m_run; // last: its destructor waits for run() to return
};

TEST(HttpCore, HandsEveryRequestToItsHandlerAndWritesTheReply)
{
    EchoCore core;
    core.serve();
    httplib::Client client("127.0.0.1", core.port());
    client.set_keep_alive(true);
    const auto get = client.Get("/page?x=1");
    const auto post = client.Post("/call", "payload", "text/plain");
    ASSERT_TRUE(get && post);
    EXPECT_EQ(get->status, 200);
    EXPECT_EQ(get->body, "GET /page?x=1 ");
    EXPECT_EQ(post->status, 200);
    EXPECT_EQ(post->body, "POST /call payload");
    EXPECT_EQ(core.handler().requests(), 2);
    EXPECT_TRUE(core.handler().refusals().empty());
}

struct Unreadable {
    const char* name;
    std::string request;
    http::status status;
    const char* target; // as the handler is told it
};

void PrintTo(const Unreadable& row, std::ostream* out)
{
    *out << row.name;
}

class UnreadableRequests : public testing::TestWithParam<Unreadable> {};

// The handler is asked for the error reply; the request itself never reaches it, and the
// connection closes after the reply.
TEST_P(UnreadableRequests, GetTheHandlersErrorReplyAndAClose)
{
    const Unreadable& row = GetParam();
    EchoCore core;
    core.serve();
    RawConnection client(core.port());
    ASSERT_TRUE(client.connected());
    client.send(row.request);
    std::string received;
    ASSERT_TRUE(client.closedWithin(5s, received)) << received;
    const std::string statusLine = "HTTP/1.1 " + std::to_string(static_cast<unsigned>(row.status));
    EXPECT_EQ(received.rfind(statusLine, 0), 0u) << received;
    EXPECT_NE(received.find("refused"), std::string::npos) << received;

    EXPECT_EQ(core.handler().requests(), 0);
    const std::vector<Refusal> refusals = core.handler().refusals();
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0].status, row.status);
    EXPECT_EQ(refusals[0].target, row.target);
}

INSTANTIATE_TEST_SUITE_P(
    HttpCore, UnreadableRequests,
    testing::Values(
        Unreadable{"HeaderAboveTheLimit",
                   "GET /long HTTP/1.1\r\nX-Filler: " + std::string(2000, 'a') + "\r\n\r\n",
                   http::status::request_header_fields_too_large, ""},
        Unreadable{"BodyAboveTheLimit", "POST /big HTTP/1.1\r\nContent-Length: 2000\r\n\r\n",
                   http::status::payload_too_large, "/big"},
        Unreadable{"MalformedHeader", "GET / HTTP/1.1\r\nNo colon here\r\n\r\n",
                   http::status::bad_request, ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct HandlerFault {
    const char* name;
    std::string request;
    bool refusalsThrow;
    const char* logged;
};

void PrintTo(const HandlerFault& row, std::ostream* out)
{
    *out << row.name;
}

class HandlerFaults : public testing::TestWithParam<HandlerFault> {};

// The core's own contract, whatever the handler does: a short 500, one line in the log, the
// connection closed, and every serving thread still serving.
TEST_P(HandlerFaults, BecomeAShort500ALogLineAndAClose)
{
    const HandlerFault& row = GetParam();
    EchoCore core;
    if (row.refusalsThrow)
        core.handler().throwOnRefusals();
    core.serve();
    RawConnection client(core.port());
    ASSERT_TRUE(client.connected());
    client.send(row.request);
    std::string received;
    ASSERT_TRUE(client.closedWithin(5s, received)) << received;
    EXPECT_EQ(received.rfind("HTTP/1.1 500", 0), 0u) << received;
    EXPECT_NE(received.find("\r\n\r\nInternal server error\n"), std::string::npos) << received;
    EXPECT_LT(received.size(), 200u) << received;
    const std::vector<std::string> logged = core.logged();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], row.logged);

    httplib::Client next("127.0.0.1", core.port());
    for (int i = 0; i < 4; ++i) { // on either serving thread
        const auto answer = next.Get("/after");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
    }
}

INSTANTIATE_TEST_SUITE_P(
    HttpCore, HandlerFaults,
    testing::Values(
        HandlerFault{"RespondThrows", "GET /throw/page HTTP/1.1\r\nHost: x\r\n\r\n", false,
                     "internal error answering the request GET /throw/page: no answer for "
                     "/throw/page"},
        HandlerFault{"RespondThrowsNoStandardException",
                     "POST /throw/unknown HTTP/1.1\r\nContent-Length: 2\r\n\r\nab", false,
                     "internal error answering the request POST /throw/unknown: an exception of "
                     "unknown type"},
        HandlerFault{"ErrorReplyThrows", "POST /big HTTP/1.1\r\nContent-Length: 2000\r\n\r\n", true,
                     "internal error answering the refusal (413) of a request to '/big': no "
                     "refusal page"}),
    [](const auto& info) { return std::string(info.param.name); });

// Bound from construction, so a client may connect and send at once; its request waits in
// the listen queue until the handler is given.
TEST(HttpCore, ReadsNoRequestBeforeItServes)
{
    EchoCore core;
    RawConnection client(core.port());
    ASSERT_TRUE(client.connected());
    client.send("GET /early HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(client.readBytes(1, 200ms), "");

    core.serve();
    std::string received;
    ASSERT_TRUE(client.closedWithin(5s, received)) << received;
    EXPECT_EQ(received.rfind("HTTP/1.1 200", 0), 0u) << received;
    EXPECT_NE(received.find("GET /early "), std::string::npos) << received;
    EXPECT_EQ(core.handler().requests(), 1);
}

TEST(HttpCore, StopClosesIdleConnectionsAndEndsServing)
{
    EchoCore core;
    core.serve();
    RawConnection idle(core.port());
    RawConnection keptAlive(core.port());
    ASSERT_TRUE(idle.connected() && keptAlive.connected());
    keptAlive.send("GET /kept HTTP/1.1\r\n\r\n");
    ASSERT_EQ(keptAlive.readBytes(1, 5s), "H"); // answered and kept alive

    core.stop();
    for (RawConnection* connection : {&idle, &keptAlive}) {
        std::string received;
        EXPECT_TRUE(connection->closedWithin(5s, received));
    }
    EXPECT_TRUE(core.ended(5s));
    EXPECT_EQ(core.handler().requests(), 1);
}

TEST(HttpCore, ServesNothingWhenStoppedBeforeItServes)
{
    EchoCore core;
    RawConnection client(core.port());
    ASSERT_TRUE(client.connected());
    client.send("GET /late HTTP/1.1\r\n\r\n");
    core.stop();
    core.serve();
    EXPECT_TRUE(core.ended(5s));
    std::string received;
    EXPECT_TRUE(client.closedWithin(5s, received));
    EXPECT_EQ(received, "");
    EXPECT_EQ(core.handler().requests(), 0);
}

} // namespace
} // namespace gemvalo::server
