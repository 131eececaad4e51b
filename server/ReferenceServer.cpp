#include "ReferenceServer.h"

#include "LiveService.h"
#include "Pages.h"
#include "SoapEndpoint.h"
#include "Wsdl.h"

#include <httplib.h>
#include <libxml/parser.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <stdexcept>
#include <thread>

namespace gemvalo::server {
namespace {

constexpr const char* kXmlType = "text/xml; charset=utf-8";
constexpr const char* kHtmlType = "text/html; charset=utf-8";

class HttpServer : public httplib::Server {
public:
    // The library listens with a backlog of 5, too short for a burst of clients connecting
    // at once; listening again on the bound socket only widens the queue.
    void widenBacklog() { ::listen(svr_sock_, SOMAXCONN); }

    // A server that was bound but never run still holds its socket.
    ~HttpServer() override
    {
        const socket_t socket = svr_sock_.exchange(INVALID_SOCKET);
        if (socket != INVALID_SOCKET)
            ::close(socket);
    }
};

std::string routePattern(std::string_view path)
{
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(std::string(path), special, R"(\$&)");
}

// The host part of the links: the listening address, or loopback for a wildcard address.
std::string urlHost(const std::string& address)
{
    if (address == "0.0.0.0" || address.empty())
        return "127.0.0.1";
    if (address == "::")
        return "[::1]";
    if (address.find(':') != std::string::npos)
        return "[" + address + "]";
    return address;
}

void setSocketOptions(socket_t socket)
{
    // No SO_REUSEPORT: a second server on the same port must fail, not share the port.
    const int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // Linux hands TCP_NODELAY on to every accepted connection. Without it, Nagle's
    // algorithm and the client's delayed ACK add tens of milliseconds to each answer.
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

bool wantsWsdl(const httplib::Request& request)
{
    return request.has_param("WSDL") || request.has_param("wsdl") || request.has_param("Wsdl");
}

} // namespace

struct ReferenceServer::Impl {
    HttpServer http;
    std::unique_ptr<LiveService> live;
    std::unique_ptr<SoapEndpoint> endpoint;
    std::string wsdl;
    std::string staticReply;
};

ReferenceServer::ReferenceServer(ServerConfig config)
    : m_config(std::move(config)), m_impl(std::make_unique<Impl>())
{
    xmlInitParser();
    HttpServer& http = m_impl->http;
    http.set_socket_options(setSocketOptions);
    http.set_tcp_nodelay(true);
    http.set_read_timeout(m_config.readTimeout);
    http.set_write_timeout(m_config.writeTimeout);
    http.set_keep_alive_timeout(m_config.keepAliveTimeout.count());
    http.set_keep_alive_max_count(1000);
    http.set_payload_max_length(m_config.maxRequestBytes);
    const std::size_t threads = m_config.workerThreads;
    http.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };

    if (m_config.port == 0) {
        m_port = http.bind_to_any_port(m_config.listenAddress);
    } else if (http.bind_to_port(m_config.listenAddress, m_config.port)) {
        m_port = m_config.port;
    } else {
        m_port = -1;
    }
    if (m_port <= 0)
        throw std::runtime_error("cannot listen on " + m_config.listenAddress + " port " +
                                 std::to_string(m_config.port) +
                                 " (address not available or port in use)");
    http.widenBacklog();
    m_siteUrl = "http://" + urlHost(m_config.listenAddress) + ":" + std::to_string(m_port);
    const std::string endpointUrl = m_siteUrl + std::string(kEndpointPath);

    m_impl->live = std::make_unique<LiveService>(m_config.databasePath, m_siteUrl,
                                                 m_config.databaseCheckInterval);
    m_impl->endpoint = std::make_unique<SoapEndpoint>(m_config.serviceNamespace);
    m_impl->wsdl = buildWsdl(m_config.serviceNamespace, endpointUrl);

    Impl& impl = *m_impl;
    http.Post(routePattern(kEndpointPath),
              [&impl](const httplib::Request& request, httplib::Response& response) {
                  const auto service = impl.live->current();
                  SoapReply reply = impl.endpoint->handle(request.body, *service);
                  response.status = reply.status;
                  response.set_content(std::move(reply.body), kXmlType);
              });
    http.Get(routePattern(kEndpointPath),
             [&impl, endpointUrl](const httplib::Request& request, httplib::Response& response) {
                 if (wantsWsdl(request)) {
                     response.set_content(impl.wsdl, kXmlType);
                     return;
                 }
                 response.set_content(servicePage(*impl.live->current(), endpointUrl,
                                                  impl.endpoint->serviceNamespace()),
                                      kHtmlType);
             });
    if (m_config.staticReply) {
        const Operation& op = *findOperation("getQuenlorDiamondPrice");
        const std::optional<std::string> stone[] = {"G", "VS1", "EX", "1"};
        impl.staticReply = impl.endpoint->response(op, impl.live->current()->answer(op, stone));
        http.Post(routePattern(kStaticReplyPath),
                  [&impl](const httplib::Request&, httplib::Response& response) {
                      response.set_content(impl.staticReply, kXmlType);
                  });
    }
    http.Get(".*", [&impl](const httplib::Request& request, httplib::Response& response) {
        const auto service = impl.live->current();
        if (std::optional<std::string> page = renderPage(request.path, *service)) {
            response.set_content(std::move(*page), kHtmlType);
        } else {
            response.status = 404;
            response.set_content(notFoundPage(*service), kHtmlType);
        }
    });

    // Statuses the library sets by itself (413 for a body over the cap, 400, 404 for an
    // unknown method or path) still get a body the caller can read.
    http.set_error_handler([&impl](const httplib::Request& request, httplib::Response& response) {
        if (!response.body.empty())
            return;
        if (request.path == kEndpointPath) {
            const std::string reason = response.status == 413
                                           ? "Request body is larger than the service accepts"
                                           : "HTTP status " + std::to_string(response.status);
            response.set_content(SoapEndpoint::fault("Client", reason), kXmlType);
        } else {
            response.set_content(notFoundPage(*impl.live->current()), kHtmlType);
        }
    });
    http.set_exception_handler([](const httplib::Request& request, httplib::Response& response,
                                  std::exception_ptr error) {
        std::string reason = "Internal server error";
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            reason += ": ";
            reason += e.what();
        } catch (...) {
        }
        response.status = 500;
        if (request.path == kEndpointPath)
            response.set_content(SoapEndpoint::fault("Server", reason), kXmlType);
        else
            response.set_content("<!DOCTYPE html><html lang=\"zh-CN\"><meta charset=\"utf-8\">"
                                 "<title>服务器内部错误</title><p>服务器内部错误，请稍后重试。</p>",
                                 kHtmlType);
    });
}

ReferenceServer::~ReferenceServer()
{
    stop();
}

void ReferenceServer::run()
{
    m_running = true;
    if (!m_stopRequested)
        m_impl->http.listen_after_bind();
    m_finished = true;
}

void ReferenceServer::stop()
{
    m_stopRequested = true;
    // The library ignores stop() until its accept loop has begun; wait for that moment
    // unless run() saw the request first and returned.
    if (m_running) {
        while (!m_impl->http.is_running() && !m_finished)
            std::this_thread::yield();
        m_impl->http.stop();
    }
}

} // namespace gemvalo::server
