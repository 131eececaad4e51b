#include "ScriptedServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace gemvalo::test {
namespace {

bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::vector<std::pair<std::string, std::string>> parseHeaders(std::string_view head)
{
    std::vector<std::pair<std::string, std::string>> headers;
    std::size_t pos = head.find("\r\n");
    while (pos != std::string_view::npos) {
        pos += 2;
        std::size_t end = head.find("\r\n", pos);
        if (end == std::string_view::npos || end == pos)
            break;
        std::string_view line = head.substr(pos, end - pos);
        std::size_t colon = line.find(':');
        std::string_view value = colon == line.npos ? "" : line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ')
            value.remove_prefix(1);
        headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
        pos = end;
    }
    return headers;
}

void sendAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return; // the client went away; nothing to tell anyone
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

} // namespace

std::string RecordedRequest::requestLine() const
{
    return head.substr(0, head.find("\r\n"));
}

std::vector<std::string> RecordedRequest::headerNames() const
{
    std::vector<std::string> names;
    for (auto& [name, value] : parseHeaders(head))
        names.push_back(name);
    return names;
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const
{
    for (auto& [n, value] : parseHeaders(head))
        if (equalsIgnoreCase(n, name))
            return value;
    return std::nullopt;
}

std::string httpResponse(int status, std::string_view reason, std::string_view contentType,
                         std::string_view body, std::string_view extraHeaders)
{
    std::string out = "HTTP/1.1 " + std::to_string(status);
    if (!reason.empty())
        out += " " + std::string(reason);
    out += "\r\n";
    if (!contentType.empty())
        out += "Content-Type: " + std::string(contentType) + "\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    out += extraHeaders;
    out += "\r\n";
    out += body;
    return out;
}

ScriptedServer::ScriptedServer()
{
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd < 0)
        throw std::runtime_error("eventfd failed");
    openListener();
    m_thread = std::thread([this] { run(); });
}

ScriptedServer::~ScriptedServer()
{
    command(3);
    m_thread.join();
    closeAll();
    ::close(m_wakeFd);
}

std::string ScriptedServer::url(std::string_view target) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(target);
}

void ScriptedServer::script(Action action)
{
    std::lock_guard lock(m_mutex);
    m_script.push_back(std::move(action));
}

void ScriptedServer::setHandler(Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

void ScriptedServer::setRecording(bool on)
{
    std::lock_guard lock(m_mutex);
    m_recording = on;
}

std::vector<RecordedRequest> ScriptedServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

int ScriptedServer::connectionsAccepted() const
{
    std::lock_guard lock(m_mutex);
    return m_accepted;
}

void ScriptedServer::stopListening()
{
    command(1);
}

void ScriptedServer::listenAgain()
{
    command(2);
}

// Commands run on the server's own thread, so no socket is closed under its poll().
void ScriptedServer::command(int code)
{
    std::unique_lock lock(m_mutex);
    m_command = code;
    const std::uint64_t one = 1;
    if (::write(m_wakeFd, &one, sizeof one) < 0) {
        // The eventfd counter cannot overflow here; the poll time-out wakes the thread anyway.
    }
    if (code != 3)
        m_commandDone.wait(lock, [this] { return m_command == 0; });
}

void ScriptedServer::openListener()
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket failed");
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(m_port));
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) < 0 || ::listen(fd, 16) < 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) < 0) {
        ::close(fd);
        throw std::runtime_error(std::string("listen failed: ") + std::strerror(errno));
    }
    m_port = ntohs(addr.sin_port);
    m_listenFd = fd;
}

void ScriptedServer::closeAll()
{
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    m_listenFd = -1;
    for (Connection& c : m_connections)
        if (c.fd >= 0)
            ::close(c.fd);
    m_connections.clear();
}

void ScriptedServer::run()
{
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_command == 3)
                return;
            if (m_command == 1)
                closeAll();
            else if (m_command == 2 && m_listenFd < 0)
                openListener();
            if (m_command != 0) {
                m_command = 0;
                m_commandDone.notify_all();
            }
        }

        std::vector<pollfd> fds;
        fds.push_back({m_wakeFd, POLLIN, 0});
        if (m_listenFd >= 0)
            fds.push_back({m_listenFd, POLLIN, 0});
        for (const Connection& c : m_connections)
            fds.push_back({c.fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), 100) <= 0)
            continue;

        if (fds[0].revents) {
            std::uint64_t count;
            (void)!::read(m_wakeFd, &count, sizeof count);
            continue;
        }
        std::size_t first = 1;
        if (m_listenFd >= 0) {
            first = 2;
            if (fds[1].revents & POLLIN) {
                int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    int on = 1;
                    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                    timeval sendLimit{2, 0};
                    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
                    std::lock_guard lock(m_mutex);
                    m_connections.push_back({fd, m_accepted++, {}, false});
                }
            }
        }
        for (std::size_t i = first; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            Connection& c = m_connections[i - first];
            serve(c);
        }
        std::erase_if(m_connections, [](const Connection& c) { return c.fd < 0; });
    }
}

void ScriptedServer::serve(Connection& c)
{
    char buf[16384];
    ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
    if (n <= 0) {
        ::close(c.fd);
        c.fd = -1;
        return;
    }
    if (c.stalled)
        return;
    c.buffer.append(buf, static_cast<std::size_t>(n));

    for (;;) {
        std::size_t headEnd = c.buffer.find("\r\n\r\n");
        if (headEnd == std::string::npos)
            return;
        RecordedRequest request;
        request.connection = c.index;
        request.head = c.buffer.substr(0, headEnd + 4);
        std::size_t length = 0;
        try {
            if (auto value = request.header("Content-Length"))
                length = std::stoul(*value);
        } catch (const std::exception&) {
            ::close(c.fd);
            c.fd = -1;
            return;
        }
        if (c.buffer.size() < headEnd + 4 + length)
            return;
        request.body = c.buffer.substr(headEnd + 4, length);
        c.buffer.erase(0, headEnd + 4 + length);

        Action action = nextAction(request);
        switch (action.kind) {
        case Action::Reply: sendAll(c.fd, action.bytes); break;
        case Action::ReplyThenClose: sendAll(c.fd, action.bytes); [[fallthrough]];
        case Action::Close:
            ::close(c.fd);
            c.fd = -1;
            return;
        case Action::Stall: c.stalled = true; return;
        }
    }
}

Action ScriptedServer::nextAction(const RecordedRequest& request)
{
    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        if (m_recording)
            m_requests.push_back(request);
        if (m_scriptPos < m_script.size())
            return m_script[m_scriptPos++];
        handler = m_handler;
    }
    if (!handler)
        return Action::close();
    try {
        return handler(request);
    } catch (...) {
        // A broken handler must not take the server down with it.
        return Action::close();
    }
}

} // namespace gemvalo::test
