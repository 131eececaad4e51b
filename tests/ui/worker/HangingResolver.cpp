/*
 * Answers getaddrinfo for one name by blocking in a shared HangingLookup and then returning
 * EAI_NONAME; the two test functions wait on and open that same object.
 */
#include "tests/ui/worker/HangingResolver.h"

#include "tests/service/HangingLookup.h"

#include <dlfcn.h>
#include <netdb.h>

#include <cstring>

namespace gemvalo::test {
namespace {

HangingLookup& lookups()
{
    // Constructed once, on first use, even when a resolver thread and the test arrive together.
    static HangingLookup hanging;
    return hanging;
}

} // namespace

bool waitForHangingLookup()
{
    return lookups().waitUntilHanging();
}

void releaseHangingLookups()
{
    lookups().open();
    lookups().close();
}

} // namespace gemvalo::test

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** found) noexcept
{
    if (node && std::strcmp(node, gemvalo::test::kHangingName) == 0) {
        gemvalo::test::lookups().hang();
        return EAI_NONAME;
    }
    using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    // RTLD_NEXT finds the definition after this one, so the call does not recurse.
    static const auto system = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return system(node, service, hints, found);
}
