// Feeds arbitrary bytes to the reading of a request's target, split at its first '?' as the
// routes split it: the path decoded, the query asked whether it names the WSDL. Any escape the
// reader writes back must decode to exactly what was escaped; a crash or a hang is a fault.

#include "server/http/RequestTarget.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fault(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

std::string escapedEveryByte(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        escaped += '%';
        escaped += kHex[byte >> 4];
        escaped += kHex[byte & 0xF];
    }
    return escaped;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace gemvalo::server;
    const std::string_view target(reinterpret_cast<const char*>(data), size);
    const std::size_t queryStart = target.find('?');
    const std::string_view path = target.substr(0, queryStart);
    const std::string_view query =
        queryStart == std::string_view::npos ? std::string_view() : target.substr(queryStart + 1);

    const std::string decoded = decodedPath(path);
    if (decoded.size() > path.size())
        fault("a decoded path is longer than the path");
    if (path.find('%') == std::string_view::npos && decoded != path)
        fault("a path without escapes changed in decoding");
    if (decodedPath(escapedEveryByte(target)) != target)
        fault("escaped bytes do not decode to themselves");
    (void)wantsWsdl(query);
    return 0;
}
