/*
 * Passes the server's public calls on to one HttpService kept behind a pointer, and stops that
 * service before it is destroyed.
 */
#include "ReferenceServer.h"

#include "HttpService.h"
#include "LiveService.h"

#include <libxml/parser.h>

#include <memory>
#include <utility>

namespace gemvalo::server {

struct ReferenceServer::Impl {
    explicit Impl(ServerConfig config) : service(std::move(config)) {}
    HttpService service;
};

ReferenceServer::ReferenceServer(ServerConfig config)
{
    // libxml2 wants its global state set up before several threads use it, so this precedes
    // building the service.
    xmlInitParser();
    m_impl = std::make_unique<Impl>(std::move(config));
}

ReferenceServer::~ReferenceServer()
{
    stop();
}

int ReferenceServer::port() const
{
    return m_impl->service.port();
}

const std::string& ReferenceServer::siteUrl() const
{
    return m_impl->service.siteUrl();
}

void ReferenceServer::run()
{
    m_impl->service.run();
}

void ReferenceServer::stop()
{
    m_impl->service.stop();
}

void ReferenceServer::checkDatabaseNow()
{
    m_impl->service.live().checkNow();
}

} // namespace gemvalo::server
