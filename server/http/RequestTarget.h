#pragma once

// What the server reads from a request's target and its listening address: plain text work,
// no HTTP types.

#include <string>
#include <string_view>

namespace gemvalo::server {

// The host part of the links: the listening address, or loopback for a wildcard address.
std::string urlHost(const std::string& address);

// The path with its %XX escapes decoded; a malformed escape stays as it is.
std::string decodedPath(std::string_view path);

// Whether the query names the WSDL, as .NET hosts accept it: "?WSDL", "?wsdl", "?Wsdl".
bool wantsWsdl(std::string_view query);

} // namespace gemvalo::server
