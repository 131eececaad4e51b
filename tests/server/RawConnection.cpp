/*
 * Talks to a loopback server over one TCP socket, either in raw bytes or through OpenSSL on that
 * same socket. The constructor connects and, for TLS, completes the handshake; from then on a
 * non-null m_ssl selects the TLS branch when sending and receiving. Reads go through receive(),
 * whose three-way result (bytes, closed, nothing yet) lets readUntil() and readBytes() loop up to
 * a deadline. Writes go through sendBytes(), which needs no report of failure because the next
 * read shows the closed connection.
 */
#include "tests/server/RawConnection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <utility>

namespace gemvalo::server::test {
namespace {

constexpr int kHandshakeLimitMs = 5000;

// Poll also wakes for a hang-up or socket error without being asked, so true means only that the
// next call will not wait. A timeout and a failed poll both give false.
bool waitFor(int socket, short events, int waitMs)
{
    pollfd fd{socket, events, 0};
    return ::poll(&fd, 1, waitMs) > 0;
}

} // namespace

RawConnection::RawConnection(int port, Transport transport, TlsClientOptions tls)
    : m_socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_connected = m_socket >= 0 &&
                  ::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (!m_connected || transport == Transport::Plain)
        return;

    // OpenSSL writes to the socket itself: a server that closed must not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    m_context = SSL_CTX_new(TLS_client_method());
    if (tls.maxVersion != 0) {
        SSL_CTX_set_max_proto_version(m_context, tls.maxVersion);
        // The client's own rules would refuse the old versions before the server could.
        SSL_CTX_set_min_proto_version(m_context, 0);
        // OpenSSL 3 rules out TLS 1.0 and 1.1 at its default security level, so lowering the
        // minimum version alone would not let them be offered.
        SSL_CTX_set_cipher_list(m_context, "DEFAULT:@SECLEVEL=0");
    }
    SSL* ssl = SSL_new(m_context);
    SSL_set_fd(ssl, m_socket);
    // Without this SSL_connect, SSL_read and SSL_write could block past the callers' limits; now
    // they return WANT_READ or WANT_WRITE and the code polls instead. Plain connections stay
    // blocking.
    int nonBlocking = 1;
    ::ioctl(m_socket, FIONBIO, &nonBlocking);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kHandshakeLimitMs);
    for (;;) {
        const int result = SSL_connect(ssl);
        if (result == 1) {
            // Stored only after success, so a null m_ssl after a TLS constructor means the
            // handshake failed.
            m_ssl = ssl;
            return;
        }
        const int error = SSL_get_error(ssl, result);
        if ((error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) ||
            std::chrono::steady_clock::now() > deadline)
            break;
        waitFor(m_socket, error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, 50);
    }
    // OpenSSL's error queue belongs to the thread, and a leftover entry would mislead the next
    // SSL_get_error, even for another connection.
    ERR_clear_error();
    SSL_free(ssl);
    // With m_ssl null, later calls would take the plain branch; this flag stops them from
    // exchanging raw bytes on a failed TLS connection.
    m_closed = true;
}

RawConnection::~RawConnection()
{
    if (m_ssl != nullptr)
        SSL_free(m_ssl);
    if (m_context != nullptr)
        SSL_CTX_free(m_context);
    // SSL_set_fd does not hand over ownership of the descriptor, so freeing the SSL object leaves
    // the socket open.
    if (m_socket >= 0)
        ::close(m_socket);
}

// Leaves -1 and null pointers behind, the values the destructor skips, so the handles are released
// once.
RawConnection::RawConnection(RawConnection&& other) noexcept
    : m_socket(std::exchange(other.m_socket, -1)), m_connected(other.m_connected),
      m_closed(other.m_closed), m_context(std::exchange(other.m_context, nullptr)),
      m_ssl(std::exchange(other.m_ssl, nullptr))
{}

std::string RawConnection::peerCommonName() const
{
    if (m_ssl == nullptr)
        return {};
    // The get1 form adds a reference, which X509_free below must give back.
    X509* certificate = SSL_get1_peer_certificate(m_ssl);
    if (certificate == nullptr)
        return {};
    // Zero-filled, so a certificate without a common name yields an empty string.
    char name[256] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, name,
                              sizeof name);
    X509_free(certificate);
    return name;
}

void RawConnection::send(std::string_view bytes)
{
    sendBytes(bytes);
}

void RawConnection::sendTogether(const std::vector<std::string>& pieces)
{
    // While corked, the kernel holds back partial segments, so TLS records from separate SSL_write
    // calls can leave together. Clearing the option below releases what is held.
    int cork = 1;
    ::setsockopt(m_socket, IPPROTO_TCP, TCP_CORK, &cork, sizeof cork);
    if (m_ssl != nullptr) {
        for (const std::string& piece : pieces)
            sendBytes(piece);
    } else {
        std::string all;
        for (const std::string& piece : pieces)
            all += piece;
        sendBytes(all);
    }
    cork = 0;
    ::setsockopt(m_socket, IPPROTO_TCP, TCP_CORK, &cork, sizeof cork);
}

void RawConnection::sendBytes(std::string_view bytes)
{
    if (m_ssl == nullptr) {
        // MSG_NOSIGNAL is needed here because the constructor ignores SIGPIPE for TLS connections
        // only.
        if (!m_closed)
            ::send(m_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        return;
    }
    while (!bytes.empty()) {
        const int n = SSL_write(m_ssl, bytes.data(), static_cast<int>(bytes.size()));
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        const int error = SSL_get_error(m_ssl, n);
        if (error != SSL_ERROR_WANT_WRITE && error != SSL_ERROR_WANT_READ) {
            ERR_clear_error();
            return;
        }
        // The view has not moved, so the retry passes the same data and length, as OpenSSL
        // requires after an unfinished write. Even a write may have to wait for input.
        waitFor(m_socket, error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, 50);
    }
}

long RawConnection::receive(char* buffer, std::size_t size, int waitMs)
{
    if (m_closed)
        return 0;
    if (m_ssl == nullptr) {
        if (!waitFor(m_socket, POLLIN, waitMs))
            return -1;
        const ssize_t n = ::recv(m_socket, buffer, size, 0);
        // End of stream and a receive error, such as a reset, both count as closed.
        return n > 0 ? n : 0;
    }
    // Bytes already decrypted sit inside OpenSSL where poll cannot see them; polling first could
    // wait out the limit with data at hand.
    if (SSL_pending(m_ssl) == 0 && !waitFor(m_socket, POLLIN, waitMs))
        return -1;
    const int n = SSL_read(m_ssl, buffer, static_cast<int>(size));
    if (n > 0)
        return n;
    // Data on the socket need not hold application bytes: part of a record or a TLS 1.3 session
    // ticket ends up here as nothing yet.
    const int error = SSL_get_error(m_ssl, n);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
        return -1;
    if (error == SSL_ERROR_ZERO_RETURN) {
        m_closeNotified = true;
        SSL_shutdown(m_ssl); // the close_notify answered, as clients do
    }
    ERR_clear_error();
    m_closed = true;
    return 0;
}

std::string RawConnection::readAnswer(std::chrono::milliseconds limit, std::size_t answers)
{
    constexpr std::string_view kEnd = "</soap:Envelope>";
    std::string received;
    // The whole text is searched again after each chunk, so an end tag split between two chunks is
    // still counted.
    readUntil(limit, received, [answers, kEnd](const std::string& r) {
        std::size_t found = 0;
        for (auto at = r.find(kEnd); at != std::string::npos; at = r.find(kEnd, at + kEnd.size()))
            ++found;
        return found >= answers;
    });
    return received;
}

std::string RawConnection::readBytes(std::size_t count, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string received;
    while (received.size() < count) {
        // Less than one millisecond left truncates to 0 and ends the loop.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        // No further than asked: what follows belongs to the next read.
        char buffer[4096];
        // For count 5000 with 4096 bytes received, this asks for 904.
        const long n = receive(buffer, std::min(sizeof buffer, count - received.size()),
                               static_cast<int>(left.count()));
        if (n == 0)
            break;
        if (n > 0)
            received.append(buffer, static_cast<std::size_t>(n));
    }
    return received;
}

bool RawConnection::closedWithin(std::chrono::milliseconds limit, std::string& received)
{
    // The condition never holds, so true can come only from the closed connection.
    return readUntil(limit, received, [](const std::string&) { return false; });
}

int RawConnection::localPort() const
{
    // The client's own end of the connection; the zeroed address makes the result 0 if the lookup
    // fails.
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

template <class Done>
bool RawConnection::readUntil(std::chrono::milliseconds limit, std::string& received, Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Tries at least once even with a zero limit. The continue below jumps to the deadline check,
    // so an idle connection still ends the loop.
    do {
        char buffer[4096];
        const long n = receive(buffer, sizeof buffer, 20);
        if (n == 0)
            return true;
        if (n < 0)
            continue;
        received.append(buffer, static_cast<std::size_t>(n));
        if (done(received))
            return true;
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

} // namespace gemvalo::server::test
