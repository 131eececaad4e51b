/*
 * Runs an io_context on one thread that accepts connections, cuts the received bytes into HTTP
 * requests and acts on the answer chosen for each. A request goes from read() through serve() to
 * nextAction(), which takes the next scripted action or asks the handler, and then to act(), which
 * sends, closes, stalls or starts a thread. Connections are touched on the loop's thread and need
 * no lock; the script, the handler and the records are shared with the test's thread under
 * m_mutex.
 */
#include "tests/service/ScriptedServer.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <cctype>
#include <future>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

namespace gemvalo::test {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // tolower() is undefined for a negative char, so the bytes are made unsigned first.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Starts behind the request line and stops at the blank line, where the next CRLF is found at pos
// itself. A line without a colon becomes a name with an empty value.
std::vector<std::pair<std::string, std::string>> parseHeaders(std::string_view head)
{
    std::vector<std::pair<std::string, std::string>> headers;
    std::size_t pos = head.find("\r\n");
    while (pos != std::string_view::npos) {
        pos += 2;
        std::size_t end = head.find("\r\n", pos);
        if (end == std::string_view::npos || end == pos)
            break;
        std::string_view line = head.substr(pos, end - pos);
        std::size_t colon = line.find(':');
        std::string_view value = colon == line.npos ? "" : line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ')
            value.remove_prefix(1);
        headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
        pos = end;
    }
    return headers;
}

// Held by m_connections and by the handlers still pending, so it outlives its removal from the set
// until the last of those handlers has run.
struct Connection {
    explicit Connection(tcp::socket s) : socket(std::move(s)) {}

    tcp::socket socket;
    int index = 0;
    // Received bytes not yet taken as a request: a part of one, or several sent in a row.
    std::string buffer;
    char chunk[16384];
    bool stalled = false;
    bool waiting = false; // for an answer of Action::later
    // Answers that came up while a write was under way; write() takes them all at once.
    std::string outbox;
    bool writing = false;
    bool closeWhenSent = false;

    // Whether further requests on the connection get answers.
    bool serving() const { return socket.is_open() && !stalled && !closeWhenSent; }
};

} // namespace

// Every socket lives on the loop's one thread; the test's thread reaches them only through
// commands posted to it.
class ScriptedServer::Loop {
public:
    Loop(ScriptedServer& owner, int port);
    ~Loop();

    int port() const { return m_port; }
    void stopListening();
    void listenAgain();

private:
    void listen();
    void accept();
    void read(const std::shared_ptr<Connection>& c);
    void serve(const std::shared_ptr<Connection>& c);
    void act(const std::shared_ptr<Connection>& c, Action action);
    void answerLater(const std::shared_ptr<Connection>& c, std::function<Action()> answer);
    void send(const std::shared_ptr<Connection>& c, std::string bytes);
    void write(const std::shared_ptr<Connection>& c);
    void close(const std::shared_ptr<Connection>& c);
    void closeAll();
    void onLoop(std::function<void()> command);

    ScriptedServer& m_owner;
    int m_port;
    asio::io_context m_io;
    // Keeps run() from returning while no socket operation is pending, as after stopListening().
    asio::executor_work_guard<asio::io_context::executor_type> m_work;
    tcp::acceptor m_acceptor;
    std::set<std::shared_ptr<Connection>> m_connections;
    std::map<int, std::thread> m_answering;
    int m_nextAnswer = 0;
    std::thread m_thread;
};

ScriptedServer::Loop::Loop(ScriptedServer& owner, int port)
    : m_owner(owner), m_port(port), m_work(asio::make_work_guard(m_io)), m_acceptor(m_io)
{
    // Listening starts before the thread does, so the port is known on return, and a failure
    // reaches the caller while there is no thread to join.
    listen();
    m_thread = std::thread([this] { m_io.run(); });
}

ScriptedServer::Loop::~Loop()
{
    // Posted, so that the sockets are closed on their own thread. run() then returns once the
    // cancelled handlers have run and the last work guard is gone.
    asio::post(m_io, [this] { closeAll(); });
    m_work.reset();
    m_thread.join();
}

void ScriptedServer::Loop::stopListening()
{
    onLoop([this] { closeAll(); });
}

void ScriptedServer::Loop::listenAgain()
{
    onLoop([this] {
        if (!m_acceptor.is_open())
            listen();
    });
}

// Runs the command on the loop's thread and waits for it; get() also rethrows what it threw, such
// as a failed listen(). Called from the loop's own thread, as out of a handler, it would wait for
// itself.
void ScriptedServer::Loop::onLoop(std::function<void()> command)
{
    std::packaged_task<void()> task(std::move(command));
    std::future<void> done = task.get_future();
    asio::post(m_io, [&task] { task(); });
    done.get();
}

void ScriptedServer::Loop::listen()
{
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(),
                                 static_cast<unsigned short>(m_port));
    error_code ec;
    m_acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        m_acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec)
        m_acceptor.bind(endpoint, ec);
    if (!ec)
        m_acceptor.listen(16, ec);
    if (ec) {
        // Leaves the acceptor closed, so that listenAgain() can try once more.
        m_acceptor.close();
        throw std::runtime_error("listen failed: " + ec.message());
    }
    // Port 0 lets the system choose. The choice is kept here, so a later listen() asks for the
    // same port again.
    m_port = m_acceptor.local_endpoint().port();
    accept();
}

void ScriptedServer::Loop::accept()
{
    m_acceptor.async_accept([this](const error_code& ec, tcp::socket socket) {
        // Closing the acceptor ends the pending accept with operation_aborted; other errors cost
        // only that one connection, and accepting goes on.
        if (ec == asio::error::operation_aborted || !m_acceptor.is_open())
            return;
        if (!ec) {
            auto c = std::make_shared<Connection>(std::move(socket));
            error_code ignored;
            // Sends a small answer at once instead of letting Nagle's algorithm hold it back.
            c->socket.set_option(tcp::no_delay(true), ignored);
            m_owner.connectionAccepted(c->index);
            m_connections.insert(c);
            read(c);
        }
        accept();
    });
}

void ScriptedServer::Loop::read(const std::shared_ptr<Connection>& c)
{
    c->socket.async_read_some(asio::buffer(c->chunk),
                              [this, c](const error_code& ec, std::size_t n) {
                                  if (ec) {
                                      close(c);
                                      return;
                                  }
                                  // A stalled or closing connection drops what arrives but goes on
                                  // reading, which is how the client's own close is noticed.
                                  if (c->serving()) {
                                      c->buffer.append(c->chunk, n);
                                      serve(c);
                                  }
                                  if (c->socket.is_open())
                                      read(c);
                              });
}

// Takes as many complete requests as the buffer holds. It stops while an answer of Action::later
// is being worked out, so answers leave in the order of the requests.
void ScriptedServer::Loop::serve(const std::shared_ptr<Connection>& c)
{
    while (c->serving() && !c->waiting) {
        const std::size_t headEnd = c->buffer.find("\r\n\r\n");
        if (headEnd == std::string::npos)
            return;
        RecordedRequest request;
        request.connection = c->index;
        // The blank line stays on the head: parseHeaders() finds a header's end by its CRLF and
        // would lose the last one without it.
        request.head = c->buffer.substr(0, headEnd + 4);
        std::size_t length = 0;
        try {
            if (auto value = request.header("Content-Length"))
                length = std::stoul(*value);
        } catch (const std::exception&) {
            // Without a readable length nobody can tell where the next request starts.
            close(c);
            return;
        }
        // The body is incomplete, so the buffer stays as it is and the head is read again with the
        // next bytes. With headEnd at 96 and a length of 20, it takes 120 bytes to go on.
        if (c->buffer.size() < headEnd + 4 + length)
            return;
        request.body = c->buffer.substr(headEnd + 4, length);
        c->buffer.erase(0, headEnd + 4 + length);
        act(c, m_owner.nextAction(request));
    }
}

void ScriptedServer::Loop::act(const std::shared_ptr<Connection>& c, Action action)
{
    switch (action.kind) {
    case Action::Reply: send(c, std::move(action.bytes)); break;
    case Action::ReplyThenClose:
        send(c, std::move(action.bytes));
        // Setting this after send() is early enough: the write's handler runs later, on this same
        // thread.
        c->closeWhenSent = true;
        break;
    case Action::Close:
        // What was sent before goes out first.
        if (c->writing)
            c->closeWhenSent = true;
        else
            close(c);
        break;
    case Action::Stall:
        c->stalled = true;
        c->buffer.clear();
        break;
    case Action::Later: answerLater(c, std::move(action.answer)); break;
    }
}

// The thread keeps the loop running until its answer has been acted on.
void ScriptedServer::Loop::answerLater(const std::shared_ptr<Connection>& c,
                                       std::function<Action()> answer)
{
    c->waiting = true;
    const int id = m_nextAnswer++;
    m_answering.emplace(id, std::thread([this, c, id, answer = std::move(answer),
                                         work = asio::make_work_guard(m_io)]() mutable {
                            Action result = Action::close();
                            try {
                                result = answer();
                            } catch (...) {
                                // A broken answer must not take the server down with it.
                            }
                            asio::post(m_io, [this, c, id, result = std::move(result)]() mutable {
                                // The entry is there even when the answer is ready at once, since
                                // emplace() ran on this thread before this handler could. The
                                // thread has only its work guard left to release, so join() is
                                // short.
                                m_answering.at(id).join();
                                m_answering.erase(id);
                                c->waiting = false;
                                if (!c->serving())
                                    return;
                                act(c, std::move(result));
                                // Requests that arrived during the wait are already in the buffer,
                                // and no further read may come to bring them up.
                                serve(c);
                            });
                            work.reset();
                        }));
}

void ScriptedServer::Loop::send(const std::shared_ptr<Connection>& c, std::string bytes)
{
    // Two async_write operations on one socket must not overlap, so bytes that come during a write
    // are left for its handler to send.
    c->outbox += bytes;
    if (!c->writing)
        write(c);
}

void ScriptedServer::Loop::write(const std::shared_ptr<Connection>& c)
{
    c->writing = true;
    // async_write does not copy its buffer; the handler's share in the string keeps the bytes
    // alive until they are sent.
    auto bytes = std::make_shared<std::string>(std::move(c->outbox));
    c->outbox.clear();
    asio::async_write(c->socket, asio::buffer(*bytes),
                      [this, c, bytes](const error_code& ec, std::size_t) {
                          c->writing = false;
                          if (ec)
                              close(c); // the client went away; nothing to tell anyone
                          else if (!c->outbox.empty())
                              write(c);
                          else if (c->closeWhenSent)
                              close(c);
                      });
}

void ScriptedServer::Loop::close(const std::shared_ptr<Connection>& c)
{
    error_code ignored;
    c->socket.close(ignored);
    m_connections.erase(c);
}

void ScriptedServer::Loop::closeAll()
{
    error_code ignored;
    m_acceptor.close(ignored);
    // close() is not used here, because it would erase from the set during the iteration.
    for (const auto& c : m_connections)
        c->socket.close(ignored);
    m_connections.clear();
}

std::string RecordedRequest::requestLine() const
{
    return head.substr(0, head.find("\r\n"));
}

std::vector<std::string> RecordedRequest::headerNames() const
{
    std::vector<std::string> names;
    for (auto& [name, value] : parseHeaders(head))
        names.push_back(name);
    return names;
}

// Names match in any case, as HTTP has it, and the first of several equal headers wins.
std::optional<std::string> RecordedRequest::header(std::string_view name) const
{
    for (auto& [n, value] : parseHeaders(head))
        if (equalsIgnoreCase(n, name))
            return value;
    return std::nullopt;
}

// The extra headers go in unchanged just before the blank line, so each must bring its own CRLF.
std::string httpResponse(int status, std::string_view reason, std::string_view contentType,
                         std::string_view body, std::string_view extraHeaders)
{
    std::string out = "HTTP/1.1 " + std::to_string(status);
    if (!reason.empty())
        out += " " + std::string(reason);
    out += "\r\n";
    if (!contentType.empty())
        out += "Content-Type: " + std::string(contentType) + "\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    out += extraHeaders;
    out += "\r\n";
    out += body;
    return out;
}

// The loop is built after the other members, so its thread finds the mutex and the script ready
// when a client connects at once.
ScriptedServer::ScriptedServer(int port) : m_loop(std::make_unique<Loop>(*this, port))
{
    m_port = m_loop->port();
}

ScriptedServer::~ScriptedServer()
{
    m_loop.reset();
}

std::string ScriptedServer::url(std::string_view target) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(target);
}

void ScriptedServer::script(Action action)
{
    std::lock_guard lock(m_mutex);
    m_script.push_back(std::move(action));
}

void ScriptedServer::setHandler(Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

void ScriptedServer::setRecording(bool on)
{
    std::lock_guard lock(m_mutex);
    m_recording = on;
}

std::vector<RecordedRequest> ScriptedServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

int ScriptedServer::connectionsAccepted() const
{
    std::lock_guard lock(m_mutex);
    return m_accepted;
}

void ScriptedServer::stopListening()
{
    m_loop->stopListening();
}

void ScriptedServer::listenAgain()
{
    m_loop->listenAgain();
}

void ScriptedServer::connectionAccepted(int& index)
{
    std::lock_guard lock(m_mutex);
    index = m_accepted++;
}

Action ScriptedServer::nextAction(const RecordedRequest& request)
{
    // Copied out and called without the lock: a handler that calls script() or requests() would
    // otherwise lock the mutex a second time on the same thread.
    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        if (m_recording)
            m_requests.push_back(request);
        if (m_scriptPos < m_script.size())
            return m_script[m_scriptPos++];
        handler = m_handler;
    }
    if (!handler)
        return Action::close();
    try {
        return handler(request);
    } catch (...) {
        // A broken handler must not take the server down with it.
        return Action::close();
    }
}

} // namespace gemvalo::test
