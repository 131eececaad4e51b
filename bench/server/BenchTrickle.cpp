// A normal call's latency while a crowd holds connections: clients that trickle one header line
// a second and never finish their request, and clients that connect and send nothing. Runs the
// server in this process on 127.0.0.1 with its usual deadlines and prints the calls' median and
// slowest latency. Goal: every call under 2 s.
// Usage: bench-server-trickle [TRICKLING [IDLE [SECONDS]]]   (200, 1000, 6)

#include "settings/BuildSettings.h"
#include "tests/server/RawConnection.h"
#include "tests/server/RunningServer.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using gemvalo::server::test::RawConnection;
using gemvalo::server::test::RunningServer;
using Clock = std::chrono::steady_clock;

const std::string kCall =
    R"(<?xml version="1.0"?><e:Envelope xmlns:e="http://schemas.xmlsoap.org/soap/envelope/">)"
    R"(<e:Body><getMaxWeight xmlns=")" +
    std::string(gemvalo::settings::kServiceNamespace) + R"("/></e:Body></e:Envelope>)";

// Both ends of every connection live in this process.
void raiseOpenFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

int argument(int argc, char** argv, int index, int fallback)
{
    return argc > index ? std::atoi(argv[index]) : fallback;
}

} // namespace

int main(int argc, char** argv)
{
    const int tricklingCount = argument(argc, argv, 1, 200);
    const int idleCount = argument(argc, argv, 2, 1000);
    const auto duration = std::chrono::seconds(argument(argc, argv, 3, 6));
    raiseOpenFileLimit();

    RunningServer server;
    std::vector<RawConnection> trickling;
    std::vector<RawConnection> idle;
    for (int i = 0; i < tricklingCount; ++i) {
        trickling.emplace_back(server.port());
        trickling.back().send("POST /WebServices/GemvaloService.asmx HTTP/1.1\r\n");
    }
    for (int i = 0; i < idleCount; ++i)
        idle.emplace_back(server.port());
    const auto opened = std::count_if(trickling.begin(), trickling.end(),
                                      [](const RawConnection& c) { return c.connected(); }) +
                        std::count_if(idle.begin(), idle.end(),
                                      [](const RawConnection& c) { return c.connected(); });

    // Every 100 ms a tenth of the tricklers sends a line, and one normal call is made.
    const std::string request = "POST /WebServices/GemvaloService.asmx HTTP/1.1\r\n"
                                "Host: 127.0.0.1\r\nContent-Type: text/xml\r\n"
                                "Connection: close\r\nContent-Length: " +
                                std::to_string(kCall.size()) + "\r\n\r\n" + kCall;
    std::vector<double> latencies;
    int failed = 0;
    const auto end = Clock::now() + duration;
    for (int tick = 0; Clock::now() < end; ++tick) {
        const auto next = Clock::now() + 100ms;
        for (std::size_t i = tick % 10; i < trickling.size(); i += 10)
            trickling[i].send("X-Trickle: " + std::to_string(tick) + "\r\n");
        const auto start = Clock::now();
        RawConnection call(server.port());
        call.send(request);
        const std::string answer = call.readAnswer(30s);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (answer.rfind("HTTP/1.1 200 OK", 0) == 0 &&
            answer.find("<getMaxWeightResult>") != std::string::npos)
            latencies.push_back(seconds);
        else
            ++failed;
        while (Clock::now() < next)
            std::this_thread::sleep_for(next - Clock::now());
    }

    std::sort(latencies.begin(), latencies.end());
    const double median = latencies.empty() ? 0 : latencies[latencies.size() / 2];
    const double slowest = latencies.empty() ? 0 : latencies.back();
    std::printf("getMaxWeight on 127.0.0.1 while %d clients trickle header lines and %d sit idle "
                "(%ld connections open), %lld s\n",
                tricklingCount, idleCount, static_cast<long>(opened),
                static_cast<long long>(duration.count()));
    std::printf("calls answered %zu, failed %d; latency median %.1f ms, slowest %.1f ms\n",
                latencies.size(), failed, median * 1000, slowest * 1000);
    std::printf("goal (every call answered, under 2 s): %s\n",
                failed == 0 && !latencies.empty() && slowest < 2.0 ? "met" : "not met");
    return 0;
}
