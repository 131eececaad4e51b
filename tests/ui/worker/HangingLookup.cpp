/*
 * Puts a getaddrinfo in front of the system's, so that one name blocks its caller until a test
 * lets it go, while other names pass through. Resolver threads and the test share one mutex, one
 * condition variable, a count of blocked lookups and a release flag. A test waits for the count to
 * rise, then sets the flag.
 */
#include "tests/ui/worker/HangingLookup.h"

#include <dlfcn.h>
#include <netdb.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace gemvalo::test {
namespace {

using namespace std::chrono_literals;

std::mutex lookupMutex;
std::condition_variable lookupChanged;
int hanging = 0;
bool released = false;

int hangingLookup()
{
    std::unique_lock lock(lookupMutex);
    ++hanging;
    lookupChanged.notify_all();
    // Bounded, so that a test whose abort waits for the resolver fails instead of hanging.
    lookupChanged.wait_for(lock, 10s, [] { return released; });
    --hanging;
    lookupChanged.notify_all();
    return EAI_NONAME;
}

} // namespace

bool waitForHangingLookup()
{
    std::unique_lock lock(lookupMutex);
    return lookupChanged.wait_for(lock, 5s, [] { return hanging > 0; });
}

void releaseHangingLookups()
{
    std::unique_lock lock(lookupMutex);
    released = true;
    lookupChanged.notify_all();
    lookupChanged.wait_for(lock, 10s, [] { return hanging == 0; });
    // Reset only after the wait above, so that woken lookups still see the flag set and later ones
    // hang again.
    released = false;
}

} // namespace gemvalo::test

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** found) noexcept
{
    if (node && std::strcmp(node, gemvalo::test::kHangingName) == 0)
        return gemvalo::test::hangingLookup();
    using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    // RTLD_NEXT skips this definition; a plain call would recurse.
    static const auto system = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return system(node, service, hints, found);
}
