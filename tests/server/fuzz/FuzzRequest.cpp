// Feeds arbitrary bytes to the SOAP endpoint as a request body: plain UTF-8 takes the read in
// place (where the build has it), anything else the parser's memory input. Every request gets
// a call's answer or a Fault of at most the Fault limit; anything else, or a crash, is a fault.

#include "server/soap/PriceService.h"
#include "server/soap/SoapEndpoint.h"
#include "server/store/Database.h"
#include "settings/BuildSettings.h"

#include <libxml/parser.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using namespace gemvalo::server;

// The seeded price data, read once from a database made for it and removed again.
const PriceService& service()
{
    static const PriceService instance = [] {
        std::string dir = (std::filesystem::temp_directory_path() / "gemvalo-fuzz-XXXXXX");
        if (mkdtemp(dir.data()) == nullptr)
            std::abort();
        const StoredData data = Database(dir + "/fuzz.db").load();
        std::filesystem::remove_all(dir);
        return PriceService(data, "http://127.0.0.1:1");
    }();
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const SoapEndpoint endpoint(gemvalo::settings::kServiceNamespace);
    static const bool initialised = (xmlInitParser(), true);
    (void)initialised;
    const std::string request(reinterpret_cast<const char*>(data), size);
    const SoapReply reply = endpoint.handle(request, service());
    if (reply.status != 200 && reply.status != 500) {
        std::fprintf(stderr, "status %d\n", reply.status);
        std::abort();
    }
    if (reply.status == 500 && reply.body.size() > SoapEndpoint::kFaultLimit) {
        std::fprintf(stderr, "Fault of %zu bytes\n", reply.body.size());
        std::abort();
    }
    return 0;
}
