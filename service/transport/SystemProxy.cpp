#include "service/transport/SystemProxy.h"

#include "service/text/AsciiText.h"

#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <system_error>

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

// Runs the work on a thread that is detached from its start. A thread detached once it runs
// races its own end under MinGW's pthreads: when the detach comes after the work but before
// the thread is gone, the thread's record is handed to the next new thread and then cleared
// under it by the old thread's exit, which leaves that thread spinning on a lock for good.
// The work must not throw.
void startDetached(std::function<void()> work)
{
    auto task = std::make_unique<std::function<void()>>(std::move(work));
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int error = pthread_create(
        &thread, &attributes,
        [](void* argument) -> void* {
            const std::unique_ptr<std::function<void()>> owned(
                static_cast<std::function<void()>*>(argument));
            (*owned)();
            return nullptr;
        },
        task.get());
    pthread_attr_destroy(&attributes);
    if (error != 0)
        throw std::system_error(error, std::generic_category(), "pthread_create");
    task.release();
}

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
        startDetached([pending, lookup, url] {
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
        });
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
