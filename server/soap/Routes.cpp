/*
 * Turns a request into a complete HTTP response, chosen by decoded path and method. respond()
 * wraps answer(): it strips the body for HEAD and turns an exception into a 500 reply. Errors take
 * the form the client can read, a SOAP Fault on the endpoint's path and an HTML page elsewhere.
 * The WSDL and the static reply are built once in the constructor, while prices and pages come
 * from the live service's current data at each request.
 */
#include "server/soap/Routes.h"

#include "server/http/RequestTarget.h"
#include "server/soap/LiveService.h"
#include "server/soap/Pages.h"
#include "server/soap/ServicePaths.h"
#include "server/soap/SoapEndpoint.h"
#include "server/soap/Wsdl.h"

#include <algorithm>
#include <iostream>
#include <mutex>
#include <optional>

namespace gemvalo::server {
namespace {

constexpr std::string_view kXmlType = "text/xml; charset=utf-8";
constexpr std::string_view kHtmlType = "text/html; charset=utf-8";

Response reply(http::status status, std::string_view type, std::string body, unsigned version)
{
    Response response{status, version};
    response.set(http::field::content_type, type);
    response.body() = std::move(body);
    // Sets Content-Length from the body, so it has to follow the assignment above.
    response.prepare_payload();
    return response;
}

// A request's target as the routes read it.
struct Target {
    std::string path; // decoded
    // Still encoded, and a view into the request's own target, so it must not outlive the request.
    std::string_view query;
    bool endpoint; // the SOAP endpoint's own path, where errors are SOAP Faults
};

Target readTarget(std::string_view target)
{
    // Without a '?', find() gives npos and min() makes it the length. "/a?wsdl" splits at 2 into
    // "/a" and "wsdl"; "/a" also gives 2, and the second min() keeps the query's start at 2
    // instead of 3, where substr() would throw.
    const std::size_t queryStart = std::min(target.find('?'), target.size());
    std::string path = decodedPath(target.substr(0, queryStart));
    // Has to be compared before the path is moved into the result.
    const bool endpoint = path == kEndpointPath;
    return {std::move(path), target.substr(std::min(queryStart + 1, target.size())), endpoint};
}

// The error pages a browser sees; 404 has a page of its own, with the maker's links.
std::string errorPage(http::status status)
{
    if (status == http::status::internal_server_error)
        return "<!DOCTYPE html><html lang=\"zh-CN\"><meta charset=\"utf-8\">"
               "<title>服务器内部错误</title><p>服务器内部错误，请稍后重试。</p>";
    return "<!DOCTYPE html><html lang=\"zh-CN\"><meta charset=\"utf-8\">"
           "<title>请求无法处理</title><p>请求无法处理（HTTP " +
           std::to_string(static_cast<unsigned>(status)) + "）。</p>";
}

// Whole lines, though the serving threads answer at once.
void logCall(const SoapReply& soap)
{
    static std::mutex output;
    // Built before the lock is taken, so threads wait for each other only while writing. "-"
    // stands for a request that failed before its operation was known.
    const std::string line =
        "call " + (soap.operation.empty() ? std::string("-") : std::string(soap.operation)) + ' ' +
        std::to_string(soap.status) + '\n';
    const std::lock_guard lock(output);
    std::cout << line << std::flush;
}

} // namespace

Routes::Routes(const RouteOptions& options, const std::string& siteUrl, const LiveService& live)
    : m_staticReplyServed(options.staticReply), m_logCalls(options.logCalls),
      m_endpointUrl(siteUrl + std::string(kEndpointPath)), m_live(live),
      m_endpoint(std::make_unique<SoapEndpoint>(options.serviceNamespace)),
      m_wsdl(buildWsdl(options.serviceNamespace, m_endpointUrl))
{
    if (m_staticReplyServed) {
        const Operation& op = *findOperation("getQuenlorDiamondPrice");
        // Read by position: colour, clarity, cut, weight. The reply is priced here once, so later
        // database changes do not reach it.
        const std::optional<std::string> stone[] = {"G", "VS1", "EX", "1"};
        m_staticReply = m_endpoint->response(op, m_live.current()->answer(op, stone));
    }
}

Routes::~Routes() = default;

Response Routes::respond(const Request& request) const
{
    try {
        Response response = answer(request);
        if (request.method() == http::verb::head) {
            // The length is taken before the body is cleared, so HEAD announces the size GET would
            // send.
            response.content_length(response.body().size());
            response.body().clear();
        }
        return response;
    } catch (const std::exception& error) {
        // The exception's text goes into the SOAP fault only; the HTML page stays generic.
        const std::string reason = std::string("Internal server error: ") + error.what();
        if (readTarget(request.target()).endpoint)
            return reply(http::status::internal_server_error, kXmlType,
                         SoapEndpoint::fault("Server", reason), request.version());
        return reply(http::status::internal_server_error, kHtmlType,
                     errorPage(http::status::internal_server_error), request.version());
    }
}

Response Routes::answer(const Request& request) const
{
    const Target target = readTarget(request.target());
    const http::verb method = request.method();
    const bool get = method == http::verb::get || method == http::verb::head;
    const unsigned version = request.version();

    if (target.endpoint && method == http::verb::post) {
        // A failed call does not throw here: handle() returns its fault with status 500, which is
        // passed on as it is.
        SoapReply soap = m_endpoint->handle(request.body(), m_live.currentOnThisThread());
        if (m_logCalls)
            logCall(soap);
        return reply(static_cast<http::status>(soap.status), kXmlType, std::move(soap.body),
                     version);
    }
    if (target.endpoint && get) {
        if (wantsWsdl(target.query))
            return reply(http::status::ok, kXmlType, m_wsdl, version);
        return reply(http::status::ok, kHtmlType,
                     servicePage(*m_live.current(), m_endpointUrl, m_endpoint->serviceNamespace()),
                     version);
    }
    if (m_staticReplyServed && target.path == kStaticReplyPath && method == http::verb::post)
        return reply(http::status::ok, kXmlType, m_staticReply, version);
    if (get) {
        const auto service = m_live.current();
        if (std::optional<std::string> page = renderPage(target.path, *service))
            return reply(http::status::ok, kHtmlType, std::move(*page), version);
    }
    // Reached by unknown paths and also by methods no branch takes: PUT on the endpoint, for
    // instance, gets a 404 carrying a SOAP fault.
    return errorReply(http::status::not_found, request.target(), "HTTP status 404", version);
}

Response Routes::errorReply(http::status status, std::string_view target, std::string_view reason,
                            unsigned version) const
{
    // Takes the raw target and splits it again, so a caller needs no parsed request to get the
    // right kind of error.
    if (readTarget(target).endpoint)
        return reply(status, kXmlType, SoapEndpoint::fault("Client", reason), version);
    if (status == http::status::not_found)
        return reply(status, kHtmlType, notFoundPage(*m_live.current()), version);
    return reply(status, kHtmlType, errorPage(status), version);
}

} // namespace gemvalo::server
