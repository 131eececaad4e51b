#pragma once

// Which proxy a call goes through. Where a proxy environment variable is set, libcurl decides,
// as programs on Linux do. Otherwise the system is asked, per service address: on Windows,
// WinHTTP reads the user's Internet settings (manual proxy and bypass list, automatic
// detection, setup script, which WinHTTP runs itself). Neither of its lookups can be
// cancelled, so each runs on a thread of its own with a deadline, after which the call goes
// direct, as browsers do; a lookup still running never holds up the caller or the program's
// exit.

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace gemvalo {

struct ProxyChoice {
    std::string proxy;  // libcurl's proxy address ("http://proxy:3128"); empty: direct
    std::string source; // where it came from, for a person reading it ("manual proxy", ...)
};

// The system's answer for one service address. May block; may throw.
using ProxyLookup = std::function<ProxyChoice(const std::string& url)>;

inline constexpr std::chrono::milliseconds kProxyLookupDeadline{3'000};

// The system's lookup: WinHTTP on Windows; nothing elsewhere (the environment variables rule).
ProxyLookup systemProxyLookup();

// The proxy environment variable libcurl reads for this address ("http_proxy=..."), if one is
// set; its value may hold credentials.
std::optional<std::string> proxyEnvironmentFor(const std::string& url);

// Runs the lookup on a thread of its own and waits for it at most until the deadline, or
// until aborted is set; a lookup that fails, throws or runs late gives a direct connection,
// whose source says why. Returns nothing when aborted.
std::optional<ProxyChoice> lookUpProxy(const ProxyLookup& lookup, const std::string& url,
                                       std::chrono::milliseconds deadline,
                                       const std::atomic<bool>& aborted);

} // namespace gemvalo
