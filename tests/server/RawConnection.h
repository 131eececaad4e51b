#pragma once

// A connected socket to a server on 127.0.0.1, for what an HTTP client hides: requests sent
// in pieces, connections left idle, the server closing.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace gemvalo::server::test {

class RawConnection {
public:
    explicit RawConnection(int port);
    ~RawConnection();
    RawConnection(RawConnection&& other) noexcept;
    RawConnection& operator=(RawConnection&&) = delete;

    bool connected() const { return m_connected; }
    // Never raises SIGPIPE: sending to a connection the server closed just fails.
    void send(std::string_view bytes);

    // One whole SOAP answer, or what came within the limit.
    std::string readAnswer(std::chrono::milliseconds limit);
    // The next count bytes, or fewer if the connection closes or the limit passes first.
    std::string readBytes(std::size_t count, std::chrono::milliseconds limit);
    // Appends what arrives within the limit; true once the server has closed the connection.
    bool closedWithin(std::chrono::milliseconds limit, std::string& received);

    int localPort() const;

private:
    // True once the connection is closed or done(received) holds.
    template <class Done>
    bool readUntil(std::chrono::milliseconds limit, std::string& received, Done done);

    int m_socket;
    bool m_connected = false;
};

} // namespace gemvalo::server::test
