// What one price request costs: writing it, reading its reply, and one call over loopback
// with keep-alive next to a bare libcurl POST of the same bytes on a reused connection.

#include "service/client/HttpRio.h"
#include "service/soap/GemvaloService.h"
#include "service/soap/InvocationRegistry.h"
#include "service/soap/SoapMessage.h"
#include "tests/service/ScriptedServer.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <stdexcept>
#include <vector>

namespace {

using namespace gemvalo;

constexpr const char* kNs = "http://gemvalo.example/";

const std::string kPriceReply = "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
                                "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                                "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                                "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Body>"
                                "<getQuenlorDiamondPriceResponse xmlns=\"http://gemvalo.example/\">"
                                "<getQuenlorDiamondPriceResult>12800</getQuenlorDiamondPriceResult>"
                                "</getQuenlorDiamondPriceResponse></soap:Body></soap:Envelope>";

const Operation& priceOperation()
{
    // The name must be one that findOperation knows, because its result is dereferenced at once.
    return *findOperation("getQuenlorDiamondPrice");
}

// The same stone that OurCall passes to the typed method, so both clients ask for the same price.
// The order is that of the typed call's parameters, and 0.3f keeps the last value a float.
std::vector<Value> priceArguments()
{
    return {std::string("F"), std::string("VS1"), std::string("EX"), 0.3f};
}

void BM_WritePriceRequest(benchmark::State& state)
{
    // Built once before the loop, so a timed pass covers the operation lookup and the writing but
    // not the making of the arguments.
    const auto args = priceArguments();
    for (auto _ : state)
        benchmark::DoNotOptimize(writeRequest(priceOperation(), args, kNs));
}
BENCHMARK(BM_WritePriceRequest);

void BM_ReadPriceReply(benchmark::State& state)
{
    // The reply is a constant in memory, so no transfer enters the figure; XsType::Int has the
    // 12800 read as an integer.
    for (auto _ : state)
        benchmark::DoNotOptimize(readReply(kPriceReply, XsType::Int));
}
BENCHMARK(BM_ReadPriceReply);

// A minimal keep-alive service answering every request with the same price.
struct Loopback {
    Loopback()
    {
        server.setRecording(false);
        // The handler captures this and reads reply when a request arrives, so a Loopback must
        // stay where it was built while its server answers.
        server.setHandler([this](const test::RecordedRequest&) { return reply; });
    }
    test::ScriptedServer server;
    test::Action reply =
        test::Action::reply(test::httpResponse(200, "OK", "text/xml; charset=utf-8", kPriceReply));
};

class OurCall {
public:
    explicit OurCall(const std::string& url) : m_rio(m_registry)
    {
        // Both registrations have to be in place before the first call. m_registry is declared
        // ahead of m_rio so that it exists when m_rio's constructor receives it and is destroyed
        // after it.
        registerGemvaloService(m_registry, kNs);
        m_registry.registerInvokeOptions(kGemvaloServiceSoapIid, InvokeOption::Document);
        m_rio.setUrl(url);
    }
    std::int32_t operator()()
    {
        return m_rio.getGemvaloServiceSoap()->getQuenlorDiamondPrice("F", "VS1", "EX", 0.3f);
    }

private:
    InvocationRegistry m_registry;
    HttpRio m_rio;
};

// libcurl alone: the same request bytes and headers on one reused easy handle.
class BareCall {
public:
    // The body is written once here, so the timed POST carries no cost for building the request.
    explicit BareCall(const std::string& url)
        : m_body(writeRequest(priceOperation(), priceArguments(), kNs)), m_easy(curl_easy_init())
    {
        m_headers = curl_slist_append(m_headers, "SOAPAction: \"http://gemvalo.example/"
                                                 "getQuenlorDiamondPrice\"");
        m_headers = curl_slist_append(
            m_headers, ("Content-Type: " + std::string(gemvalo::kRequestContentType)).c_str());
        // A header name with nothing after the colon makes libcurl leave out the header it would
        // otherwise add itself. Without Expect there is also no pause for a 100 Continue answer.
        m_headers = curl_slist_append(m_headers, "Accept:");
        m_headers = curl_slist_append(m_headers, "Expect:");
        curl_easy_setopt(m_easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(m_easy, CURLOPT_USERAGENT, gemvalo::kUserAgent.data());
        curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_headers);
        // libcurl copies the URL and user agent strings but neither the POST body nor the header
        // list, so m_body and m_headers must stay alive and unchanged as long as the handle is
        // used.
        curl_easy_setopt(m_easy, CURLOPT_POSTFIELDS, m_body.data());
        // The explicit size spares libcurl a search for the terminating null. The cast matters
        // because curl_easy_setopt is variadic and reads this option as a curl_off_t.
        curl_easy_setopt(m_easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(m_body.size()));
        curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
        // The unary plus turns the lambda into a plain function pointer, which a variadic call
        // needs. Returning anything other than s * n would make libcurl abort the transfer.
        curl_easy_setopt(
            m_easy, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* u) {
                static_cast<std::string*>(u)->append(d, s * n);
                return s * n;
            });
        curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, &m_reply);
    }
    ~BareCall()
    {
        // The handle goes first, since it still refers to the header list.
        curl_easy_cleanup(m_easy);
        curl_slist_free_all(m_headers);
    }
    std::size_t operator()()
    {
        // The write callback only appends, so without this the replies of successive calls would
        // pile up.
        m_reply.clear();
        if (curl_easy_perform(m_easy) != CURLE_OK)
            throw std::runtime_error("bare POST failed");
        return m_reply.size();
    }

private:
    std::string m_body;
    std::string m_reply;
    CURL* m_easy;
    curl_slist* m_headers = nullptr;
};

void BM_CallOverLoopback(benchmark::State& state)
{
    // Declared before the client, so the server is still there when the client closes its
    // connection.
    Loopback loopback;
    OurCall call(loopback.server.url());
    call(); // connect outside the measurement
    for (auto _ : state)
        benchmark::DoNotOptimize(call());
}
// The calling thread mostly waits for the server, and its processor time would miss that wait, so
// wall-clock time is used.
BENCHMARK(BM_CallOverLoopback)->UseRealTime();

void BM_BareCurlPostOverLoopback(benchmark::State& state)
{
    Loopback loopback;
    BareCall call(loopback.server.url());
    call();
    for (auto _ : state)
        benchmark::DoNotOptimize(call());
}
BENCHMARK(BM_BareCurlPostOverLoopback)->UseRealTime();

// Both in turn, on one server, so the ratio is measured under the same load of the machine.
void BM_CallVsBarePost(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    Loopback loopback;
    OurCall ours(loopback.server.url());
    BareCall bare(loopback.server.url());
    ours();
    bare();
    Clock::duration oursTotal{}, bareTotal{};
    for (auto _ : state) {
        // t1 both ends the first span and starts the second, so three clock readings serve two
        // calls.
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(ours());
        auto t1 = Clock::now();
        benchmark::DoNotOptimize(bare());
        auto t2 = Clock::now();
        oursTotal += t1 - t0;
        bareTotal += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    const double oursUs = std::chrono::duration<double, std::micro>(oursTotal).count() / n;
    const double bareUs = std::chrono::duration<double, std::micro>(bareTotal).count() / n;
    state.counters["ours_us"] = oursUs;
    state.counters["bare_us"] = bareUs;
    // The iteration count cancels out, so this is the ratio of the total times: 150 us against 100
    // us gives 1.5.
    state.counters["ratio"] = oursUs / bareUs;
}
BENCHMARK(BM_CallVsBarePost)->UseRealTime()->MinTime(2.0);

} // namespace

// Stands outside the unnamed namespace because it defines the program's main.
BENCHMARK_MAIN();
