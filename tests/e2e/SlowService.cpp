// A price service for the end-to-end tests and the window's start-up figures: the scripted
// service on 127.0.0.1 at a given port, with the namespace the program was built for, whose
// answers come late or never.
//
// usage: slow-service --port PORT [--db IGNORED] [--delay-ms N] [--prices-after-ms N]
//                     [--prices-fail] [--silent]
//   --delay-ms N         every answer leaves N ms after its call arrived
//   --prices-after-ms N  the two price answers leave N ms after their calls arrived
//   --prices-fail        the maker's price is answered with a fault
//   --silent             nothing is ever answered
// Prints "listening PORT" once it accepts connections, and runs until it is terminated.

#include "settings/BuildSettings.h"
#include "tests/ui/ScriptedService.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: slow-service --port PORT [--db IGNORED] [--delay-ms N] "
                         "[--prices-after-ms N] [--prices-fail] [--silent]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    using std::chrono::milliseconds;
    int port = 0;
    milliseconds delay{0};
    milliseconds pricesAfter{0};
    bool silent = false;
    bool pricesFail = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--silent") {
            silent = true;
        } else if (option == "--prices-fail") {
            pricesFail = true;
        } else if (option == "--port" && hasValue) {
            port = std::atoi(argv[++i]);
        } else if (option == "--db" && hasValue) {
            ++i;
        } else if (option == "--delay-ms" && hasValue) {
            delay = milliseconds(std::atoi(argv[++i]));
        } else if (option == "--prices-after-ms" && hasValue) {
            pricesAfter = milliseconds(std::atoi(argv[++i]));
        } else {
            return usage();
        }
    }
    if (port <= 0)
        return usage();

    // Blocked before any thread starts, so every thread inherits the mask and sigwait below
    // takes the signal.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    gemvalo::test::ScriptedService service(gemvalo::settings::kServiceNamespace, port);
    service.delay("", delay);
    for (const char* price : {"getQuenlorDiamondPrice", "getMarketDiamondPrice"})
        service.delay(price, std::max(delay, pricesAfter));
    if (pricesFail)
        service.answer("getQuenlorDiamondPrice", gemvalo::test::ScriptedReply::failure());
    if (silent)
        for (const char* operation :
             {"getMaxWeight", "getGBWZ", "getGBLink", "get4CUrl", "getColorLink", "getClarityLink",
              "getCutLink", "getWeightLink", "getBTGBWZ", "getQuenlorDiamondPrice",
              "getMarketDiamondPrice", "getKfUrl"})
            service.hold(operation);
    std::printf("listening %d\n", service.port());
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stop, &signal);
    return 0;
}
