#pragma once

// The HTTP core of the server: binds, accepts each client onto a Connection of its own, sheds
// waiting clients when descriptors run out and stops with a grace. What a request is answered
// with is the business of Routes, to which every connection hands its requests. Internal to
// the server.

#include "HttpTypes.h"
#include "ReferenceServer.h"

#include <boost/beast/core/error.hpp>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace gemvalo::server {

class Connection;
class LiveService;
class Routes;

// The threads that serve all connections: the configured count, or one per core.
std::size_t serviceThreads(const ServerConfig& config);

// Everything a connection needs from the server, and the accepting side.
class HttpService {
public:
    explicit HttpService(ServerConfig config);
    ~HttpService();

    int port() const { return m_port; }
    const std::string& siteUrl() const { return m_siteUrl; }
    const ServerConfig& config() const { return m_config; }
    LiveService& live() { return *m_live; }
    const Routes& routes() const { return *m_routes; }
    bool stopping() const { return m_stopping.load(std::memory_order_acquire); }

    void run();
    void stop();

    void forget(Connection* connection);

private:
    void accept();
    void onAccept(beast::error_code error, Socket socket);
    void shedWaitingConnections();
    void renewSpareDescriptor();
    void beginStop();
    template <class Action> void forEachConnection(Action action);

    const ServerConfig m_config;
    int m_port = 0;
    std::string m_siteUrl;
    std::unique_ptr<LiveService> m_live;
    std::unique_ptr<Routes> m_routes;
    // Held open to be given up when descriptors run out, and the one it is copied from.
    int m_spareDescriptor = -1;
    int m_nullDescriptor = -1;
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

} // namespace gemvalo::server
