/*
 * Reads the schemes and the realm out of authentication header values. Each value is cut at its
 * unquoted commas, and what follows the first word of a piece decides whether it opens a new
 * challenge or adds a parameter. The pieces are views into the header strings, which must outlive
 * them; the result holds copies.
 */
#include "service/transport/AuthChallenges.h"

#include "service/text/AsciiText.h"

#include <algorithm>

namespace gemvalo {
namespace {

bool isTokenChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// The value's items between commas outside quoted strings.
std::vector<std::string_view> items(std::string_view value)
{
    std::vector<std::string_view> found;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash inside quotes takes the next character with it, so an escaped quote does not
        // end the string.
        if (value[i] == '\\' && quoted)
            ++i;
        else if (value[i] == '"')
            quoted = !quoted;
        else if (value[i] == ',' && !quoted) {
            found.push_back(trimmedSpace(value.substr(start, i - start)));
            start = i + 1;
        }
    }
    found.push_back(trimmedSpace(value.substr(std::min(start, value.size()))));
    return found;
}

std::string unquoted(std::string_view text)
{
    if (text.empty() || text.front() != '"')
        return std::string(text);
    std::string result;
    // Stops at the first quote without a backslash before it; when none comes, the rest of the
    // text is taken.
    for (std::size_t i = 1; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\' && i + 1 < text.size())
            ++i;
        result += text[i];
    }
    return result;
}

} // namespace

bool AuthChallenges::offers(std::string_view scheme) const
{
    return std::any_of(schemes.begin(), schemes.end(),
                       [&](const std::string& s) { return equalsIgnoreCase(s, scheme); });
}

// Each item is a new challenge ("Basic realm=x", "NTLM", "Negotiate blob") or a further
// parameter of the one before ("charset=UTF-8").
AuthChallenges readChallenges(const std::vector<std::string>& headerValues)
{
    AuthChallenges challenges;
    for (const std::string& value : headerValues) {
        for (std::string_view item : items(value)) {
            std::size_t end = 0;
            while (end < item.size() && isTokenChar(item[end]))
                ++end;
            if (end == 0)
                continue;
            const std::string_view rest = trimmedSpace(item.substr(end));
            // In Digest realm="a, b", qop="auth" the first item has no = after Digest, so it adds
            // the scheme digest and its realm is read from what is left; the second has = after
            // qop and adds no scheme.
            if (rest.empty() || rest.front() != '=') {
                std::string scheme;
                for (const char c : item.substr(0, end))
                    scheme += asciiLower(c);
                challenges.schemes.push_back(std::move(scheme));
                item = rest;
                end = 0;
                while (end < item.size() && isTokenChar(item[end]))
                    ++end;
            }
            const std::string_view name = item.substr(0, end);
            const std::string_view afterName = trimmedSpace(item.substr(end));
            // An empty realm leaves the place free for a later one.
            if (equalsIgnoreCase(name, "realm") && afterName.starts_with('=') &&
                challenges.realm.empty())
                challenges.realm = unquoted(trimmedSpace(afterName.substr(1)));
        }
    }
    return challenges;
}

} // namespace gemvalo
