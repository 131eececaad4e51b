/*
 * Works on plain URL text: picks a host that links can carry, undoes percent escapes in a path and
 * searches a query for the WSDL parameter. The functions share no state, and malformed text is
 * passed through or skipped instead of raising an error.
 */
#include "server/http/RequestTarget.h"

#include <algorithm>
#include <cstddef>

namespace gemvalo::server {
namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string urlHost(const std::string& address)
{
    if (address == "0.0.0.0" || address.empty())
        return "127.0.0.1";
    if (address == "::")
        return "[::1]";
    if (address.find(':') != std::string::npos)
        return "[" + address + "]";
    return address;
}

std::string decodedPath(std::string_view path)
{
    std::string decoded;
    decoded.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        // Both digits must exist, so "%4" at the end is copied as it stands, while "%41" gives 4 *
        // 16 + 1 = 65, 'A'.
        if (path[i] == '%' && i + 2 < path.size() && hexDigit(path[i + 1]) >= 0 &&
            hexDigit(path[i + 2]) >= 0) {
            decoded += static_cast<char>(hexDigit(path[i + 1]) * 16 + hexDigit(path[i + 2]));
            i += 2;
        } else {
            decoded += path[i];
        }
    }
    return decoded;
}

bool wantsWsdl(std::string_view query)
{
    while (!query.empty()) {
        const std::size_t end = std::min(query.find('&'), query.size());
        const std::string_view parameter = query.substr(0, end);
        const std::string_view name = parameter.substr(0, parameter.find('='));
        if (name == "WSDL" || name == "wsdl" || name == "Wsdl")
            return true;
        // Clamped because removing more than the view holds is undefined; the last parameter has
        // no '&' after it.
        query.remove_prefix(std::min(end + 1, query.size()));
    }
    return false;
}

} // namespace gemvalo::server
