/*
 * Runs a reference server on a thread inside the test process and keeps its files in a temporary
 * directory. The constructor settles the database path before it hands the configuration to the
 * server and starts the thread; the destructor stops the server and joins before any member goes.
 * As m_dir is declared first it is destroyed last, after the server that uses the files in it.
 */
#include "tests/server/RunningServer.h"

#include "tests/server/TestCertificate.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace gemvalo::server::test {

TempDir::TempDir()
{
    // mkdtemp overwrites the six X characters in place, so the string must be writable and
    // afterwards holds the real name.
    std::string pattern = (std::filesystem::temp_directory_path() / "gemvalo-server-XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary directory");
    m_path = pattern;
}

TempDir::~TempDir()
{
    // With an error code remove_all reports failure instead of throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string fileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

ServerConfig testConfig()
{
    ServerConfig config;
    config.http.listenAddress = "127.0.0.1";
    config.http.port = 0;
    return config;
}

ServerConfig testConfig(Transport transport)
{
    ServerConfig config = testConfig();
    if (transport == Transport::Tls) {
        // Both statics are initialised on the first TLS call only, and the directory stays until
        // the program exits, so later configurations share the same pair of files.
        static const TempDir dir;
        static const bool written = [] {
            writeSelfSigned(dir.path() / "cert.pem", dir.path() / "key.pem", "gemvalo-test");
            return true;
        }();
        (void)written;
        config.http.tlsCertificateFile = (dir.path() / "cert.pem").string();
        config.http.tlsKeyFile = (dir.path() / "key.pem").string();
    }
    return config;
}

std::string transportName(Transport transport)
{
    return transport == Transport::Tls ? "Tls" : "Plain";
}

RunningServer::RunningServer(ServerConfig config)
{
    if (config.databasePath.empty())
        config.databasePath = (m_dir.path() / "gemvalo-server.db").string();
    m_databasePath = config.databasePath;
    m_server = std::make_unique<ReferenceServer>(std::move(config));
    m_thread = std::thread([this] { m_server->run(); });
}

RunningServer::~RunningServer()
{
    m_server->stop();
    m_thread.join();
}

std::string RunningServer::serviceUrl() const
{
    return siteUrl() + std::string(kEndpointPath) + "?WSDL";
}

} // namespace gemvalo::server::test
