/*
 * Binds the listening socket, accepts each client onto a Connection and turns requests into
 * responses. The constructor prepares the socket, the data and the first accept, but nothing is
 * served until run() lends its threads to the io_context. From then on the acceptor and both
 * timers are used on m_strand, while m_connections has a mutex because connections leave it
 * through forget(). stop() may come from another thread, as it sets a flag and posts the rest to
 * the strand. answer() wraps route(), so that an exception there becomes a 500 reply.
 */
#include "HttpService.h"

#include "HttpConnection.h"
#include "LiveService.h"
#include "Pages.h"
#include "RequestTarget.h"
#include "SoapEndpoint.h"
#include "Wsdl.h"

#include <boost/asio/post.hpp>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace gemvalo::server {
namespace {

constexpr std::string_view kXmlType = "text/xml; charset=utf-8";
constexpr std::string_view kHtmlType = "text/html; charset=utf-8";
// After descriptors ran out, how long accepting rests before it tries again.
constexpr std::chrono::milliseconds kAcceptPause{50};
// The requests waiting in the listen queue that one descriptor shortage turns away.
constexpr int kShedLimit = 256;

Response reply(http::status status, std::string_view type, std::string body, unsigned version)
{
    Response response{status, version};
    response.set(http::field::content_type, type);
    response.body() = std::move(body);
    response.prepare_payload();
    return response;
}

// A thread from the configured starter; a failure says what could not start.
std::thread startThread(const ServerConfig& config, std::function<void()> body)
{
    try {
        return config.startThread(std::move(body));
    } catch (const std::exception& error) {
        throw std::runtime_error(std::string("cannot start a thread: ") + error.what());
    }
}

bool isDescriptorShortage(const beast::error_code& error)
{
    // An error number has a meaning only within its category: a library error can carry the same
    // number as EMFILE.
    if (error.category() != boost::system::system_category())
        return false;
    const int value = error.value();
    return value == EMFILE || value == ENFILE || value == ENOBUFS || value == ENOMEM;
}

} // namespace

std::size_t serviceThreads(const ServerConfig& config)
{
    // hardware_concurrency() may return 0 when the core count is unknown; the thread that calls
    // run() serves in that case too.
    return config.threads > 0 ? config.threads
                              : std::max<std::size_t>(1, std::thread::hardware_concurrency());
}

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
        // An earlier address may have left the acceptor open after a failed bind or listen, and
        // opening an open acceptor is an error.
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
    // shedWaitingConnections() calls accept4() on this descriptor directly; in blocking mode an
    // empty queue would hold up the strand there.
    m_acceptor.native_non_blocking(true, error);
    // Read back from the socket, since a configured port of 0 lets the system pick one; the URLs
    // below need the real number.
    m_port = m_acceptor.local_endpoint().port();
    m_siteUrl = "http://" + urlHost(m_config.listenAddress) + ":" + std::to_string(m_port);
    m_endpointUrl = m_siteUrl + std::string(kEndpointPath);

    m_live = std::make_unique<LiveService>(
        m_config.databasePath, m_siteUrl, m_config.databaseCheckInterval,
        [this](std::function<void()> body) { return startThread(m_config, std::move(body)); });
    m_endpoint = std::make_unique<SoapEndpoint>(m_config.serviceNamespace);
    m_wsdl = buildWsdl(m_config.serviceNamespace, m_endpointUrl);
    if (m_config.staticReply) {
        const Operation& op = *findOperation("getQuenlorDiamondPrice");
        const std::optional<std::string> stone[] = {"G", "VS1", "EX", "1"};
        // Rendered once from the snapshot at start, so later database changes do not show in it.
        m_staticReply = m_endpoint->response(op, m_live->current()->answer(op, stone));
    }
    // The spare is a copy of this descriptor, so this one is opened first. If that fails, both
    // stay at -1 and shedding does nothing.
    m_nullDescriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    renewSpareDescriptor();
    accept();
}

HttpService::~HttpService()
{
    for (const int descriptor : {m_spareDescriptor, m_nullDescriptor})
        if (descriptor >= 0)
            ::close(descriptor);
}

void HttpService::run()
{
    // The calling thread counts as one of them: with 4 configured, the loop starts 3 and this
    // thread serves as the fourth.
    const std::size_t threads = serviceThreads(m_config);
    std::vector<std::thread> pool;
    // With the room reserved, push_back cannot fail on growing the vector while it holds a started
    // thread, whose destruction unjoined would end the process.
    pool.reserve(threads);
    std::exception_ptr failure;
    try {
        for (std::size_t i = 1; i < threads; ++i)
            pool.push_back(startThread(m_config, [this] { m_io.run(); }));
    } catch (...) {
        // The threads already serving end with the stop; each is joined before the failure
        // is told, since a thread left joinable would end the process abruptly.
        failure = std::current_exception();
        stop();
    }
    if (!failure)
        m_io.run();
    for (std::thread& thread : pool)
        thread.join();
    if (failure)
        std::rethrow_exception(failure);
}

void HttpService::stop()
{
    // Only the first call goes on. The flag is set before the post, so onAccept() turns clients
    // away even if beginStop() has not run yet.
    if (m_stopping.exchange(true, std::memory_order_acq_rel))
        return;
    asio::post(m_strand, [this] { beginStop(); });
}

void HttpService::beginStop()
{
    beast::error_code ignored;
    // Completes the pending async_accept with operation_aborted, on which onAccept() returns
    // without accepting again.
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
    // Connections still open when the grace ends are closed. A cancel from forget() arrives as an
    // error and closes nothing.
    m_stopGrace.async_wait([this](beast::error_code error) {
        if (!error)
            forEachConnection([](Connection& connection) { connection.close(); });
    });
}

template <class Action> void HttpService::forEachConnection(Action action)
{
    // The strong references keep the connections alive through the action, which runs after the
    // mutex is released: an action that led to forget() under the lock would wait for itself.
    // Connections already being destroyed yield no reference and are skipped.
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
        // Read under the same lock as the erase, so the map cannot change in between. The cancel
        // is posted because the timer belongs to the strand; there it cannot run in the middle of
        // beginStop() and miss a wait about to start.
        last = m_connections.empty() && stopping();
    }
    // With the last connection gone, nothing is left to wait for.
    if (last)
        asio::post(m_strand, [this] { m_stopGrace.cancel(); });
}

void HttpService::accept()
{
    // Each client socket gets a strand of its own, so different clients can be served in parallel
    // while one client's handlers run in turn. onAccept() itself runs on the acceptor's strand.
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
    renewSpareDescriptor();
    if (!error) {
        beast::error_code ignored;
        bool full = false;
        {
            // Only this strand adds connections, so the count cannot grow until the one
            // below is added.
            const std::lock_guard lock(m_connectionsMutex);
            full = m_connections.size() >= m_config.maxConnections;
        }
        if (full) {
            socket.close(ignored);
        } else {
            // Without it, Nagle's algorithm and the client's delayed ACK add tens of
            // milliseconds to each answer.
            socket.set_option(tcp::no_delay(true), ignored);
            auto connection = std::make_shared<Connection>(*this, std::move(socket));
            {
                // Entered before start(), so that forget() finds the entry however early the
                // connection ends. beginStop() shares this strand and cannot run between the
                // stopping() check above and this entry, so it does not miss the connection.
                const std::lock_guard lock(m_connectionsMutex);
                m_connections.emplace(connection.get(), connection);
            }
            connection->start();
        }
    }
    accept();
}

// Out of descriptors: the spare one makes room to accept the waiting clients and close them
// at once, so they learn now instead of waiting in the listen queue. The last client's
// descriptor becomes the spare as its connection closes, in one step (dup3 of the null
// descriptor over it), so no other thread can take it in between. Only when no client could
// be accepted is the spare made anew; should another thread have taken its place, the next
// accept or shortage makes it again.
void HttpService::shedWaitingConnections()
{
    if (m_spareDescriptor < 0)
        return;
    const int listener = m_acceptor.native_handle();
    ::close(m_spareDescriptor);
    m_spareDescriptor = -1;
    for (int i = 0; i < kShedLimit; ++i) {
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            break;
        // Asks without waiting whether another client is queued. If so, this one is closed and its
        // descriptor serves the next; if not, or at the 256th, its descriptor becomes the spare.
        // With three waiting, two are closed and the third is replaced by dup3().
        pollfd waiting{listener, POLLIN, 0};
        if (i + 1 < kShedLimit && ::poll(&waiting, 1, 0) > 0) {
            ::close(client);
            continue;
        }
        if (::dup3(m_nullDescriptor, client, O_CLOEXEC) == client)
            m_spareDescriptor = client;
        else
            ::close(client);
        break;
    }
    renewSpareDescriptor();
}

void HttpService::renewSpareDescriptor()
{
    // A failed fcntl() returns -1, which is also the mark for having no spare, so a later call
    // simply tries again.
    if (m_spareDescriptor < 0 && m_nullDescriptor >= 0)
        m_spareDescriptor = ::fcntl(m_nullDescriptor, F_DUPFD_CLOEXEC, 0);
}

Response HttpService::answer(const Request& request) const
{
    const std::string_view target = request.target();
    try {
        Response response = route(request);
        if (request.method() == http::verb::head) {
            // route() builds a HEAD reply like a GET; the length is stated before the body is
            // cleared, so the client learns the size a GET would send.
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
    // For "/a?x=1" queryStart is 2, the path part "/a" and the query "x=1". Without a '?' both
    // bounds clamp to the size, which leaves an empty query instead of an out-of-range substr().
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
        // Holding the pointer keeps this snapshot alive until the page is rendered, even if a
        // reload replaces it meanwhile.
        const auto service = m_live->current();
        if (std::optional<std::string> page = renderPage(path, *service))
            return reply(http::status::ok, kHtmlType, std::move(*page), version);
    }
    return errorReply(http::status::not_found, target, "HTTP status 404", version);
}

Response HttpService::errorReply(http::status status, std::string_view target,
                                 std::string_view reason, unsigned version) const
{
    // The reason is told only in the SOAP fault; the HTML replies below leave it out.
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

} // namespace gemvalo::server
