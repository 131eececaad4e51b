#pragma once

// An HTTP server for the tests of the price-service client: listens on 127.0.0.1 with an
// ephemeral port, records every request exactly as it arrived (with the connection it came
// on) and answers with scripted bytes. It can stall, drop a connection, stop listening and
// listen again on the same port. Built on Asio, so the same tests run wherever the client does.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gemvalo::test {

struct RecordedRequest {
    int connection = 0; // index of the accepted connection, from 0
    std::string head;   // request line and headers, with the blank line
    std::string body;

    std::string requestLine() const;
    // Header names as sent, in order.
    std::vector<std::string> headerNames() const;
    std::optional<std::string> header(std::string_view name) const;
};

struct Action {
    enum Kind { Reply, ReplyThenClose, Stall, Close, Later };
    Kind kind = Close;
    std::string bytes;
    std::function<Action()> answer; // Later only

    static Action reply(std::string bytes) { return {Reply, std::move(bytes), {}}; }
    // As a server does that closes a kept-alive connection right after answering.
    static Action replyThenClose(std::string bytes)
    {
        return {ReplyThenClose, std::move(bytes), {}};
    }
    // Reads the request and never answers.
    static Action stall() { return {Stall, {}, {}}; }
    // Closes the connection without answering.
    static Action close() { return {Close, {}, {}}; }
    // Works the answer out on a thread of its own and then acts on it, so an answer that waits
    // holds up only its own connection.
    static Action later(std::function<Action()> answer) { return {Later, {}, std::move(answer)}; }
};

// A complete HTTP/1.1 response with Content-Length.
std::string httpResponse(int status, std::string_view reason, std::string_view contentType,
                         std::string_view body, std::string_view extraHeaders = {});

class ScriptedServer {
public:
    using Handler = std::function<Action(const RecordedRequest&)>;

    // Listens on the port given, or on an ephemeral one.
    explicit ScriptedServer(int port = 0);
    // Waits for the answers of Action::later that are still being worked out.
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int port() const { return m_port; }
    std::string url(std::string_view target = "/WebServices/GemvaloService.asmx?WSDL") const;

    // Actions are used in order, one per request; when none is left the handler decides,
    // and without a handler the connection is closed. The handler runs on the server's thread.
    void script(Action action);
    void setHandler(Handler handler);
    // Keeping every request costs memory in a long benchmark.
    void setRecording(bool on);

    std::vector<RecordedRequest> requests() const;
    int connectionsAccepted() const;

    // Closes the listening socket and every connection; the port stays unused.
    void stopListening();
    void listenAgain();

private:
    class Loop; // the sockets, on the server's own thread

    friend class Loop;
    Action nextAction(const RecordedRequest& request);
    void connectionAccepted(int& index);

    int m_port = 0;
    mutable std::mutex m_mutex;
    std::vector<Action> m_script;
    std::size_t m_scriptPos = 0;
    Handler m_handler;
    bool m_recording = true;
    std::vector<RecordedRequest> m_requests;
    int m_accepted = 0;
    std::unique_ptr<Loop> m_loop; // last, so it ends first
};

} // namespace gemvalo::test
