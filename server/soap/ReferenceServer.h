#pragma once

// The reference price service over HTTP: the SOAP endpoint, its WSDL and the maker's pages on
// one host. Construct to bind and load, run() to serve until stop().

#include "server/http/HttpSettings.h"
#include "server/soap/ServicePaths.h"
#include "settings/BuildSettings.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace gemvalo::server {

struct ServerConfig {
    // How the service talks HTTP. Its thread starter starts the database watcher as well.
    HttpSettings http{.port = settings::kServicePort};
    std::string databasePath;
    std::string serviceNamespace = settings::kServiceNamespace;
    std::chrono::milliseconds databaseCheckInterval{1000};
    bool staticReply = false;
    // One line on standard output for every SOAP call answered: its operation and status.
    bool logCalls = false;
};

class ReferenceServer {
public:
    // Binds the address, loads the database (seeding a new one) and starts its watcher. Throws
    // std::runtime_error (or its kin) saying why it cannot serve.
    explicit ReferenceServer(ServerConfig config);
    ~ReferenceServer();
    ReferenceServer(const ReferenceServer&) = delete;
    ReferenceServer& operator=(const ReferenceServer&) = delete;

    // The port actually bound, and "http://host:port" ("https://" over TLS), from which every
    // answered link is made.
    int port() const;
    const std::string& siteUrl() const;

    // Serves until stop(); returns at once if stop() came first. Throws std::runtime_error
    // when a serving thread cannot start, once the others have ended.
    void run();
    // From any thread, also before run(): stops accepting, closes idle connections at once,
    // lets requests in progress finish within the stop grace and makes run() return.
    void stop();

    // Reads the TLS certificate and key again for new connections; the open ones keep theirs.
    // Throws std::runtime_error when the pair does not load (the one in use stays) or the
    // service speaks no TLS.
    void reloadTls();

    // Looks for operator edits of the database now, instead of at the next periodic check,
    // and returns once they are served or refused.
    void checkDatabaseNow();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace gemvalo::server
