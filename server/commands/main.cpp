// gemvalo-server: the reference price service. Reads its options, serves until SIGINT or
// SIGTERM, and prints "listening PORT" once it accepts connections.

#include "server/commands/PriceCommands.h"
#include "server/commands/SettingsCommands.h"
#include "server/soap/ReferenceServer.h"
#include "settings/Version.h"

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
#include <vector>

namespace {

using gemvalo::server::ServerConfig;

constexpr std::string_view kSynopsis =
    "Usage: gemvalo-server [--listen ADDRESS] [--port N] [--db PATH] [--namespace URI]\n"
    "                      [--log-calls]\n"
    "  or:  gemvalo-server prices export [--db PATH] [FILE]\n"
    "  or:  gemvalo-server prices import [--db PATH] [--dry-run] FILE\n"
    "  or:  gemvalo-server settings list|get KEY|set KEY VALUE [--db PATH]\n";

constexpr std::string_view kOptions =
    "  --listen ADDRESS  address to listen on (default 127.0.0.1)\n"
    "  --port N          port to listen on; 0 takes a free one (default the window's port)\n"
    "  --db PATH         SQLite database, created and seeded when missing\n"
    "                    (default $XDG_DATA_HOME/gemvalo/gemvalo-server.db)\n"
    "  --namespace URI   the service's XML namespace (default the window's)\n"
    "  --log-calls       print a line for every SOAP call answered: call OPERATION STATUS\n"
    "  -h, --help        print this help and exit\n"
    "  --version         print the version and exit\n";

constexpr std::string_view kCommands =
    "\n"
    "Commands:\n"
    "  prices export [FILE]    write the diamond price list as a CSV sheet (to standard\n"
    "                          output without FILE): per weight bracket a header row\n"
    "                          (1.00-1.49) with the clarities, then one row per colour,\n"
    "                          US dollars per carat in the cells\n"
    "  prices import [--dry-run] FILE\n"
    "                          check the whole sheet and report every fault with its row\n"
    "                          and column; only then replace the price list in one\n"
    "                          transaction, keeping the previous one as\n"
    "                          NAME-prices-YYYYMMDD-HHMMSS.csv beside the database;\n"
    "                          --dry-run changes nothing and tells what would change\n"
    "  settings list           every setting with its value and what it is for\n"
    "  settings get KEY        one setting's value\n"
    "  settings set KEY VALUE  change a text, a link, the maximum weight, the exchange\n"
    "                          rate, the discount or a cut factor (cut.EX), checked as\n"
    "                          the service checks it when it loads\n"
    "\n"
    "The commands print the database they use, never create one and keep SQLite's\n"
    "default journal, so that they work under sudo beside the running service, which\n"
    "serves a change within a second. Exit status: 0 done, 1 refused (nothing changed),\n"
    "2 bad arguments.\n";

// --help: what the program does between the synopsis and the options.
constexpr std::string_view kAbout =
    "Serves the Gemvalo price service for the Gemvalo window: its SOAP 1.1 operations,\n"
    "its WSDL and the web pages the window's links open, with prices, texts and links\n"
    "from an SQLite database that it picks up edits of while it runs. It prints\n"
    "\"listening PORT\" once it accepts connections and serves until SIGINT or SIGTERM.\n"
    "The commands below let the maker's people change prices and settings without SQL.\n"
    "\n"
    "Options:\n";

// $XDG_DATA_HOME/gemvalo, or ~/.local/share/gemvalo, or the working directory; the server
// makes the folder, the commands never do.
std::string defaultDatabasePath(bool makeFolder)
{
    std::filesystem::path dir;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/')
        dir = data;
    else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/')
        dir = std::filesystem::path(home) / ".local" / "share";
    if (dir.empty())
        return "gemvalo-server.db";
    dir /= "gemvalo";
    if (makeFolder)
        std::filesystem::create_directories(dir);
    return (dir / "gemvalo-server.db").string();
}

void printUsage(std::ostream& out)
{
    out << kSynopsis << kOptions;
}

// "prices ..." and "settings ...": the arguments after the program's name.
int runCommand(std::vector<std::string> args)
{
    std::string database;
    bool dryRun = false;
    std::vector<std::string> words;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--db") {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                std::cerr << "gemvalo-server: --db needs a path\n";
                return 2;
            }
            database = args[++i];
        } else if (args[i] == "--dry-run" && args[0] == "prices") {
            dryRun = true;
        } else if (args[i].starts_with("--") && !(words.size() == 3 && words[1] == "set")) {
            std::cerr << "gemvalo-server: unknown option " << args[i] << "\n" << kSynopsis;
            return 2;
        } else {
            words.push_back(args[i]);
        }
    }
    if (database.empty())
        database = defaultDatabasePath(false);
    const std::string group = words.empty() ? "" : words[0];
    const std::string verb = words.size() < 2 ? "" : words[1];
    const std::size_t operands = words.size() < 2 ? 0 : words.size() - 2;
    using namespace gemvalo::server;
    if (group == "prices" && verb == "export" && operands <= 1 && !dryRun)
        return exportPrices(database, operands == 1 ? std::optional(words[2]) : std::nullopt,
                            std::cout, std::cerr);
    if (group == "prices" && verb == "import" && operands == 1)
        return importPrices(database, words[2], dryRun, std::cout, std::cerr);
    if (group == "settings" && verb == "list" && operands == 0)
        return listSettings(database, std::cout, std::cerr);
    if (group == "settings" && verb == "get" && operands == 1)
        return getSetting(database, words[2], std::cout, std::cerr);
    if (group == "settings" && verb == "set" && operands == 2)
        return setSetting(database, words[2], words[3], std::cout, std::cerr);
    std::cerr << "gemvalo-server: unknown command or wrong arguments\n" << kSynopsis;
    return 2;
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
            std::cout << kSynopsis << kAbout << kOptions << kCommands << std::flush;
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
        if (option == "--log-calls") {
            config.logCalls = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::cerr << "gemvalo-server: " << option << " needs a value\n";
            printUsage(std::cerr);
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
            std::cerr << "gemvalo-server: unknown option " << option << '\n';
            printUsage(std::cerr);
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
    if (argc > 1 &&
        (std::string_view(argv[1]) == "prices" || std::string_view(argv[1]) == "settings"))
        return runCommand(std::vector<std::string>(argv + 1, argv + argc));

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
            config.databasePath = defaultDatabasePath(true);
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
