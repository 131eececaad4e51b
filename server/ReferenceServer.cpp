#include "ReferenceServer.h"

#include "LiveService.h"
#include "Pages.h"
#include "SoapEndpoint.h"
#include "Wsdl.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <fcntl.h>
#include <libxml/parser.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

namespace gemvalo::server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;
using Strand = asio::strand<asio::io_context::executor_type>;
using Clock = std::chrono::steady_clock;
// Typed on the strand: no type-erased executor on every operation.
using Socket = asio::basic_stream_socket<tcp, Strand>;
using Timer = asio::basic_waitable_timer<Clock, asio::wait_traits<Clock>, Strand>;

constexpr std::string_view kXmlType = "text/xml; charset=utf-8";
constexpr std::string_view kHtmlType = "text/html; charset=utf-8";
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
// After an error reply the client may still be sending; reading it away for a moment before
// closing keeps the kernel from resetting the connection and the reply with it.
constexpr std::chrono::milliseconds kLinger{1000};
// The buffer a waiting connection keeps: more than a usual request.
constexpr std::size_t kKeptBuffer = 16 * 1024;
// After descriptors ran out, how long accepting rests before it tries again.
constexpr std::chrono::milliseconds kAcceptPause{50};
// The requests waiting in the listen queue that one descriptor shortage turns away.
constexpr int kShedLimit = 256;

// The host part of the links: the listening address, or loopback for a wildcard address.
std::string urlHost(const std::string& address)
{
    if (address == "0.0.0.0" || address.empty())
        return "127.0.0.1";
    if (address == "::")
        return "[::1]";
    if (address.find(':') != std::string::npos)
        return "[" + address + "]";
    return address;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The path with its %XX escapes decoded; a malformed escape stays as it is.
std::string decodedPath(std::string_view path)
{
    std::string decoded;
    decoded.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size() && hexDigit(path[i + 1]) >= 0 &&
            hexDigit(path[i + 2]) >= 0) {
            decoded += static_cast<char>(hexDigit(path[i + 1]) * 16 + hexDigit(path[i + 2]));
            i += 2;
        } else {
            decoded += path[i];
        }
    }
    return decoded;
}

// Whether the query names the WSDL, as .NET hosts accept it: "?WSDL", "?wsdl", "?Wsdl".
bool wantsWsdl(std::string_view query)
{
    while (!query.empty()) {
        const std::size_t end = std::min(query.find('&'), query.size());
        const std::string_view parameter = query.substr(0, end);
        const std::string_view name = parameter.substr(0, parameter.find('='));
        if (name == "WSDL" || name == "wsdl" || name == "Wsdl")
            return true;
        query.remove_prefix(std::min(end + 1, query.size()));
    }
    return false;
}

Response reply(http::status status, std::string_view type, std::string body, unsigned version)
{
    Response response{status, version};
    response.set(http::field::content_type, type);
    response.body() = std::move(body);
    response.prepare_payload();
    return response;
}

bool isDescriptorShortage(const beast::error_code& error)
{
    if (error.category() != boost::system::system_category())
        return false;
    const int value = error.value();
    return value == EMFILE || value == ENFILE || value == ENOBUFS || value == ENOMEM;
}

std::size_t serviceThreads(const ServerConfig& config)
{
    return config.threads > 0 ? config.threads
                              : std::max<std::size_t>(1, std::thread::hardware_concurrency());
}

class Connection;

// Everything a connection needs from the server, and the accepting side.
class HttpService {
public:
    explicit HttpService(ServerConfig config);
    ~HttpService();

    int port() const { return m_port; }
    const std::string& siteUrl() const { return m_siteUrl; }
    const ServerConfig& config() const { return m_config; }
    LiveService& live() { return *m_live; }
    bool stopping() const { return m_stopping.load(std::memory_order_acquire); }

    void run();
    void stop();

    // The reply to one complete request. Never throws.
    Response answer(const Request& request) const;
    // A reply for a request that could not be read; target is empty when not known.
    Response errorReply(http::status status, std::string_view target, std::string_view reason,
                        unsigned version) const;

    void forget(Connection* connection);

private:
    Response route(const Request& request) const;
    void accept();
    void onAccept(beast::error_code error, Socket socket);
    void shedWaitingConnections();
    void beginStop();
    template <class Action> void forEachConnection(Action action);

    const ServerConfig m_config;
    int m_port = 0;
    std::string m_siteUrl;
    std::string m_endpointUrl;
    std::unique_ptr<LiveService> m_live;
    std::unique_ptr<SoapEndpoint> m_endpoint;
    std::string m_wsdl;
    std::string m_staticReply;
    int m_spareDescriptor = -1;
    std::atomic<bool> m_stopping{false};

    std::mutex m_connectionsMutex;
    std::unordered_map<Connection*, std::weak_ptr<Connection>> m_connections;

    // Destroyed before the members above: pending handlers may still hold connections.
    asio::io_context m_io{static_cast<int>(serviceThreads(m_config))};
    Strand m_strand{m_io.get_executor()}; // the acceptor and the two timers
    tcp::acceptor m_acceptor{m_strand};
    asio::steady_timer m_acceptPause{m_strand};
    asio::steady_timer m_stopGrace{m_strand};
};

// One client connection on its own strand. Costs a socket, a timer, a buffer and, while a
// request arrives, a parser; no thread.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(HttpService& service, Socket socket)
        : m_service(service), m_socket(std::move(socket)), m_deadline(m_socket.get_executor())
    {}
    ~Connection() { m_service.forget(this); }

    void start()
    {
        asio::dispatch(m_socket.get_executor(),
                       beast::bind_front_handler(&Connection::awaitRequest, shared_from_this()));
    }

    // On a stop: an idle connection closes now, one with a request in progress after its
    // reply (the service no longer keeps connections alive).
    void stop()
    {
        asio::dispatch(m_socket.get_executor(), [self = shared_from_this()] {
            if (self->m_phase == Phase::Idle || self->m_phase == Phase::Lingering)
                self->close();
        });
    }

    void close()
    {
        asio::dispatch(m_socket.get_executor(), [self = shared_from_this()] { self->closeNow(); });
    }

private:
    enum class Phase { Idle, Header, Body, Writing, Lingering, Closed };

    const ServerConfig& config() const { return m_service.config(); }

    // Sets the deadline for what the connection does next; passing it calls onDeadline().
    // The timer only moves when the deadline comes earlier: when it rings early, it waits on,
    // so a request costs no timer operations.
    void arm(std::chrono::milliseconds limit)
    {
        m_timedOut = false;
        m_deadlineAt = Clock::now() + limit;
        if (!m_timerWaiting || m_deadlineAt < m_deadline.expiry()) {
            m_deadline.expires_at(m_deadlineAt);
            waitForDeadline();
        }
    }

    void waitForDeadline()
    {
        m_timerWaiting = true;
        m_deadline.async_wait([self = shared_from_this()](beast::error_code error) {
            if (error == asio::error::operation_aborted) // replaced by another wait, or closed
                return;
            self->m_timerWaiting = false;
            if (self->m_phase == Phase::Closed)
                return;
            if (Clock::now() < self->m_deadlineAt) {
                self->m_deadline.expires_at(self->m_deadlineAt);
                self->waitForDeadline();
                return;
            }
            self->onDeadline();
        });
    }

    void onDeadline()
    {
        switch (m_phase) {
        case Phase::Header:
        case Phase::Body:
            // The read ends with operation_aborted, and its handler answers.
            m_timedOut = true;
            m_socket.cancel();
            break;
        case Phase::Closed: break;
        default: closeNow();
        }
    }

    void awaitRequest()
    {
        if (m_service.stopping()) {
            closeNow();
            return;
        }
        if (m_buffer.size() > 0) { // the next request came with the previous one
            beginRequest();
            return;
        }
        m_phase = Phase::Idle;
        // A kept-alive connection keeps no large buffer while it waits.
        if (m_buffer.capacity() > kKeptBuffer)
            m_buffer.shrink_to_fit();
        arm(config().idleTimeout);
        m_socket.async_wait(tcp::socket::wait_read,
                            [self = shared_from_this()](beast::error_code error) {
                                if (error || self->m_phase != Phase::Idle)
                                    self->closeNow();
                                else
                                    self->beginRequest();
                            });
    }

    void beginRequest()
    {
        m_phase = Phase::Header;
        m_parser.emplace();
        m_parser->header_limit(static_cast<std::uint32_t>(config().maxHeaderBytes));
        m_parser->body_limit(config().maxRequestBytes);
        // The whole request must arrive within this deadline, however it trickles.
        arm(config().requestTimeout);
        http::async_read_header(
            m_socket, m_buffer, *m_parser,
            beast::bind_front_handler(&Connection::onHeader, shared_from_this()));
    }

    void onHeader(beast::error_code error, std::size_t)
    {
        if (m_timedOut || m_phase == Phase::Closed) {
            closeNow();
            return;
        }
        if (error) {
            failRequest(error);
            return;
        }
        if (m_parser->is_done()) {
            respond();
            return;
        }
        m_phase = Phase::Body;
        const auto expect = m_parser->get()[http::field::expect];
        if (m_parser->get().version() >= 11 && beast::iequals(expect, "100-continue")) {
            // Clients that ask wait for this before they send the body.
            asio::async_write(m_socket, asio::buffer(kContinue.data(), kContinue.size()),
                              [self = shared_from_this()](beast::error_code e, std::size_t) {
                                  if (e || self->m_timedOut)
                                      self->closeNow();
                                  else
                                      self->readBody();
                              });
            return;
        }
        readBody();
    }

    void readBody()
    {
        http::async_read(m_socket, m_buffer, *m_parser,
                         beast::bind_front_handler(&Connection::onBody, shared_from_this()));
    }

    void onBody(beast::error_code error, std::size_t)
    {
        if (m_phase == Phase::Closed) {
            closeNow();
            return;
        }
        if (m_timedOut) {
            sendAndClose(m_service.errorReply(http::status::bad_request, m_parser->get().target(),
                                              "The request did not arrive completely within " +
                                                  std::to_string(config().requestTimeout.count()) +
                                                  " ms",
                                              m_parser->get().version()));
            return;
        }
        if (error) {
            failRequest(error);
            return;
        }
        respond();
    }

    // A request that cannot be read: an answer where one helps the client, else just close.
    void failRequest(const beast::error_code& error)
    {
        const unsigned version = 11;
        if (error == http::error::header_limit) {
            sendAndClose(m_service.errorReply(http::status::request_header_fields_too_large, {},
                                              "Request header is larger than the service accepts",
                                              version));
        } else if (error == http::error::body_limit) {
            sendAndClose(
                m_service.errorReply(http::status::payload_too_large, m_parser->get().target(),
                                     "Request body is larger than the service accepts", version));
        } else if (error.category() == beast::error_code(http::error::bad_target).category() &&
                   error != http::error::end_of_stream && error != http::error::partial_message) {
            sendAndClose(m_service.errorReply(http::status::bad_request, {},
                                              "Malformed HTTP request: " + error.message(),
                                              version));
        } else {
            closeNow();
        }
    }

    void respond()
    {
        const Request request = m_parser->release();
        m_parser.reset();
        Response response = m_service.answer(request);
        response.keep_alive(request.keep_alive() && !m_service.stopping());
        send(std::move(response));
    }

    void sendAndClose(Response response)
    {
        response.keep_alive(false);
        m_parser.reset();
        send(std::move(response));
    }

    void send(Response response)
    {
        m_response = std::move(response);
        m_phase = Phase::Writing;
        arm(config().writeTimeout);
        http::async_write(m_socket, m_response,
                          beast::bind_front_handler(&Connection::onWritten, shared_from_this()));
    }

    void onWritten(beast::error_code error, std::size_t)
    {
        if (error || m_phase == Phase::Closed) {
            closeNow();
            return;
        }
        const bool keepAlive = m_response.keep_alive();
        m_response = {};
        if (keepAlive)
            awaitRequest();
        else
            linger();
    }

    // Closes once the client has stopped sending, or after a moment.
    void linger()
    {
        if (m_service.stopping()) {
            closeNow();
            return;
        }
        m_phase = Phase::Lingering;
        beast::error_code ignored;
        m_socket.shutdown(tcp::socket::shutdown_send, ignored);
        m_buffer.clear();
        arm(kLinger);
        drain();
    }

    void drain()
    {
        m_socket.async_read_some(m_buffer.prepare(4096),
                                 [self = shared_from_this()](beast::error_code e, std::size_t) {
                                     self->m_buffer.clear();
                                     if (e || self->m_phase != Phase::Lingering)
                                         self->closeNow();
                                     else
                                         self->drain();
                                 });
    }

    void closeNow()
    {
        if (m_phase == Phase::Closed)
            return;
        m_phase = Phase::Closed;
        m_deadline.cancel();
        beast::error_code ignored;
        m_socket.shutdown(tcp::socket::shutdown_both, ignored);
        m_socket.close(ignored);
    }

    HttpService& m_service;
    Socket m_socket;
    Timer m_deadline;
    Clock::time_point m_deadlineAt;
    bool m_timerWaiting = false;
    bool m_timedOut = false;
    Phase m_phase = Phase::Idle;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    Response m_response;
};

HttpService::HttpService(ServerConfig config) : m_config(std::move(config))
{
    // A port that another server holds must fail here: SO_REUSEADDR only lets a restart bind
    // while old connections linger, and there is no SO_REUSEPORT.
    const std::string failure = "cannot listen on " + m_config.listenAddress + " port " +
                                std::to_string(m_config.port) +
                                " (address not available or port in use)";
    beast::error_code error;
    tcp::resolver resolver(m_io);
    const auto endpoints =
        resolver.resolve(m_config.listenAddress, std::to_string(m_config.port),
                         tcp::resolver::passive | tcp::resolver::numeric_service, error);
    if (error)
        throw std::runtime_error(failure);
    bool bound = false;
    for (const auto& entry : endpoints) {
        m_acceptor.close(error);
        m_acceptor.open(entry.endpoint().protocol(), error);
        if (error)
            continue;
        m_acceptor.set_option(tcp::acceptor::reuse_address(true), error);
        m_acceptor.bind(entry.endpoint(), error);
        if (error)
            continue;
        m_acceptor.listen(asio::socket_base::max_listen_connections, error);
        if (!error) {
            bound = true;
            break;
        }
    }
    if (!bound)
        throw std::runtime_error(failure);
    m_acceptor.native_non_blocking(true, error);
    m_port = m_acceptor.local_endpoint().port();
    m_siteUrl = "http://" + urlHost(m_config.listenAddress) + ":" + std::to_string(m_port);
    m_endpointUrl = m_siteUrl + std::string(kEndpointPath);

    m_live = std::make_unique<LiveService>(m_config.databasePath, m_siteUrl,
                                           m_config.databaseCheckInterval);
    m_endpoint = std::make_unique<SoapEndpoint>(m_config.serviceNamespace);
    m_wsdl = buildWsdl(m_config.serviceNamespace, m_endpointUrl);
    if (m_config.staticReply) {
        const Operation& op = *findOperation("getQuenlorDiamondPrice");
        const std::optional<std::string> stone[] = {"G", "VS1", "EX", "1"};
        m_staticReply = m_endpoint->response(op, m_live->current()->answer(op, stone));
    }
    m_spareDescriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    accept();
}

HttpService::~HttpService()
{
    if (m_spareDescriptor >= 0)
        ::close(m_spareDescriptor);
}

void HttpService::run()
{
    const std::size_t threads = m_config.threads > 0
                                    ? m_config.threads
                                    : std::max<std::size_t>(1, std::thread::hardware_concurrency());
    std::vector<std::thread> pool;
    for (std::size_t i = 1; i < threads; ++i)
        pool.emplace_back([this] { m_io.run(); });
    m_io.run();
    for (std::thread& thread : pool)
        thread.join();
}

void HttpService::stop()
{
    if (m_stopping.exchange(true, std::memory_order_acq_rel))
        return;
    asio::post(m_strand, [this] { beginStop(); });
}

void HttpService::beginStop()
{
    beast::error_code ignored;
    m_acceptor.close(ignored);
    m_acceptPause.cancel();
    bool any = false;
    forEachConnection([&any](Connection& connection) {
        connection.stop();
        any = true;
    });
    if (!any)
        return;
    m_stopGrace.expires_after(m_config.stopGrace);
    m_stopGrace.async_wait([this](beast::error_code error) {
        if (!error)
            forEachConnection([](Connection& connection) { connection.close(); });
    });
}

template <class Action> void HttpService::forEachConnection(Action action)
{
    std::vector<std::shared_ptr<Connection>> open;
    {
        const std::lock_guard lock(m_connectionsMutex);
        open.reserve(m_connections.size());
        for (const auto& [address, weak] : m_connections)
            if (auto connection = weak.lock())
                open.push_back(std::move(connection));
    }
    for (const auto& connection : open)
        action(*connection);
}

void HttpService::forget(Connection* connection)
{
    bool last = false;
    {
        const std::lock_guard lock(m_connectionsMutex);
        m_connections.erase(connection);
        last = m_connections.empty() && stopping();
    }
    // With the last connection gone, nothing is left to wait for.
    if (last)
        asio::post(m_strand, [this] { m_stopGrace.cancel(); });
}

void HttpService::accept()
{
    m_acceptor.async_accept(asio::make_strand(m_io),
                            beast::bind_front_handler(&HttpService::onAccept, this));
}

void HttpService::onAccept(beast::error_code error, Socket socket)
{
    if (stopping() || error == asio::error::operation_aborted)
        return;
    if (isDescriptorShortage(error)) {
        shedWaitingConnections();
        m_acceptPause.expires_after(kAcceptPause);
        m_acceptPause.async_wait([this](beast::error_code e) {
            if (!e && !stopping())
                accept();
        });
        return;
    }
    if (!error) {
        beast::error_code ignored;
        // Without it, Nagle's algorithm and the client's delayed ACK add tens of
        // milliseconds to each answer.
        socket.set_option(tcp::no_delay(true), ignored);
        auto connection = std::make_shared<Connection>(*this, std::move(socket));
        {
            const std::lock_guard lock(m_connectionsMutex);
            m_connections.emplace(connection.get(), connection);
        }
        connection->start();
    }
    accept();
}

// Out of descriptors: the spare one makes room to accept the waiting clients and close them
// at once, so they learn now instead of waiting in the listen queue.
void HttpService::shedWaitingConnections()
{
    if (m_spareDescriptor < 0)
        return;
    ::close(m_spareDescriptor);
    for (int i = 0; i < kShedLimit; ++i) {
        const int client = ::accept4(m_acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            break;
        ::close(client);
    }
    m_spareDescriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

Response HttpService::answer(const Request& request) const
{
    const std::string_view target = request.target();
    try {
        Response response = route(request);
        if (request.method() == http::verb::head) {
            response.content_length(response.body().size());
            response.body().clear();
        }
        return response;
    } catch (const std::exception& error) {
        const std::string reason = std::string("Internal server error: ") + error.what();
        if (decodedPath(target.substr(0, target.find('?'))) == kEndpointPath)
            return reply(http::status::internal_server_error, kXmlType,
                         SoapEndpoint::fault("Server", reason), request.version());
        return reply(http::status::internal_server_error, kHtmlType,
                     "<!DOCTYPE html><html lang=\"zh-CN\"><meta charset=\"utf-8\">"
                     "<title>服务器内部错误</title><p>服务器内部错误，请稍后重试。</p>",
                     request.version());
    }
}

Response HttpService::route(const Request& request) const
{
    const std::string_view target = request.target();
    const std::size_t queryStart = std::min(target.find('?'), target.size());
    const std::string path = decodedPath(target.substr(0, queryStart));
    const std::string_view query = target.substr(std::min(queryStart + 1, target.size()));
    const http::verb method = request.method();
    const bool get = method == http::verb::get || method == http::verb::head;
    const unsigned version = request.version();

    if (path == kEndpointPath && method == http::verb::post) {
        SoapReply soap = m_endpoint->handle(request.body(), m_live->currentOnThisThread());
        return reply(static_cast<http::status>(soap.status), kXmlType, std::move(soap.body),
                     version);
    }
    if (path == kEndpointPath && get) {
        if (wantsWsdl(query))
            return reply(http::status::ok, kXmlType, m_wsdl, version);
        return reply(http::status::ok, kHtmlType,
                     servicePage(*m_live->current(), m_endpointUrl, m_endpoint->serviceNamespace()),
                     version);
    }
    if (m_config.staticReply && path == kStaticReplyPath && method == http::verb::post)
        return reply(http::status::ok, kXmlType, m_staticReply, version);
    if (get) {
        const auto service = m_live->current();
        if (std::optional<std::string> page = renderPage(path, *service))
            return reply(http::status::ok, kHtmlType, std::move(*page), version);
    }
    return errorReply(http::status::not_found, target, "HTTP status 404", version);
}

Response HttpService::errorReply(http::status status, std::string_view target,
                                 std::string_view reason, unsigned version) const
{
    if (decodedPath(target.substr(0, target.find('?'))) == kEndpointPath)
        return reply(status, kXmlType, SoapEndpoint::fault("Client", reason), version);
    if (status == http::status::not_found)
        return reply(status, kHtmlType, notFoundPage(*m_live->current()), version);
    return reply(status, kHtmlType,
                 "<!DOCTYPE html><html lang=\"zh-CN\"><meta charset=\"utf-8\">"
                 "<title>请求无法处理</title><p>请求无法处理（HTTP " +
                     std::to_string(static_cast<unsigned>(status)) + "）。</p>",
                 version);
}

} // namespace

struct ReferenceServer::Impl {
    explicit Impl(ServerConfig config) : service(std::move(config)) {}
    HttpService service;
};

ReferenceServer::ReferenceServer(ServerConfig config)
{
    xmlInitParser();
    m_impl = std::make_unique<Impl>(std::move(config));
}

ReferenceServer::~ReferenceServer()
{
    stop();
}

int ReferenceServer::port() const
{
    return m_impl->service.port();
}

const std::string& ReferenceServer::siteUrl() const
{
    return m_impl->service.siteUrl();
}

void ReferenceServer::run()
{
    m_impl->service.run();
}

void ReferenceServer::stop()
{
    m_impl->service.stop();
}

void ReferenceServer::checkDatabaseNow()
{
    m_impl->service.live().checkNow();
}

} // namespace gemvalo::server
