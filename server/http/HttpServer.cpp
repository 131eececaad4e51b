#include "server/http/HttpServer.h"

#include "server/http/HttpConnection.h"
#include "server/http/TlsContext.h"

#include <boost/asio/post.hpp>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace gemvalo::server {
namespace {

// After descriptors ran out, how long accepting rests before it tries again.
constexpr std::chrono::milliseconds kAcceptPause{50};
// The requests waiting in the listen queue that one descriptor shortage turns away.
constexpr int kShedLimit = 256;

bool isDescriptorShortage(const beast::error_code& error)
{
    if (error.category() != boost::system::system_category())
        return false;
    const int value = error.value();
    return value == EMFILE || value == ENFILE || value == ENOBUFS || value == ENOMEM;
}

std::unique_ptr<TlsCredentials> loadCredentials(const HttpSettings& settings)
{
    if (settings.tlsCertificateFile.empty() && settings.tlsKeyFile.empty())
        return nullptr;
    if (settings.tlsCertificateFile.empty() || settings.tlsKeyFile.empty())
        throw std::runtime_error("TLS needs both a certificate and its key");
    return std::make_unique<TlsCredentials>(settings.tlsCertificateFile, settings.tlsKeyFile);
}

} // namespace

void logToStandardError(std::string_view line)
{
    std::string text = "gemvalo-server: ";
    text.append(line).push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stderr);
}

std::size_t serviceThreads(const HttpSettings& settings)
{
    return settings.threads > 0 ? settings.threads
                                : std::max<std::size_t>(1, std::thread::hardware_concurrency());
}

std::thread startThread(const ThreadStarter& starter, std::function<void()> body)
{
    try {
        return starter(std::move(body));
    } catch (const std::exception& error) {
        throw std::runtime_error(std::string("cannot start a thread: ") + error.what());
    }
}

HttpServer::HttpServer(HttpSettings settings)
    : m_settings(std::move(settings)), m_tls(loadCredentials(m_settings))
{
    // A port that another server holds must fail here: SO_REUSEADDR only lets a restart bind
    // while old connections linger, and there is no SO_REUSEPORT.
    const std::string failure = "cannot listen on " + m_settings.listenAddress + " port " +
                                std::to_string(m_settings.port) +
                                " (address not available or port in use)";
    beast::error_code error;
    tcp::resolver resolver(m_io);
    const auto endpoints =
        resolver.resolve(m_settings.listenAddress, std::to_string(m_settings.port),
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
    m_nullDescriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    renewSpareDescriptor();
}

HttpServer::~HttpServer()
{
    for (const int descriptor : {m_spareDescriptor, m_nullDescriptor})
        if (descriptor >= 0)
            ::close(descriptor);
}

void HttpServer::run(const HttpHandler& handler)
{
    // Set before the first accept, which the serving threads see only after this post: no
    // request is read before the handler is in place.
    m_handler = &handler;
    asio::post(m_strand, [this] {
        if (!stopping())
            accept();
    });
    const std::size_t threads = serviceThreads(m_settings);
    std::vector<std::thread> pool;
    pool.reserve(threads);
    std::exception_ptr failure;
    try {
        for (std::size_t i = 1; i < threads; ++i)
            pool.push_back(startThread(m_settings.startThread, [this] { m_io.run(); }));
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

void HttpServer::stop()
{
    if (m_stopping.exchange(true, std::memory_order_acq_rel))
        return;
    asio::post(m_strand, [this] { beginStop(); });
}

void HttpServer::beginStop()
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
    m_stopGrace.expires_after(m_settings.stopGrace);
    m_stopGrace.async_wait([this](beast::error_code error) {
        if (!error)
            forEachConnection([](Connection& connection) { connection.close(); });
    });
}

template <class Action> void HttpServer::forEachConnection(Action action)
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

void HttpServer::reloadTls()
{
    if (!m_tls)
        throw std::runtime_error("no TLS certificate to read again: the server speaks plain HTTP");
    try {
        m_tls->reload();
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(std::string("kept the TLS certificate in use: ") + error.what());
    }
}

void HttpServer::forget(Connection* connection)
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

void HttpServer::accept()
{
    m_acceptor.async_accept(asio::make_strand(m_io),
                            beast::bind_front_handler(&HttpServer::onAccept, this));
}

void HttpServer::onAccept(beast::error_code error, Socket socket)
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
            full = m_connections.size() >= m_settings.maxConnections;
        }
        if (full) {
            socket.close(ignored);
        } else {
            // Without it, Nagle's algorithm and the client's delayed ACK add tens of
            // milliseconds to each answer.
            socket.set_option(tcp::no_delay(true), ignored);
            std::shared_ptr<Connection> connection;
            if (m_tls)
                connection = std::make_shared<StreamConnection<TlsStream>>(*this, std::move(socket),
                                                                           m_tls->current());
            else
                connection = std::make_shared<StreamConnection<Socket>>(*this, std::move(socket));
            {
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
void HttpServer::shedWaitingConnections()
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

void HttpServer::renewSpareDescriptor()
{
    if (m_spareDescriptor < 0 && m_nullDescriptor >= 0)
        m_spareDescriptor = ::fcntl(m_nullDescriptor, F_DUPFD_CLOEXEC, 0);
}

} // namespace gemvalo::server
