#pragma once

// The reference price service over HTTP: the SOAP endpoint, its WSDL and the maker's pages on
// one host. Construct to bind and load, run() to serve until stop().

#include "BuildSettings.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace gemvalo::server {

inline constexpr std::string_view kEndpointPath = "/WebServices/GemvaloService.asmx";
// Answers every POST with one fixed getQuenlorDiamondPrice response, to measure what the
// SOAP handling costs against the bare HTTP server. Only with ServerConfig::staticReply.
inline constexpr std::string_view kStaticReplyPath = "/WebServices/StaticReply.asmx";

// Starts a thread that runs body; throws (std::system_error, say) when it cannot.
using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

struct ServerConfig {
    std::string listenAddress = "127.0.0.1";
    int port = settings::kServicePort; // 0 takes any free port
    std::string databasePath;
    std::string serviceNamespace = settings::kServiceNamespace;
    // A connection that sends no first byte of a request within this time is closed.
    std::chrono::milliseconds idleTimeout{5000};
    // From a request's first byte, its header and body must arrive within this time, however
    // slowly they trickle.
    std::chrono::milliseconds requestTimeout{10000};
    // A reply the client does not take within this time is dropped with its connection.
    std::chrono::milliseconds writeTimeout{10000};
    // How long a stop lets the requests in progress finish.
    std::chrono::milliseconds stopGrace{1000};
    std::size_t maxHeaderBytes = 8 * 1024;
    std::size_t maxRequestBytes = 64 * 1024;
    // Connections open at once; a client past them is accepted and closed at once, while the
    // open ones are served. A connection holds a full request at most twice while it arrives
    // (the read buffer and the parsed request, 2 x (8 + 64) KiB) and a reply: about 160 KiB,
    // so that 1,600 of them fit in a budget of 256 MiB.
    std::size_t maxConnections = 1600;
    std::chrono::milliseconds databaseCheckInterval{1000};
    // Threads that serve all connections; 0 takes one per core.
    std::size_t threads = 0;
    bool staticReply = false;
    // Starts the server's threads: the database watcher and the serving threads.
    ThreadStarter startThread = [](std::function<void()> body) {
        return std::thread(std::move(body));
    };
};

class ReferenceServer {
public:
    // Binds the address, loads the database (seeding a new one) and starts its watcher. Throws
    // std::runtime_error (or its kin) saying why it cannot serve.
    explicit ReferenceServer(ServerConfig config);
    ~ReferenceServer();
    ReferenceServer(const ReferenceServer&) = delete;
    ReferenceServer& operator=(const ReferenceServer&) = delete;

    // The port actually bound, and "http://host:port", from which every answered link is made.
    int port() const;
    const std::string& siteUrl() const;

    // Serves until stop(); returns at once if stop() came first. Throws std::runtime_error
    // when a serving thread cannot start, once the others have ended.
    void run();
    // From any thread, also before run(): stops accepting, closes idle connections at once,
    // lets requests in progress finish within the stop grace and makes run() return.
    void stop();

    // Looks for operator edits of the database now, instead of at the next periodic check,
    // and returns once they are served or refused.
    void checkDatabaseNow();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace gemvalo::server
