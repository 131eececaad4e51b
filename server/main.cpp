// gemvalo-server: the reference price service. Reads its options, serves until SIGINT or
// SIGTERM, and prints "listening PORT" once it accepts connections.

#include "ReferenceServer.h"
#include "Version.h"

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <pthread.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <thread>

namespace {

using gemvalo::server::ServerConfig;

constexpr std::string_view kUsage =
    "Usage: gemvalo-server [--listen ADDRESS] [--port N] [--db PATH] [--namespace URI]\n"
    "  --listen ADDRESS  address to listen on (default 127.0.0.1)\n"
    "  --port N          port to listen on; 0 takes a free one (default the window's port)\n"
    "  --db PATH         SQLite database, created and seeded when missing\n"
    "                    (default $XDG_DATA_HOME/gemvalo/gemvalo-server.db)\n"
    "  --namespace URI   the service's XML namespace (default the window's)\n"
    "  -h, --help        print this help and exit\n"
    "  --version         print the version and exit\n";

// --help: what the program does between the synopsis and the options.
constexpr std::string_view kAbout =
    "Serves the Gemvalo price service for the Gemvalo window: its SOAP 1.1 operations,\n"
    "its WSDL and the web pages the window's links open, with prices, texts and links\n"
    "from an SQLite database that it picks up edits of while it runs. It prints\n"
    "\"listening PORT\" once it accepts connections and serves until SIGINT or SIGTERM.\n"
    "\n"
    "Options:\n";

// $XDG_DATA_HOME/gemvalo, or ~/.local/share/gemvalo, or the working directory.
std::string defaultDatabasePath()
{
    std::filesystem::path dir;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/')
        dir = data;
    else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/')
        dir = std::filesystem::path(home) / ".local" / "share";
    if (dir.empty())
        return "gemvalo-server.db";
    dir /= "gemvalo";
    std::filesystem::create_directories(dir);
    return (dir / "gemvalo-server.db").string();
}

std::optional<int> parsePort(std::string_view text)
{
    int port = -1;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (ec != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535)
        return std::nullopt;
    return port;
}

// Fills config from the arguments; prints the problem and returns false on a bad one.
bool parseOptions(int argc, char** argv, ServerConfig& config)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--help" || option == "-h") {
            const std::string_view synopsis = kUsage.substr(0, kUsage.find('\n') + 1);
            std::cout << synopsis << kAbout << kUsage.substr(synopsis.size()) << std::flush;
            std::exit(std::cout ? 0 : 1);
        }
        if (option == "--version") {
            std::cout << gemvalo::version::versionText("gemvalo-server") << std::flush;
            std::exit(std::cout ? 0 : 1);
        }
        if (option == "--static-reply") {
            config.staticReply = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::cerr << "gemvalo-server: " << option << " needs a value\n" << kUsage;
            return false;
        }
        const std::string value = argv[++i];
        if (option == "--listen") {
            config.http.listenAddress = value;
        } else if (option == "--port") {
            const std::optional<int> port = parsePort(value);
            if (!port) {
                std::cerr << "gemvalo-server: --port wants a number from 0 to 65535, not '" << value
                          << "'\n";
                return false;
            }
            config.http.port = *port;
        } else if (option == "--db") {
            config.databasePath = value;
        } else if (option == "--namespace") {
            if (value.empty()) {
                std::cerr << "gemvalo-server: --namespace must not be empty\n";
                return false;
            }
            config.serviceNamespace = value;
        } else {
            std::cerr << "gemvalo-server: unknown option " << option << '\n' << kUsage;
            return false;
        }
    }
    return true;
}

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
    ServerConfig config;
    if (!parseOptions(argc, argv, config))
        return 2;

    // Every thread started from here on inherits the blocked signals, so only the waiting
    // thread below ever takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    raiseOpenFileLimit();

    try {
        if (config.databasePath.empty())
            config.databasePath = defaultDatabasePath();
        gemvalo::server::ReferenceServer server(config);

        std::thread signalWaiter([&] {
            int signal = 0;
            sigwait(&stopSignals, &signal);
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
