/*
 * Turns the proxy settings a system or a script may give, and bypass lists, into one address in
 * the form libcurl takes, or an empty string where no proxy is named. The list readers cut the
 * text with one splitter and pass each server through proxyAddress, which adds a missing scheme
 * and the http port. A second path parses a finished address with libcurl's own URL parser, so
 * that the host and port shown are read by its rules. The functions keep no state between calls;
 * the last one uses the parsed form to take credentials out of messages.
 */
#include "service/transport/ProxyRules.h"

#include "service/text/AsciiText.h"

#include <curl/curl.h>

#include <memory>
#include <new>
#include <vector>

namespace gemvalo {
namespace {

// Empty pieces are dropped, so "a;; b" cut at ";" gives "a" and "b". The parts are views into the
// caller's text and must not outlive it.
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

// "*" matches any run of characters; everything else itself, letter case ignored.
bool wildcardMatch(std::string_view pattern, std::string_view text)
{
    // `star` is the last "*" seen and `resume` the text position where its run currently ends. On
    // a mismatch the run grows by one character and matching restarts after the star. "*.b"
    // against "a.b.b" first matches ".b" at 1, finds text left over, and goes on until the ".b" at
    // 3 ends the text.
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && asciiLower(pattern[p]) == asciiLower(text[t])) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // The text is used up here, so only stars, which also match nothing, may remain in the
    // pattern.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// Lets the parser handle be released on every way out of readAddress, exceptions included.
struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlFree>;

// A part of the parsed address, as written; nothing where the address has none.
std::optional<std::string> partOf(CURLU* url, CURLUPart part)
{
    char* text = nullptr;
    // With no flags libcurl reports a missing port as an error instead of filling in a default,
    // which is how readAddress can tell whether a port was named.
    const CURLUcode rc = curl_url_get(url, part, &text, 0);
    if (rc == CURLUE_OUT_OF_MEMORY)
        throw std::bad_alloc();
    if (rc != CURLUE_OK || text == nullptr)
        return std::nullopt;
    std::string result(text);
    curl_free(text);
    return result;
}

// libcurl's names of proxy kinds.
bool isProxyScheme(std::string_view scheme)
{
    for (const std::string_view known :
         {"http", "https", "socks", "socks4", "socks4a", "socks5", "socks5h"})
        if (scheme == known)
            return true;
    return false;
}

// The address as libcurl reads a proxy, and whether it names its port.
std::optional<ProxyAddress> readAddress(std::string_view proxy, bool& portNamed)
{
    Url url(curl_url());
    if (!url)
        throw std::bad_alloc();
    const std::string text(proxy);
    // The first flag lets through schemes libcurl has no transfer support for, such as socks5;
    // isProxyScheme then narrows them to the proxy kinds.
    const CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, text.c_str(),
                                      CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME);
    // Running out of memory is thrown, so that it isn't mistaken for an address that can't be
    // read.
    if (rc == CURLUE_OUT_OF_MEMORY)
        throw std::bad_alloc();
    if (rc != CURLUE_OK)
        return std::nullopt;
    ProxyAddress address;
    // Lower case is needed because isProxyScheme and the comparisons after it are exact.
    for (const char c : partOf(url.get(), CURLUPART_SCHEME).value_or(""))
        address.scheme += asciiLower(c);
    if (!isProxyScheme(address.scheme))
        return std::nullopt;
    address.host = partOf(url.get(), CURLUPART_HOST).value_or("");
    const std::optional<std::string> port = partOf(url.get(), CURLUPART_PORT);
    portNamed = port.has_value();
    // An http proxy without a port gets 1080 here, not 80; proxyAddress therefore writes ":80"
    // into the addresses it builds.
    address.port = port ? std::stoi(*port) : address.scheme == "https" ? 443 : 1080;
    return address;
}

// "a:1" or "http://a:1" as libcurl's address, with http:// where it names no scheme, and the
// port 80 where an http proxy names none.
std::string proxyAddress(std::string_view server, std::string_view defaultScheme = "http")
{
    server = trimmedSpace(server);
    if (server.empty())
        return {};
    std::string address = server.find("://") != std::string_view::npos
                              ? std::string(server)
                              : std::string(defaultScheme) + "://" + std::string(server);
    bool portNamed = false;
    const std::optional<ProxyAddress> read = readAddress(address, portNamed);
    if (!read || read->scheme != "http" || portNamed)
        return address;
    const std::string::size_type hostStart = address.find("://") + 3;
    const std::string::size_type hostEnd = address.find_first_of("/?#", hostStart);
    address.insert(hostEnd == std::string::npos ? address.size() : hostEnd, ":80");
    return address;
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

bool bypassesProxy(std::string_view scheme, std::string_view host, int port,
                   std::string_view bypassList)
{
    const std::string hostAndPort = std::string(host) + ":" + std::to_string(port);
    for (std::string_view entry : split(bypassList, ";, \t\r\n")) {
        // "<local>" stands for host names without a dot; the colon test keeps IPv6 addresses,
        // which have no dot either, from counting as local.
        if (equalsIgnoreCase(entry, "<local>")) {
            if (host.find('.') == std::string_view::npos &&
                host.find(':') == std::string_view::npos)
                return true;
            continue;
        }
        if (const std::size_t sep = entry.find("://"); sep != std::string_view::npos) {
            if (!equalsIgnoreCase(entry.substr(0, sep), scheme))
                continue;
            entry.remove_prefix(sep + 3);
        }
        // The port is compared only when the entry holds a colon, so "a:81" exempts just that port
        // and "a" all of them. A host with colons of its own is an IPv6 address and is matched
        // without its port.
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
    // A keyword without its server names no proxy.
    const std::string_view server =
        space == std::string_view::npos ? std::string_view{} : first.substr(space + 1);
    if (equalsIgnoreCase(keyword, "DIRECT"))
        return {};
    if (equalsIgnoreCase(keyword, "PROXY") || equalsIgnoreCase(keyword, "HTTP"))
        return proxyAddress(server);
    if (equalsIgnoreCase(keyword, "HTTPS"))
        return proxyAddress(server, "https");
    if (equalsIgnoreCase(keyword, "SOCKS") || equalsIgnoreCase(keyword, "SOCKS4"))
        return proxyAddress(server, "socks4");
    if (equalsIgnoreCase(keyword, "SOCKS5"))
        return proxyAddress(server, "socks5");
    // In the "scheme=server" form the whole list is handed on, since the entry that fits the
    // scheme may not be the first.
    if (first.find('=') != std::string_view::npos)
        return manualProxyFor(proxyList, scheme);
    return proxyAddress(first);
}

std::string ProxyAddress::display() const
{
    return scheme + "://" + host + ":" + std::to_string(port);
}

std::optional<ProxyAddress> readProxyAddress(std::string_view proxy)
{
    bool portNamed = false;
    return readAddress(proxy, portNamed);
}

std::string proxyForDisplay(std::string_view proxy)
{
    if (const std::optional<ProxyAddress> address = readProxyAddress(proxy))
        return address->display();
    return std::string(kUnreadableProxy);
}

std::string withoutProxyCredentials(std::string text, std::string_view proxy)
{
    // The search goes on behind each replacement; otherwise a password "*" would be found again
    // inside "***" without end. An empty `what` would match at every position, hence the early
    // return.
    auto replaceAll = [&text](std::string_view what, std::string_view with) {
        if (what.empty())
            return;
        for (std::size_t at = text.find(what); at != std::string::npos;
             at = text.find(what, at + with.size()))
            text.replace(at, what.size(), with);
    };
    // The whole address goes first: once its credentials were starred out, it would no longer be
    // found as a whole.
    replaceAll(proxy, proxyForDisplay(proxy));
    // Whatever an address holds before the last "@" after its scheme is credentials, however
    // libcurl reads the rest: a part of it quoted alone is put out of sight too.
    std::string_view rest = proxy;
    if (const std::size_t sep = rest.find("://"); sep != std::string_view::npos)
        rest.remove_prefix(sep + 3);
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
        const std::string_view userInfo = rest.substr(0, at);
        replaceAll(userInfo, "***");
        // A message may quote the password without the user name, so the part after the first
        // colon is replaced by itself as well.
        if (const std::size_t colon = userInfo.find(':'); colon != std::string_view::npos)
            replaceAll(userInfo.substr(colon + 1), "***");
    }
    return text;
}

} // namespace gemvalo
