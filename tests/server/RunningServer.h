#pragma once

// A reference server running in this process on 127.0.0.1 with a free port and its own
// database in a fresh temporary directory; stopped and removed on scope exit.

#include "server/soap/ReferenceServer.h"
#include "tests/server/RawConnection.h"

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace gemvalo::server::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// The whole file's bytes, or "" when it cannot be read.
std::string fileText(const std::filesystem::path& path);

// Test defaults: loopback, port 0.
ServerConfig testConfig();
// The same over the transport: over TLS with a self-signed certificate (common name
// "gemvalo-test") made once for the test program.
ServerConfig testConfig(Transport transport);
// "Plain" or "Tls", for the names of parametrised tests.
std::string transportName(Transport transport);

class RunningServer {
public:
    // An empty databasePath puts the database into the server's temporary directory.
    explicit RunningServer(ServerConfig config = testConfig());
    ~RunningServer();

    ReferenceServer& server() { return *m_server; }
    const std::string& siteUrl() const { return m_server->siteUrl(); }
    int port() const { return m_server->port(); }
    // The address the window posts to, query included.
    std::string serviceUrl() const;
    const std::filesystem::path& databasePath() const { return m_databasePath; }

private:
    TempDir m_dir;
    std::filesystem::path m_databasePath;
    std::unique_ptr<ReferenceServer> m_server;
    std::thread m_thread;
};

} // namespace gemvalo::server::test
