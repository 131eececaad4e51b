#pragma once

// What the server answers, apart from how it talks HTTP: the SOAP endpoint, its WSDL and service
// page, the maker's pages, the static reply, and the error replies. The HTTP core hands every
// complete request to respond() and every request it could not read to errorReply(). Internal
// to the server.

#include "server/http/HttpHandler.h"

#include <memory>
#include <string>
#include <string_view>

namespace gemvalo::server {

class LiveService;
class SoapEndpoint;

// What the routes serve beyond the live service, as the server was configured.
struct RouteOptions {
    std::string serviceNamespace;
    // Serve kStaticReplyPath.
    bool staticReply = false;
    // One line on standard output for every SOAP call answered.
    bool logCalls = false;
};

class Routes final : public HttpHandler {
public:
    // siteUrl: the address the links and the WSDL name; live: the prices and texts served.
    Routes(const RouteOptions& options, const std::string& siteUrl, const LiveService& live);
    ~Routes();

    Response respond(const Request& request) const override;
    Response errorReply(http::status status, std::string_view target, std::string_view reason,
                        unsigned version) const override;

private:
    Response answer(const Request& request) const;

    const bool m_staticReplyServed;
    const bool m_logCalls;
    std::string m_endpointUrl;
    const LiveService& m_live;
    std::unique_ptr<SoapEndpoint> m_endpoint;
    std::string m_wsdl;
    std::string m_staticReply;
};

} // namespace gemvalo::server
