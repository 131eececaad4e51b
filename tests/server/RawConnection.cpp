#include "tests/server/RawConnection.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace gemvalo::server::test {

RawConnection::RawConnection(int port) : m_socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_connected = m_socket >= 0 &&
                  ::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

RawConnection::~RawConnection()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

RawConnection::RawConnection(RawConnection&& other) noexcept
    : m_socket(std::exchange(other.m_socket, -1)), m_connected(other.m_connected)
{}

void RawConnection::send(std::string_view bytes)
{
    ::send(m_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

std::string RawConnection::readAnswer(std::chrono::milliseconds limit)
{
    std::string received;
    readUntil(limit, received,
              [](const std::string& r) { return r.find("</soap:Envelope>") != std::string::npos; });
    return received;
}

std::string RawConnection::readBytes(std::size_t count, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string received;
    while (received.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fd{m_socket, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
            break;
        // No further than asked: what follows belongs to the next read.
        char buffer[4096];
        const ssize_t n =
            ::recv(m_socket, buffer, std::min(sizeof buffer, count - received.size()), 0);
        if (n <= 0)
            break;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    return received;
}

bool RawConnection::closedWithin(std::chrono::milliseconds limit, std::string& received)
{
    return readUntil(limit, received, [](const std::string&) { return false; });
}

int RawConnection::localPort() const
{
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

template <class Done>
bool RawConnection::readUntil(std::chrono::milliseconds limit, std::string& received, Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    do {
        pollfd fd{m_socket, POLLIN, 0};
        if (::poll(&fd, 1, 20) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::recv(m_socket, buffer, sizeof buffer, 0);
        if (n <= 0)
            return true;
        received.append(buffer, static_cast<std::size_t>(n));
        if (done(received))
            return true;
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

} // namespace gemvalo::server::test
