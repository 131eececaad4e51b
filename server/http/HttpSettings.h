#pragma once

// The settings of the HTTP core (HttpServer): where it listens, its limits and deadlines, and
// the threads it serves on.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace gemvalo::server {

// Starts a thread that runs body; throws (std::system_error, say) when it cannot.
using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

// Takes one line about a request the core had to answer itself; called from any serving thread.
using ErrorLog = std::function<void(std::string_view line)>;

// "gemvalo-server: " and the line on standard error, in one write.
void logToStandardError(std::string_view line);

struct HttpSettings {
    std::string listenAddress = "127.0.0.1";
    int port = 0; // 0 takes any free port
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
    // PEM files of the certificate (its chain may follow it) and of its key: with both, every
    // connection speaks TLS; with neither, plain HTTP.
    std::string tlsCertificateFile{};
    std::string tlsKeyFile{};
    // Threads that serve all connections; 0 takes one per core.
    std::size_t threads = 0;
    // Starts the serving threads.
    ThreadStarter startThread = [](std::function<void()> body) {
        return std::thread(std::move(body));
    };
    // Where a handler's exception is told, as the 500 that answers it is sent.
    ErrorLog log = logToStandardError;
};

} // namespace gemvalo::server
