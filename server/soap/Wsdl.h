#pragma once

// The WSDL 1.1 description of the service, written from the operation table: document/literal
// wrapped, SOAP 1.1 binding, soapAction = namespace + operation name.

#include <string>
#include <string_view>

namespace gemvalo::server {

inline constexpr std::string_view kServiceName = "GemvaloService";
inline constexpr std::string_view kPortTypeName = "GemvaloServiceSoap";

// location: the endpoint's absolute address, as a client should post to it.
std::string buildWsdl(std::string_view serviceNamespace, std::string_view location);

} // namespace gemvalo::server
