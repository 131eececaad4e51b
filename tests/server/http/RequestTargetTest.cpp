/*
 * Checks by table how a request's path is decoded, when its query asks for the WSDL, and which
 * host the links name for a bind address.
 */
#include "server/http/RequestTarget.h"
#include "server/soap/ReferenceServer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gemvalo::server {
namespace {

TEST(RequestTarget, DecodesWellFormedEscapesAndKeepsMalformedOnes)
{
    // Decoding is one pass from the left: in "%%41" the first sign has no two hex digits after it
    // and stays, then %41 becomes A. The NUL row states its length, or the string would end before
    // the zero byte.
    const std::vector<std::pair<std::string_view, std::string>> cases = {
        {"/a%20b", "/a b"},
        {"/WebServices/GemvaloService%2Easmx", std::string(kEndpointPath)},
        {"/%41%42", "/AB"},
        {"%2f%2F", "//"},
        {"/x%4", "/x%4"},
        {"/x%", "/x%"},
        {"/%G1", "/%G1"},
        {"/%1G", "/%1G"},
        {"/100%", "/100%"},
        {"%%41", "%A"},
        {"/%00", std::string("/\0", 2)},
        {"", ""},
    };
    for (const auto& [path, decoded] : cases)
        EXPECT_EQ(decodedPath(path), decoded) << path;
}

TEST(RequestTarget, FindsTheWsdlParameterInTheSpellingsHostsAccept)
{
    // The match is not case-insensitive: WsDl fails. The name must be whole, and a value after it
    // is ignored.
    const std::vector<std::pair<std::string_view, bool>> cases = {
        {"WSDL", true},   {"wsdl", true},    {"Wsdl", true},  {"a=1&wsdl", true},
        {"wsdl=1", true}, {"&&WSDL&", true}, {"", false},     {"WsDl", false},
        {"wsdlx", false}, {"x=wsdl", false}, {"a&b=", false}, {"disco", false},
    };
    for (const auto& [query, wanted] : cases)
        EXPECT_EQ(wantsWsdl(query), wanted) << query;
}

TEST(RequestTarget, LinksPointAtLoopbackForAWildcardAddress)
{
    // IPv6 hosts get brackets, or their colons would run into the port's.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"0.0.0.0", "127.0.0.1"}, {"", "127.0.0.1"},        {"::", "[::1]"},
        {"::1", "[::1]"},         {"fe80::1", "[fe80::1]"}, {"192.0.2.7", "192.0.2.7"},
    };
    for (const auto& [address, host] : cases)
        EXPECT_EQ(urlHost(address), host) << address;
}

} // namespace
} // namespace gemvalo::server
