#pragma once

// The reference price service over HTTP: the SOAP endpoint, its WSDL and the maker's pages on
// one host. Construct to bind and load, run() to serve until stop().

#include "BuildSettings.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace gemvalo::server {

inline constexpr std::string_view kEndpointPath = "/WebServices/GemvaloService.asmx";
// Answers every POST with one fixed getQuenlorDiamondPrice response, to measure what the
// SOAP handling costs against the bare HTTP server. Only with ServerConfig::staticReply.
inline constexpr std::string_view kStaticReplyPath = "/WebServices/StaticReply.asmx";

struct ServerConfig {
    std::string listenAddress = "127.0.0.1";
    int port = settings::kServicePort; // 0 takes any free port
    std::string databasePath;
    std::string serviceNamespace = settings::kServiceNamespace;
    std::chrono::milliseconds readTimeout{5000};
    std::chrono::milliseconds writeTimeout{5000};
    std::chrono::seconds keepAliveTimeout{3};
    std::size_t maxRequestBytes = 64 * 1024;
    std::chrono::milliseconds databaseCheckInterval{1000};
    // Each open connection holds a worker while it lives.
    std::size_t workerThreads = 32;
    bool staticReply = false;
};

class ReferenceServer {
public:
    // Binds the address and loads the database (seeding a new one). Throws std::runtime_error
    // (or its kin) saying why it cannot serve.
    explicit ReferenceServer(ServerConfig config);
    ~ReferenceServer();
    ReferenceServer(const ReferenceServer&) = delete;
    ReferenceServer& operator=(const ReferenceServer&) = delete;

    // The port actually bound, and "http://host:port", from which every answered link is made.
    int port() const { return m_port; }
    const std::string& siteUrl() const { return m_siteUrl; }

    // Serves until stop(); returns at once if stop() came first.
    void run();
    // From any thread, also before run().
    void stop();

private:
    struct Impl;

    ServerConfig m_config;
    int m_port = 0;
    std::string m_siteUrl;
    std::unique_ptr<Impl> m_impl;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_finished{false};
};

} // namespace gemvalo::server
