/*
 * Builds the HTTP server, the live database service and the routes into one object and passes the
 * public calls on to them. The members depend on each other in order: the bound port goes into the
 * site address, and both the live service and the routes are given that address. run() hands the
 * routes to the HTTP server as its handler, and stop() goes to the HTTP server alone.
 */
#include "server/soap/ReferenceServer.h"

#include "server/http/HttpServer.h"
#include "server/http/RequestTarget.h"
#include "server/soap/LiveService.h"
#include "server/soap/Routes.h"

#include <libxml/parser.h>

#include <functional>
#include <memory>
#include <thread>
#include <utility>

namespace gemvalo::server {

struct ReferenceServer::Impl {
    explicit Impl(const ServerConfig& config)
        : http(config.http),
          siteUrl((http.servesTls() ? "https://" : "http://") + urlHost(config.http.listenAddress) +
                  ":" + std::to_string(http.port())),
          live(config.databasePath, siteUrl, config.databaseCheckInterval,
               [&config](std::function<void()> body) {
                   return startThread(config.http.startThread, std::move(body));
               }),
          routes({.serviceNamespace = config.serviceNamespace,
                  .staticReply = config.staticReply,
                  .logCalls = config.logCalls},
                 siteUrl, live)
    {}

    HttpServer http; // first: every link the routes answer holds the port it bound
    std::string siteUrl;
    LiveService live;
    Routes routes;
};

ReferenceServer::ReferenceServer(ServerConfig config)
{
    // libxml2's global state has to be set up before several threads parse, so this precedes Impl,
    // whose construction may already start threads.
    xmlInitParser();
    m_impl = std::make_unique<Impl>(config);
}

ReferenceServer::~ReferenceServer()
{
    stop();
}

int ReferenceServer::port() const
{
    return m_impl->http.port();
}

const std::string& ReferenceServer::siteUrl() const
{
    return m_impl->siteUrl;
}

void ReferenceServer::run()
{
    m_impl->http.run(m_impl->routes);
}

void ReferenceServer::stop()
{
    m_impl->http.stop();
}

void ReferenceServer::reloadTls()
{
    m_impl->http.reloadTls();
}

void ReferenceServer::checkDatabaseNow()
{
    m_impl->live.checkNow();
}

} // namespace gemvalo::server
