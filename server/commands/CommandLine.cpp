/*
 * Describes gemvalo-server's command line to CLI11 and acts on it. The constructor registers the
 * server's options and the price and settings commands, each tied to a member that receives its
 * value. parse() must come next: it fills those members and returns an exit status if the program
 * should end there. runCommand() then runs the command that was named, or returns nothing when
 * there was none. Refusals inside parse() travel as BadArguments, which it prints with as much of
 * the usage as the exception asks for.
 */
#include "server/commands/CommandLine.h"

#include "app/cli/HelpFormatter.h"
#include "server/commands/PriceCommands.h"
#include "server/commands/SettingsCommands.h"
#include "settings/Version.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace gemvalo::server {

// Tries XDG_DATA_HOME, then HOME, then a bare file name in the working directory. With only
// HOME=/srv/g set, the result is /srv/g/.local/share/gemvalo/gemvalo-server.db. With makeFolder
// false the disk is not touched.
std::string defaultDatabasePath(bool makeFolder)
{
    std::filesystem::path dir;
    // An empty or relative value counts as unset, as the XDG rules ask.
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

namespace {

// --help: what the program does, between the synopsis and the options.
constexpr std::string_view kAbout =
    "Serves the Gemvalo price service for the Gemvalo window: its SOAP 1.1 operations,\n"
    "its WSDL and the web pages the window's links open, with prices, texts and links\n"
    "from an SQLite database that it picks up edits of while it runs. It prints\n"
    "\"listening PORT\" once it accepts connections and serves until SIGINT or SIGTERM.\n"
    "The commands below let the maker's people change prices and settings without SQL.";

constexpr std::string_view kCommandsNote =
    "The commands print the database they use, never create one and keep SQLite's\n"
    "default journal, so that they work under sudo beside the running service, which\n"
    "serves a change within a second. Exit status: 0 done, 1 refused (nothing changed),\n"
    "2 bad arguments.";

constexpr std::string_view kWrongCommand = "unknown command or wrong arguments";

} // namespace

// A command line the program refuses, with what of the usage follows the message.
class BadArguments : public std::runtime_error {
public:
    // None prints the message alone, Synopsis adds the usage lines, WithOptions adds the server's
    // options after them.
    enum class Usage { None, Synopsis, WithOptions };
    BadArguments(const std::string& message, Usage usage)
        : std::runtime_error(message), m_usage(usage)
    {}
    Usage usage() const { return m_usage; }

private:
    Usage m_usage;
};

namespace {

int readPort(std::string_view text)
{
    int port = -1;
    // from_chars stops at the first character it cannot use, so end must be compared as well:
    // "80x" reads as 80 but is refused. Too many digits show in ec, and an empty text fails there
    // too.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (ec != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535)
        throw BadArguments("--port wants a number from 0 to 65535, not '" + std::string(text) + "'",
                           BadArguments::Usage::None);
    return port;
}

// The commands that run something under APP: APP itself when it has none under it.
std::vector<const CLI::App*> leafCommands(const CLI::App& app)
{
    // The empty filter asks CLI11 for every subcommand defined; without an argument it would
    // return only those found on the command line.
    const std::vector<const CLI::App*> below = app.get_subcommands({});
    if (below.empty())
        return {&app};
    std::vector<const CLI::App*> leaves;
    for (const CLI::App* command : below)
        for (const CLI::App* leaf : leafCommands(*command))
            leaves.push_back(leaf);
    return leaves;
}

// "prices import" for that command, "" for the program.
std::string commandPath(const CLI::App& command)
{
    // The program itself adds no word, which ends the recursion.
    if (command.get_parent() == nullptr)
        return {};
    const std::string above = commandPath(*command.get_parent());
    return above.empty() ? command.get_name() : above + " " + command.get_name();
}

// Help, version and the options kept out of the help have no place in a synopsis.
bool inSynopsis(const CLI::App& command, const CLI::Option* option)
{
    // An empty group is CLI11's way of hiding an option, used here for --static-reply.
    return option != command.get_help_ptr() && option != command.get_version_ptr() &&
           !option->get_group().empty();
}

// The words of COMMAND's synopsis: its path, its options ("[--db PATH]"; --db left out where
// every command takes it) and its operands.
std::vector<std::string> synopsisWords(const CLI::App& command, bool withDatabase)
{
    // Options go first and operands last, hence two passes over the same list. "prices export"
    // gives [--db PATH] and then [FILE], in brackets because it is optional; import's FILE is
    // required and stands bare.
    std::vector<std::string> words{commandPath(command)};
    for (const CLI::Option* option : command.get_options()) {
        if (!inSynopsis(command, option) || option->get_positional() ||
            (!withDatabase && option->get_name() == "--db"))
            continue;
        std::string word = "[" + option->get_name();
        if (!option->get_type_name().empty())
            word += " " + option->get_type_name();
        words.push_back(word + "]");
    }
    for (const CLI::Option* option : command.get_options())
        if (option->get_positional())
            words.push_back(option->get_required() ? option->get_name()
                                                   : "[" + option->get_name() + "]");
    return words;
}

// "Usage:", then a line for each way to run APP: the server with its options, then each
// command under APP. help2man makes the manual's synopsis of these lines, one line each.
std::string synopsis(const CLI::App& app)
{
    std::string text;
    const auto addLine = [&text](const std::vector<std::string>& words) {
        // The first line gets "Usage:", later ones "or:", padded so that the program names line
        // up.
        text += text.empty() ? "Usage: gemvalo-server" : "  or:  gemvalo-server";
        for (const std::string& word : words)
            text += " " + word;
        text += "\n";
    };
    // Also called for a single command's help, where the line for running the server does not
    // belong.
    if (app.get_parent() == nullptr)
        addLine({"[OPTION]..."});
    // An app without commands is its own leaf; the parent test keeps the program itself from being
    // listed as a command.
    for (const CLI::App* command : leafCommands(app))
        if (command->get_parent() != nullptr)
            addLine(synopsisWords(*command, true));
    return text;
}

} // namespace

// The help in the program's own layout: the synopsis first, then what it does, its options
// and its commands, each once with its description.
class HelpLayout : public HelpFormatter {
public:
    HelpLayout() { column_width(20); }

    // CLI11 calls this for the program or for the command whose help was asked for, so each part
    // checks what app has. The two unnamed parameters are not used.
    std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override
    {
        std::string text = synopsis(*app) + app->get_description() + "\n\nOptions:\n";
        text += optionLines(*app);
        if (!app->get_subcommands({}).empty()) {
            text += "\nCommands:\n";
            for (const CLI::App* command : leafCommands(*app)) {
                // Leaves --db out, since every command takes it and it would repeat on each line.
                std::string words;
                for (const std::string& word : synopsisWords(*command, false))
                    words += (words.empty() ? "" : " ") + word;
                std::ostringstream line;
                CLI::detail::format_help(line, words, command->get_description(), 26);
                text += line.str();
            }
        }
        if (app->get_parent() == nullptr)
            text += "\n" + std::string(kCommandsNote) + "\n";
        return text;
    }

    // Separate from make_help() because parse() prints these lines alone after some refusals.
    std::string optionLines(const CLI::App& app) const
    {
        std::string lines;
        for (const CLI::Option* option : app.get_options())
            if (option->nonpositional() && !option->get_group().empty())
                lines += make_option(option, false);
        return lines;
    }
};

CommandLine::~CommandLine() = default;

CommandLine::CommandLine()
    : m_help(std::make_shared<HelpLayout>()), m_app(std::string(kAbout), "gemvalo-server")
{
    // Subcommands copy the formatter, option defaults, extras setting and help flag from their
    // parent when they are added, so all of these must be set before addCommands() runs.
    m_app.formatter(m_help);
    // An option given twice takes its last value; a word nobody takes is named in the program's
    // own words (refuseLeftOvers), not refused by CLI11.
    m_app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    m_app.allow_extras();
    // No command means serve; two commands in one call are refused. That lets the commands share
    // members such as m_file and m_settingKey.
    m_app.require_subcommand(0, 1);
    m_app.set_help_flag("-h,--help", "print this help and exit");

    // CLI11 keeps a reference to the variable it fills, and the callbacks below keep this, so the
    // object has to stay where it was built.
    m_app
        .add_option("--listen", config.http.listenAddress,
                    "address to listen on (default 127.0.0.1)")
        ->type_name("ADDRESS");
    // Taken as text and converted by readPort(), so that a bad number is refused in this program's
    // words and not in CLI11's.
    m_app
        .add_option_function<std::string>(
            "--port", [this](const std::string& text) { config.http.port = readPort(text); },
            "port to listen on; 0 takes a free one (default the window's port)")
        ->type_name("N");
    m_app
        .add_option("--db", config.databasePath,
                    "SQLite database, created and seeded when missing\n"
                    "(default $XDG_DATA_HOME/gemvalo/gemvalo-server.db)")
        ->type_name("PATH");
    m_app
        .add_option_function<std::string>(
            "--namespace",
            [this](const std::string& uri) {
                if (uri.empty())
                    throw BadArguments("--namespace must not be empty", BadArguments::Usage::None);
                config.serviceNamespace = uri;
            },
            "the service's XML namespace (default the window's)")
        ->type_name("URI");
    // Empty is none: the service's unit passes both, empty where its settings name no pair.
    m_app
        .add_option("--tls-cert", config.http.tlsCertificateFile,
                    "serve HTTPS with this PEM certificate (its chain may follow it);\n"
                    "needs --tls-key; SIGHUP reads both again for new connections")
        ->type_name("FILE");
    m_app.add_option("--tls-key", config.http.tlsKeyFile, "the PEM private key of --tls-cert")
        ->type_name("FILE");
    m_app.add_flag("--log-calls", config.logCalls,
                   "print a line for every SOAP call answered: call OPERATION STATUS");
    // For measuring the HTTP core alone; not for users, so not in the help.
    m_app.add_flag("--static-reply", config.staticReply)->group("");
    m_app.set_version_flag(
        "--version", [] { return version::versionText("gemvalo-server"); },
        "print the version and exit");
    addCommands();
}

void CommandLine::addCommands()
{
    // Every command reads the same database option; the server's own --db makes a missing one.
    const auto addDatabase = [this](CLI::App& command) {
        command
            .add_option_function<std::string>(
                "--db",
                [this](const std::string& path) {
                    // runCommand() reads an empty m_database as "not given", so an empty path let
                    // through here would make the command work on the default database.
                    if (path.empty())
                        throw BadArguments("--db needs a path", BadArguments::Usage::None);
                    m_database = path;
                },
                "the SQLite database, never created by a command\n"
                "(default $XDG_DATA_HOME/gemvalo/gemvalo-server.db)")
            ->type_name("PATH");
    };

    CLI::App* prices = m_app.add_subcommand("prices", "the diamond price list as a CSV sheet");
    // "prices" alone does nothing, so one of its subcommands has to follow.
    prices->require_subcommand(1);
    m_export = prices->add_subcommand("export",
                                      "write the diamond price list as a CSV sheet (to standard\n"
                                      "output without FILE): per weight bracket a header row\n"
                                      "(1.00-1.49) with the clarities, then one row per colour,\n"
                                      "US dollars per carat in the cells");
    addDatabase(*m_export);
    // The option is kept, not just its text, so that runCommand() can tell whether FILE was given
    // at all.
    m_exportFile = m_export->add_option("FILE", m_file);

    m_import = prices->add_subcommand("import",
                                      "check the whole sheet and report every fault with its row\n"
                                      "and column; only then replace the price list in one\n"
                                      "transaction, keeping the previous one as\n"
                                      "NAME-prices-YYYYMMDD-HHMMSS.csv beside the database;\n"
                                      "--dry-run changes nothing and tells what would change");
    addDatabase(*m_import);
    m_import->add_flag("--dry-run", m_dryRun, "tell what would change and change nothing");
    m_import->add_option("FILE", m_file)->required();

    CLI::App* settings = m_app.add_subcommand("settings", "the service's settings");
    settings->require_subcommand(1);
    m_list = settings->add_subcommand("list", "every setting with its value and what it is for");
    addDatabase(*m_list);
    m_get = settings->add_subcommand("get", "one setting's value");
    addDatabase(*m_get);
    m_get->add_option("KEY", m_settingKey)->required();
    m_set =
        settings->add_subcommand("set", "change a text, a link, the maximum weight, the exchange\n"
                                        "rate, the discount or a cut factor (cut.EX), checked as\n"
                                        "the service checks it when it loads");
    addDatabase(*m_set);
    // Both options are kept for takeDashValue(), which asks whether each of them got a word.
    m_key = m_set->add_option("KEY", m_settingKey)->required();
    m_value = m_set->add_option("VALUE", m_settingValue)->required();
}

// Returns nothing when the program should carry on, 0 after printing help or the version, 1 when
// that text could not be written, and 2 for refused arguments.
std::optional<int> CommandLine::parse(int argc, char** argv)
{
    const auto answer = [](const std::string& text) {
        // Flushed before the stream is tested, so that a failed write, to a full disk for
        // instance, shows in the exit status.
        std::cout << text << std::flush;
        return std::cout ? 0 : 1;
    };
    try {
        // Two levels are needed because an exception thrown in a handler is not caught by the
        // handlers beside it: the inner one turns CLI11's errors into BadArguments, the outer one
        // prints them.
        try {
            m_app.parse(argc, argv);
        } catch (const CLI::Success&) {
            // Help and version requests derive from Success, which is itself a ParseError, so they
            // must be let through before the handler for ParseError sees them.
            throw;
        } catch (const CLI::RequiredError& error) {
            // CLI11 takes "-x" in "settings set KEY -x" for an unknown option and reports VALUE as
            // missing. If the word can serve as the value, the error is dropped and the checks
            // below go on.
            if (!takeDashValue()) {
                // An unknown word is probably the real cause, so it is named first; the next line
                // is reached only when there is none.
                refuseLeftOvers();
                throw meaning(error, "");
            }
        } catch (const CLI::ParseError& error) {
            refuseLeftOvers();
            throw meaning(error, argc > 1 ? argv[argc - 1] : "");
        } catch (const BadArguments&) {
            // Thrown by an option's callback, such as the one for --port. A word nobody took still
            // goes first.
            refuseLeftOvers();
            throw;
        }
        // Extras are allowed, so CLI11 accepts unknown words without an error and they have to be
        // looked for even after a parse that succeeded.
        refuseLeftOvers();
        // The server's own options do not go with a command. "--db X prices export" is refused,
        // while "prices export --db X" sets the command's option.
        if (inCommand())
            for (const CLI::Option* option : m_app.get_options())
                if (option->count() > 0)
                    throw BadArguments(std::string(kWrongCommand), BadArguments::Usage::Synopsis);
        // True when exactly one of the two is empty.
        if (config.http.tlsCertificateFile.empty() != config.http.tlsKeyFile.empty())
            throw BadArguments("--tls-cert and --tls-key go together: give both or neither",
                               BadArguments::Usage::None);
        return std::nullopt;
    } catch (const CLI::CallForHelp&) {
        return answer(m_app.help());
    } catch (const CLI::CallForVersion& text) {
        return answer(text.what());
    } catch (const BadArguments& error) {
        std::cerr << "gemvalo-server: " << error.what() << '\n';
        // WithOptions passes this test too, so it prints the synopsis and then the options.
        if (error.usage() != BadArguments::Usage::None)
            std::cerr << synopsis(m_app);
        if (error.usage() == BadArguments::Usage::WithOptions)
            std::cerr << m_help->optionLines(m_app);
        return 2;
    }
}

// "settings set KEY -x": a value may begin with a dash, so the one word left over after KEY is
// the value. Returns whether it took one.
bool CommandLine::takeDashValue()
{
    // Applies only when "settings set" got its KEY but no VALUE.
    if (!m_set->parsed() || m_key->count() == 0 || m_value->count() > 0)
        return false;
    const std::vector<std::string> words = m_set->remaining();
    // With two or more words left there is no telling which is the value, so none is taken.
    if (words.size() != 1)
        return false;
    // m_settingValue is what runCommand() uses; m_dashValue remembers that the word was taken, for
    // refuseLeftOvers().
    m_dashValue = m_settingValue = words.front();
    return true;
}

// Words no option or command took: the first is named (an option), or the command is wrong.
void CommandLine::refuseLeftOvers() const
{
    // The argument makes CLI11 include words left over in subcommands, not just in the program
    // itself.
    std::vector<std::string> words = m_app.remaining(true);
    // CLI11 still lists the value that takeDashValue() took, which would otherwise be refused as
    // an unknown option.
    if (m_dashValue)
        std::erase(words, *m_dashValue);
    if (words.empty())
        return;
    const std::string& word = words.front();
    // A word with a dash is named as an option with or without a command. Inside a command the
    // server's options are not printed, since they do not apply there.
    if (word.starts_with("-"))
        throw BadArguments("unknown option " + word, inCommand()
                                                         ? BadArguments::Usage::Synopsis
                                                         : BadArguments::Usage::WithOptions);
    if (inCommand())
        throw BadArguments(std::string(kWrongCommand), BadArguments::Usage::Synopsis);
    throw BadArguments("unknown command " + word, BadArguments::Usage::WithOptions);
}

// CLI11's refusals in this program's words. An option short of its value is the last word,
// since CLI11 takes whatever word follows an option as its value.
BadArguments CommandLine::meaning(const CLI::ParseError& error,
                                  const std::string& lastArgument) const
{
    // ArgumentMismatch means an option got the wrong number of values. With "--port" as the last
    // word this gives "--port needs a value".
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) && lastArgument.starts_with("-")) {
        // Drops a value attached with "="; without one, find() returns npos and the whole word is
        // kept.
        const std::string option = lastArgument.substr(0, lastArgument.find('='));
        // The one option of the commands that takes a value is --db, hence a path.
        if (inCommand())
            return BadArguments(option + " needs a path", BadArguments::Usage::None);
        return BadArguments(option + " needs a value", BadArguments::Usage::WithOptions);
    }
    if (inCommand())
        return BadArguments(std::string(kWrongCommand), BadArguments::Usage::Synopsis);
    return BadArguments(error.what(), BadArguments::Usage::WithOptions);
}

// Call after parse(). At most one command can have been parsed, so the order of the tests does not
// matter.
std::optional<int> CommandLine::runCommand() const
{
    // Passes false so that looking for the default database does not create its folder: commands
    // work on an existing database.
    const std::string database = m_database.empty() ? defaultDatabasePath(false) : m_database;
    // Without FILE the export gets no file name and is left to write to the stream passed along.
    if (m_export->parsed())
        return exportPrices(database,
                            m_exportFile->count() > 0 ? std::optional(m_file) : std::nullopt,
                            std::cout, std::cerr);
    if (m_import->parsed())
        return importPrices(database, m_file, m_dryRun, std::cout, std::cerr);
    if (m_list->parsed())
        return listSettings(database, std::cout, std::cerr);
    if (m_get->parsed())
        return getSetting(database, m_settingKey, std::cout, std::cerr);
    if (m_set->parsed())
        return setSetting(database, m_settingKey, m_settingValue, std::cout, std::cerr);
    // No command was given; what happens next is up to the caller.
    return std::nullopt;
}

} // namespace gemvalo::server
