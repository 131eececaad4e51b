#pragma once

// What the server answers, apart from how it talks HTTP: the SOAP endpoint, its WSDL and service
// page, the maker's pages, the static reply, and the error replies. The HTTP core hands every
// complete request to route() and every request it could not read to errorReply(). Internal to
// the server.

#include "HttpTypes.h"
#include "ReferenceServer.h"

#include <memory>
#include <string>
#include <string_view>

namespace gemvalo::server {

class LiveService;
class SoapEndpoint;

class Routes {
public:
    // siteUrl: the address the links and the WSDL name; live: the prices and texts served.
    Routes(const ServerConfig& config, const std::string& siteUrl, const LiveService& live);
    ~Routes();

    // The reply to one complete request. Never throws.
    Response route(const Request& request) const;
    // A reply for a request that could not be read; target is empty when not known.
    Response errorReply(http::status status, std::string_view target, std::string_view reason,
                        unsigned version) const;

private:
    Response answer(const Request& request) const;

    const bool m_staticReplyServed;
    std::string m_endpointUrl;
    const LiveService& m_live;
    std::unique_ptr<SoapEndpoint> m_endpoint;
    std::string m_wsdl;
    std::string m_staticReply;
};

} // namespace gemvalo::server
