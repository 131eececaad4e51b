// What one call costs the server before any HTTP: reading the request, pricing the stone and
// writing the answer, next to a copy of a fixed answer of the same size.

#include "server/soap/LiveService.h"
#include "server/soap/PriceService.h"
#include "server/soap/SoapEndpoint.h"
#include "server/store/Database.h"
#include "service/contract/Operations.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

using namespace gemvalo;
using namespace gemvalo::server;

// Must match the xmlns written out in kRequest, as the endpoint is built with this one.
const std::string kNs = "http://gemvalo.example/";
const std::string kRequest =
    R"(<?xml version="1.0"?><SOAP-ENV:Envelope )"
    R"(xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/" )"
    R"(xmlns:xsd="http://www.w3.org/2001/XMLSchema" )"
    R"(xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><SOAP-ENV:Body>)"
    R"(<getQuenlorDiamondPrice xmlns="http://gemvalo.example/"><colorName>G</colorName>)"
    R"(<clarityName>VS1</clarityName><cutName>EX</cutName><weight>1</weight>)"
    R"(</getQuenlorDiamondPrice></SOAP-ENV:Body></SOAP-ENV:Envelope>)";

struct Fixture {
    Fixture()
    {
        xmlInitParser();
        // mkdtemp replaces the six X in place, so dir must be a writable string and holds the real
        // path only after the call.
        std::string dir = (std::filesystem::temp_directory_path() / "gemvalo-bench-XXXXXX");
        if (mkdtemp(dir.data()) == nullptr)
            std::abort();
        directory = dir;
        // The database lies in a new directory for each run, so no run meets the data of an
        // earlier one.
        live = std::make_unique<LiveService>((directory / "bench.db").string(),
                                             "http://127.0.0.1:18765", std::chrono::seconds(1));
    }
    ~Fixture() { std::filesystem::remove_all(directory); }

    std::filesystem::path directory;
    std::unique_ptr<LiveService> live;
    SoapEndpoint endpoint{kNs};
};

Fixture& fixture()
{
    // Built at the first call and shared by both benchmarks. They call it before their loops, so
    // the set-up is not part of the measured time.
    static Fixture f;
    return f;
}

void BM_PriceCall(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        // current() is asked for in each iteration, so its cost counts as part of the call.
        SoapReply reply = f.endpoint.handle(kRequest, *f.live->current());
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_PriceCall);

void BM_FixedAnswer(benchmark::State& state)
{
    Fixture& f = fixture();
    // The body of a real reply to the same request, made before the loop, so the copy has exactly
    // the size of the answer that BM_PriceCall builds. The difference between the two is the cost
    // of reading, pricing and writing.
    const std::string fixed = f.endpoint.handle(kRequest, *f.live->current()).body;
    for (auto _ : state) {
        std::string copy = fixed;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_FixedAnswer);

} // namespace

BENCHMARK_MAIN();
