#include "ProxyRules.h"

#include "AsciiText.h"

#include <cctype>
#include <vector>

namespace gemvalo {
namespace {

std::vector<std::string_view> split(std::string_view text, std::string_view separators)
{
    std::vector<std::string_view> parts;
    while (!text.empty()) {
        const std::size_t end = text.find_first_of(separators);
        const std::string_view part = trimmedSpace(text.substr(0, end));
        if (!part.empty())
            parts.push_back(part);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return parts;
}

char lower(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// "*" matches any run of characters; everything else itself, letter case ignored.
bool wildcardMatch(std::string_view pattern, std::string_view text)
{
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && lower(pattern[p]) == lower(text[t])) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// "a:1" or "http://a:1" as libcurl's address, with http:// where it names no scheme.
std::string proxyAddress(std::string_view server, std::string_view defaultScheme = "http")
{
    server = trimmedSpace(server);
    if (server.empty())
        return {};
    if (server.find("://") != std::string_view::npos)
        return std::string(server);
    return std::string(defaultScheme) + "://" + std::string(server);
}

} // namespace

std::string manualProxyFor(std::string_view proxyString, std::string_view scheme)
{
    std::string bare, forScheme, socks;
    for (const std::string_view entry : split(proxyString, "; \t")) {
        const std::size_t equals = entry.find('=');
        if (equals == std::string_view::npos) {
            if (bare.empty())
                bare = proxyAddress(entry);
            continue;
        }
        const std::string_view name = trimmedSpace(entry.substr(0, equals));
        const std::string_view server = entry.substr(equals + 1);
        if (equalsIgnoreCase(name, scheme) && forScheme.empty())
            forScheme = proxyAddress(server);
        else if (equalsIgnoreCase(name, "socks") && socks.empty())
            socks = proxyAddress(server, "socks4");
    }
    if (!forScheme.empty())
        return forScheme;
    if (!bare.empty())
        return bare;
    return socks;
}

bool bypassesProxy(std::string_view host, int port, std::string_view bypassList)
{
    const std::string hostAndPort = std::string(host) + ":" + std::to_string(port);
    for (std::string_view entry : split(bypassList, ";, \t\r\n")) {
        if (equalsIgnoreCase(entry, "<local>")) {
            if (host.find('.') == std::string_view::npos &&
                host.find(':') == std::string_view::npos)
                return true;
            continue;
        }
        for (const std::string_view prefix : {"http://", "https://"})
            if (entry.size() > prefix.size() &&
                equalsIgnoreCase(entry.substr(0, prefix.size()), prefix))
                entry.remove_prefix(prefix.size());
        const bool withPort =
            entry.find(':') != std::string_view::npos && host.find(':') == std::string_view::npos;
        if (wildcardMatch(entry, withPort ? std::string_view(hostAndPort) : host))
            return true;
    }
    return false;
}

std::string firstProxyOf(std::string_view proxyList, std::string_view scheme)
{
    const std::vector<std::string_view> entries = split(proxyList, ";");
    if (entries.empty())
        return {};
    std::string_view first = entries.front();
    const std::size_t space = first.find_first_of(" \t");
    const std::string_view keyword =
        space == std::string_view::npos ? first : first.substr(0, space);
    if (equalsIgnoreCase(keyword, "DIRECT"))
        return {};
    if (equalsIgnoreCase(keyword, "PROXY") || equalsIgnoreCase(keyword, "HTTP"))
        return proxyAddress(first.substr(space + 1));
    if (equalsIgnoreCase(keyword, "HTTPS"))
        return proxyAddress(first.substr(space + 1), "https");
    if (equalsIgnoreCase(keyword, "SOCKS") || equalsIgnoreCase(keyword, "SOCKS4"))
        return proxyAddress(first.substr(space + 1), "socks4");
    if (equalsIgnoreCase(keyword, "SOCKS5"))
        return proxyAddress(first.substr(space + 1), "socks5");
    if (first.find('=') != std::string_view::npos)
        return manualProxyFor(proxyList, scheme);
    return proxyAddress(first);
}

std::string proxyForDisplay(std::string_view proxy)
{
    std::string_view scheme;
    if (const std::size_t sep = proxy.find("://"); sep != std::string_view::npos) {
        scheme = proxy.substr(0, sep + 3);
        proxy.remove_prefix(sep + 3);
    }
    if (const std::size_t end = proxy.find('/'); end != std::string_view::npos)
        proxy = proxy.substr(0, end);
    if (const std::size_t at = proxy.rfind('@'); at != std::string_view::npos)
        proxy.remove_prefix(at + 1);
    return std::string(scheme) + std::string(proxy);
}

} // namespace gemvalo
