// gemvalo-server: the reference price service. Reads its options, serves until SIGINT or
// SIGTERM, reads its TLS certificate and key again on SIGHUP, and prints "listening PORT" once
// it accepts connections.

#include "server/commands/CommandLine.h"
#include "server/soap/ReferenceServer.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>

namespace {

// Every open connection holds a descriptor; the soft limit is often far below what the system
// allows this process.
void raiseOpenFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
        return;
    const rlim_t before = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
        std::cerr << "gemvalo-server: cannot raise the open file limit above " << before
                  << "; that many connections at most\n";
}

} // namespace

int main(int argc, char** argv)
{
    gemvalo::server::CommandLine line;
    if (const std::optional<int> status = line.parse(argc, argv))
        return *status;
    if (const std::optional<int> status = line.runCommand())
        return *status;
    gemvalo::server::ServerConfig& config = line.config;

    // Every thread started from here on inherits the blocked signals, so only the waiting
    // thread below ever takes them.
    sigset_t handledSignals;
    sigemptyset(&handledSignals);
    sigaddset(&handledSignals, SIGINT);
    sigaddset(&handledSignals, SIGTERM);
    sigaddset(&handledSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &handledSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    raiseOpenFileLimit();

    try {
        if (config.databasePath.empty())
            config.databasePath = gemvalo::server::defaultDatabasePath(true);
        gemvalo::server::ReferenceServer server(config);

        std::thread signalWaiter([&] {
            int signal = 0;
            while (sigwait(&handledSignals, &signal) == 0 && signal == SIGHUP) {
                // A renewed certificate for new connections; one that does not load is told
                // and the one in use kept.
                try {
                    server.reloadTls();
                    std::cerr << "gemvalo-server: TLS certificate and key read again\n";
                } catch (const std::exception& error) {
                    std::cerr << "gemvalo-server: " << error.what() << '\n';
                }
            }
            server.stop();
        });
        // However run() ends, by a stop or by a failure to start, the waiter is woken (if no
        // signal came) and joined: a thread left joinable would end the process abruptly.
        struct WakeAndJoin {
            std::thread& waiter;
            ~WakeAndJoin()
            {
                pthread_kill(waiter.native_handle(), SIGTERM);
                waiter.join();
            }
        } wakeAndJoin{signalWaiter};

        std::printf("listening %d\n", server.port());
        std::fflush(stdout);
        server.run();
    } catch (const std::exception& error) {
        std::cerr << "gemvalo-server: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
