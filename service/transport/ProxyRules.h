#pragma once

// The pieces of the system's proxy settings that the system leaves to the program: the manual
// proxy string ("host:port", or one proxy per scheme as in "http=a:1;https=b:2"), the list of
// hosts that bypass it ("<local>;*.corp.example;10.*") and the proxy list a setup script
// answers ("a:1; b:2", "DIRECT"). Plain text in, libcurl's proxy address out. An http proxy
// named there without a port is on port 80, as Windows and browsers take it; libcurl would
// take 1080.
//
// And the one reader of a proxy address, whatever it came from: libcurl's own URL parser, so
// that what is shown, what keys the credentials and where libcurl connects agree.

#include <optional>
#include <string>
#include <string_view>

namespace gemvalo {

// The proxy that the manual proxy string names for a scheme ("http" or "https"), as libcurl
// takes it ("http://a:1", "socks4://s:1080"); empty when it names none for that scheme.
std::string manualProxyFor(std::string_view proxyString, std::string_view scheme);

// Whether the address (its scheme, host and port) is on the bypass list: entries separated by
// ";", "," or white space, "*" matching any run of characters, ASCII letter case ignored;
// "<local>" matches a host name without a dot; an entry with a scheme ("http://host") holds
// for that scheme only.
bool bypassesProxy(std::string_view scheme, std::string_view host, int port,
                   std::string_view bypassList);

// The first proxy of a proxy list as a setup script or the system answers it, for the scheme
// of the call; empty for "DIRECT" or an empty list. Only the first is used: trying the next
// would send the call twice.
std::string firstProxyOf(std::string_view proxyList, std::string_view scheme);

// Where libcurl connects for a proxy address.
struct ProxyAddress {
    std::string scheme; // in lower case: "http", "https", "socks4", ...
    std::string host;   // an IPv6 address in its brackets
    int port = 0;       // as named, or libcurl's default: 443 for https, 1080 for the others

    // "scheme://host:port", never with credentials.
    std::string display() const;
};

// The address as libcurl reads a proxy ("proxy:3128" is http); nothing where libcurl could not
// read it either ("http://ana:pa/ss@proxy:3128" has a slash in its password).
std::optional<ProxyAddress> readProxyAddress(std::string_view proxy);

// For messages: display() of the address, or kUnreadableProxy, never a part of credentials.
inline constexpr std::string_view kUnreadableProxy = "an unreadable proxy address";
std::string proxyForDisplay(std::string_view proxy);

// The text with the proxy address, and whatever it holds before its host's "@", put out of
// sight: libcurl quotes an address it cannot read as it was given.
std::string withoutProxyCredentials(std::string text, std::string_view proxy);

} // namespace gemvalo
