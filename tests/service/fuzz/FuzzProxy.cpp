// Feeds arbitrary bytes to the readers of proxy settings, which come from the system, a setup
// script or the environment: the first line as a proxy address, proxy string or proxy list, the
// second as a host and a bypass entry. None may crash or hang, and a failure text that quotes
// the address never shows what stands before its host's "@".

#include "service/transport/ProxyRules.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace gemvalo;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string_view proxy = input.substr(0, newline);
    const std::string_view host =
        newline == std::string_view::npos ? std::string_view{} : input.substr(newline + 1);

    for (std::string_view scheme : {"http", "https"}) {
        manualProxyFor(proxy, scheme);
        firstProxyOf(proxy, scheme);
        bypassesProxy(scheme, host, 80, proxy);
    }
    if (const auto address = readProxyAddress(proxy))
        address->display();

    const std::string shown = proxyForDisplay(proxy);
    const std::string text =
        withoutProxyCredentials("proxy '" + std::string(proxy) + "' failed", proxy);
    std::string_view rest = proxy;
    if (const std::size_t sep = rest.find("://"); sep != std::string_view::npos)
        rest.remove_prefix(sep + 3);
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
        const std::string_view userInfo = rest.substr(0, at);
        const std::string frame = "proxy '' failed***" + shown;
        if (userInfo.size() > 3 && frame.find(userInfo) == std::string::npos &&
            text.find(userInfo) != std::string::npos)
            std::abort();
    }
    return 0;
}
