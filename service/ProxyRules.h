#pragma once

// The pieces of the system's proxy settings that the system leaves to the program: the manual
// proxy string ("host:port", or one proxy per scheme as in "http=a:1;https=b:2"), the list of
// hosts that bypass it ("<local>;*.corp.example;10.*") and the proxy list a setup script
// answers ("a:1; b:2", "DIRECT"). Plain text in, libcurl's proxy address out.

#include <string>
#include <string_view>

namespace gemvalo {

// The proxy that the manual proxy string names for a scheme ("http" or "https"), as libcurl
// takes it ("http://a:1", "socks4://s:1080"); empty when it names none for that scheme.
std::string manualProxyFor(std::string_view proxyString, std::string_view scheme);

// Whether the host (and its port) is on the bypass list: entries separated by ";", "," or
// white space, "*" matching any run of characters, letter case ignored; "<local>" matches a
// host name without a dot.
bool bypassesProxy(std::string_view host, int port, std::string_view bypassList);

// The first proxy of a proxy list as a setup script or the system answers it, for the scheme
// of the call; empty for "DIRECT" or an empty list. Only the first is used: trying the next
// would send the call twice.
std::string firstProxyOf(std::string_view proxyList, std::string_view scheme);

// "http://user:secret@proxy:3128/" as "http://proxy:3128": for messages, never with credentials.
std::string proxyForDisplay(std::string_view proxy);

} // namespace gemvalo
