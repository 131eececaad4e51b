#include "service/transport/SystemProxy.h"

#include "service/text/AsciiText.h"

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

namespace gemvalo {
namespace {

using namespace std::chrono_literals;

// What the lookup's thread hands over; owned by both sides, so that a thread still running
// after the caller has given up writes into something alive.
struct PendingLookup {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<ProxyChoice> answer;
};

const char* nonEmptyVariable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

} // namespace

std::optional<std::string> proxyEnvironmentFor(const std::string& url)
{
    const bool https = startsWithIgnoreCase(url, "https://");
    // libcurl reads http_proxy in lower case only: HTTP_PROXY may come from a CGI request.
    const char* const names[] = {https ? "https_proxy" : "http_proxy",
                                 https ? "HTTPS_PROXY" : nullptr, "all_proxy", "ALL_PROXY"};
    for (const char* name : names)
        if (name != nullptr)
            if (const char* value = nonEmptyVariable(name))
                return std::string(name) + "=" + value;
    return std::nullopt;
}

std::optional<ProxyChoice> lookUpProxy(const ProxyLookup& lookup, const std::string& url,
                                       std::chrono::milliseconds deadline,
                                       const std::atomic<bool>& aborted)
{
    auto pending = std::make_shared<PendingLookup>();
    try {
        std::thread([pending, lookup, url] {
            ProxyChoice choice;
            try {
                choice = lookup(url);
            } catch (const std::exception& error) {
                choice = {"", std::string("direct: the proxy lookup failed: ") + error.what()};
            } catch (...) {
                choice = {"", "direct: the proxy lookup failed"};
            }
            const std::lock_guard lock(pending->mutex);
            pending->answer = std::move(choice);
            pending->done.notify_all();
        }).detach();
    } catch (const std::system_error& error) {
        return ProxyChoice{"",
                           std::string("direct: no thread for the proxy lookup: ") + error.what()};
    }
    const auto end = std::chrono::steady_clock::now() + deadline;
    std::unique_lock lock(pending->mutex);
    while (!pending->answer) {
        if (aborted)
            return std::nullopt;
        const auto now = std::chrono::steady_clock::now();
        if (now >= end)
            return ProxyChoice{"", "direct: the proxy lookup took longer than " +
                                       std::to_string(deadline.count()) + " ms"};
        pending->done.wait_for(lock,
                               std::min<std::chrono::steady_clock::duration>(end - now, 50ms));
    }
    return pending->answer;
}

} // namespace gemvalo
