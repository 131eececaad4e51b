#pragma once

// The HTTP core of the server: binds, accepts each client onto a Connection of its own, sheds
// waiting clients when descriptors run out and stops with a grace. What a request is answered
// with is the business of the HttpHandler that run() is given, to which every connection hands
// its requests. Internal to the server.

#include "server/http/HttpSettings.h"
#include "server/http/HttpTypes.h"

#include <boost/beast/core/error.hpp>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace gemvalo::server {

class Connection;
class HttpHandler;
class TlsCredentials;

// The threads that serve all connections: the configured count, or one per core.
std::size_t serviceThreads(const HttpSettings& settings);

// A thread from the starter; a failure says what could not start.
std::thread startThread(const ThreadStarter& starter, std::function<void()> body);

// Everything a connection needs from the server, and the accepting side.
class HttpServer {
public:
    // Loads the TLS pair when the settings name one, binds and listens, so the port is known;
    // no client is accepted before run(). Throws std::runtime_error when the pair does not load
    // or it cannot listen.
    explicit HttpServer(HttpSettings settings);
    ~HttpServer();

    int port() const { return m_port; }
    bool servesTls() const { return m_tls != nullptr; }
    const HttpSettings& settings() const { return m_settings; }
    // Only while run() serves.
    const HttpHandler& handler() const { return *m_handler; }
    bool stopping() const { return m_stopping.load(std::memory_order_acquire); }

    // Accepts clients and answers their requests with handler until stop(); returns at once
    // if stop() came first. Throws std::runtime_error when a serving thread cannot start, once
    // the others have ended.
    void run(const HttpHandler& handler);
    // From any thread, also before run(): stops accepting, closes idle connections at once,
    // lets requests in progress finish within the stop grace and makes run() return.
    void stop();

    // Reads the TLS certificate and key again for the connections that come next; the open
    // ones keep theirs. Throws std::runtime_error when the pair does not load (the one in use
    // stays) or the server speaks no TLS.
    void reloadTls();

    void forget(Connection* connection);

private:
    void accept();
    void onAccept(beast::error_code error, Socket socket);
    void shedWaitingConnections();
    void renewSpareDescriptor();
    void beginStop();
    template <class Action> void forEachConnection(Action action);

    const HttpSettings m_settings;
    const std::unique_ptr<TlsCredentials> m_tls; // none for plain HTTP
    int m_port = 0;
    const HttpHandler* m_handler = nullptr;
    // Held open to be given up when descriptors run out, and the one it is copied from.
    int m_spareDescriptor = -1;
    int m_nullDescriptor = -1;
    std::atomic<bool> m_stopping{false};

    std::mutex m_connectionsMutex;
    std::unordered_map<Connection*, std::weak_ptr<Connection>> m_connections;

    // Destroyed before the members above: pending handlers may still hold connections.
    asio::io_context m_io{static_cast<int>(serviceThreads(m_settings))};
    Strand m_strand{m_io.get_executor()}; // the acceptor and the two timers
    tcp::acceptor m_acceptor{m_strand};
    asio::steady_timer m_acceptPause{m_strand};
    asio::steady_timer m_stopGrace{m_strand};
};

} // namespace gemvalo::server
