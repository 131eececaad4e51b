#include "service/transport/SystemProxy.h"

#include "service/transport/ProxyRules.h"

#include <windows.h>
#include <winhttp.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace gemvalo {
namespace {

std::wstring wide(const std::string& text)
{
    if (text.empty())
        return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), result.data(), size);
    return result;
}

std::string narrow(const wchar_t* text)
{
    if (text == nullptr || *text == L'\0')
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
    return result;
}

// WinHTTP's strings are freed with GlobalFree.
struct GlobalText {
    wchar_t* text = nullptr;
    ~GlobalText()
    {
        if (text != nullptr)
            GlobalFree(text);
    }
};

struct SessionClose {
    void operator()(void* session) const { WinHttpCloseHandle(session); }
};

// The parts of the service address that the settings are matched against.
struct Target {
    std::string scheme;
    std::string host;
    int port = 0;
};

Target targetOf(const std::string& url)
{
    const std::wstring address = wide(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = DWORD(-1);
    parts.dwHostNameLength = DWORD(-1);
    if (!WinHttpCrackUrl(address.c_str(), DWORD(address.size()), 0, &parts))
        throw std::runtime_error("WinHTTP cannot read the address");
    Target target;
    target.scheme = narrow(std::wstring(parts.lpszScheme, parts.dwSchemeLength).c_str());
    target.host = narrow(std::wstring(parts.lpszHostName, parts.dwHostNameLength).c_str());
    target.port = parts.nPort;
    return target;
}

// What a setup script or automatic detection answers, run by WinHTTP itself; nothing when
// neither gives an answer, so that the manual settings apply.
std::optional<ProxyChoice> automaticProxy(const std::string& url, const Target& target,
                                          const WINHTTP_CURRENT_USER_IE_PROXY_CONFIG& settings)
{
    std::unique_ptr<void, SessionClose> session(
        WinHttpOpen(L"Gemvalo", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                    WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session)
        return std::nullopt;
    WINHTTP_AUTOPROXY_OPTIONS options{};
    std::string source;
    if (settings.lpszAutoConfigUrl != nullptr && *settings.lpszAutoConfigUrl != L'\0') {
        options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = settings.lpszAutoConfigUrl;
        source = "setup script " + narrow(settings.lpszAutoConfigUrl);
    }
    if (settings.fAutoDetect) {
        options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
        source = source.empty() ? "automatic detection" : source + " or automatic detection";
    }
    options.fAutoLogonIfChallenged = TRUE;
    const std::wstring address = wide(url);
    WINHTTP_PROXY_INFO info{};
    if (!WinHttpGetProxyForUrl(session.get(), address.c_str(), &options, &info))
        return std::nullopt;
    GlobalText proxy{info.lpszProxy};
    GlobalText bypass{info.lpszProxyBypass};
    if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY || proxy.text == nullptr)
        return ProxyChoice{"", "direct, as the " + source + " says"};
    if (bypass.text != nullptr &&
        bypassesProxy(target.scheme, target.host, target.port, narrow(bypass.text)))
        return ProxyChoice{"", "direct: the address is on the bypass list"};
    const std::string first = firstProxyOf(narrow(proxy.text), target.scheme);
    return ProxyChoice{first, first.empty() ? "direct, as the " + source + " says" : source};
}

ProxyChoice windowsProxyFor(const std::string& url)
{
    const Target target = targetOf(url);
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG settings{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&settings))
        return {"", "direct: the Internet settings cannot be read"};
    GlobalText autoConfig{settings.lpszAutoConfigUrl};
    GlobalText manual{settings.lpszProxy};
    GlobalText bypass{settings.lpszProxyBypass};
    if (settings.fAutoDetect || autoConfig.text != nullptr)
        if (std::optional<ProxyChoice> automatic = automaticProxy(url, target, settings))
            return *automatic;
    if (manual.text == nullptr || *manual.text == L'\0')
        return {"", "direct: the Internet settings name no proxy"};
    if (bypass.text != nullptr &&
        bypassesProxy(target.scheme, target.host, target.port, narrow(bypass.text)))
        return {"", "direct: the address is on the bypass list"};
    const std::string proxy = manualProxyFor(narrow(manual.text), target.scheme);
    return {proxy, proxy.empty() ? "direct: the manual proxy names none for " + target.scheme
                                 : "manual proxy"};
}

} // namespace

ProxyLookup systemProxyLookup()
{
    return windowsProxyFor;
}

} // namespace gemvalo
