#pragma once

// The SOAP 1.1 side of the service: reads a document/literal request, answers it from a
// PriceService, and writes the response or a Fault. No I/O; ReferenceServer carries the bytes.

#include "service/contract/Operations.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace gemvalo::server {

class PriceService;

struct SoapReply {
    int status; // 200, or 500 for a Fault
    std::string body;
    std::string_view operation = {}; // the operation called, empty when the request named none
};

class SoapEndpoint {
public:
    explicit SoapEndpoint(std::string serviceNamespace);

    // Never throws for anything the request holds: every fault of the request or of the
    // service becomes a Fault reply.
    SoapReply handle(const std::string& request, const PriceService& service) const;

    // <opResponse xmlns=NS><opResult>value</opResult></opResponse> in an envelope; a list
    // holds one <string> element per item.
    std::string response(const Operation& operation, const Value& result) const;

    // faultCode is qualified with the envelope's prefix: "Client", "Server", "VersionMismatch",
    // "MustUnderstand". A faultString too long for a Fault of kFaultLimit bytes is cut short.
    static std::string fault(std::string_view faultCode, std::string_view faultString);
    static constexpr std::size_t kFaultLimit = 1024;

    const std::string& serviceNamespace() const { return m_namespace; }

private:
    std::string m_namespace;
};

} // namespace gemvalo::server
