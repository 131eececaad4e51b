#pragma once

// A connected socket to a server on 127.0.0.1, for what an HTTP client hides: requests sent
// in pieces, connections left idle, the server closing. Over TLS too, with a client that
// trusts any certificate.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct ssl_st;
struct ssl_ctx_st;

namespace gemvalo::server::test {

enum class Transport { Plain, Tls };

// The TLS client's highest version (TLS1_1_VERSION, say); 0 for the highest it knows.
struct TlsClientOptions {
    int maxVersion = 0;
};

class RawConnection {
public:
    // Over TLS the handshake is made here, within a few seconds.
    explicit RawConnection(int port, Transport transport = Transport::Plain,
                           TlsClientOptions tls = {});
    ~RawConnection();
    RawConnection(RawConnection&& other) noexcept;
    RawConnection& operator=(RawConnection&&) = delete;

    // The TCP connection was made (whatever became of a TLS handshake).
    bool connected() const { return m_connected; }
    // Over TLS: the handshake succeeded. A connection whose handshake failed reads as closed.
    bool shookHands() const { return m_ssl != nullptr; }
    // Over TLS: the server closed with TLS's own close_notify, not just by closing the socket.
    bool closeNotified() const { return m_closeNotified; }
    // The common name of the server's certificate, over TLS.
    std::string peerCommonName() const;

    // Never raises SIGPIPE: sending to a connection the server closed just fails.
    void send(std::string_view bytes);
    // The pieces in one TCP segment; over TLS each in a record of its own.
    void sendTogether(const std::vector<std::string>& pieces);

    // Whole SOAP answers (one unless asked for more), or what came within the limit.
    std::string readAnswer(std::chrono::milliseconds limit, std::size_t answers = 1);
    // The next count bytes, or fewer if the connection closes or the limit passes first.
    std::string readBytes(std::size_t count, std::chrono::milliseconds limit);
    // Appends what arrives within the limit; true once the server has closed the connection.
    bool closedWithin(std::chrono::milliseconds limit, std::string& received);

    int localPort() const;

private:
    // Up to size bytes into buffer within waitMs: their count, 0 once closed, -1 for none yet.
    long receive(char* buffer, std::size_t size, int waitMs);
    void sendBytes(std::string_view bytes);
    // True once the connection is closed or done(received) holds.
    template <class Done>
    bool readUntil(std::chrono::milliseconds limit, std::string& received, Done done);

    int m_socket;
    bool m_connected = false;
    bool m_closed = false;
    bool m_closeNotified = false;
    ssl_ctx_st* m_context = nullptr;
    ssl_st* m_ssl = nullptr;
};

} // namespace gemvalo::server::test
