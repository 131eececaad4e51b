#pragma once

// The server's TLS certificate and key: read from PEM files into a context for new connections,
// and read again on request without touching the connections that hold the context they began
// with. Internal to the server.

#include <boost/asio/ssl/context.hpp>

#include <memory>
#include <mutex>
#include <string>

namespace gemvalo::server {

using TlsContext = boost::asio::ssl::context;

// A server context of TLS 1.2 and 1.3 only, with the certificate (and the chain after it) and
// its key. Throws std::runtime_error with one line naming the file and why it cannot be used.
std::shared_ptr<TlsContext> loadTlsContext(const std::string& certificateFile,
                                           const std::string& keyFile);

class TlsCredentials {
public:
    // Loads the pair; throws as loadTlsContext().
    TlsCredentials(std::string certificateFile, std::string keyFile);

    // The context a new connection takes; from any thread.
    std::shared_ptr<TlsContext> current() const;
    // Reads the files again: new connections take the new pair. Throws as loadTlsContext() when
    // the pair does not load, and the one in use stays.
    void reload();

private:
    const std::string m_certificateFile;
    const std::string m_keyFile;
    mutable std::mutex m_mutex;
    std::shared_ptr<TlsContext> m_context;
};

} // namespace gemvalo::server
