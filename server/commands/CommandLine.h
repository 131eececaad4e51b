#pragma once

// gemvalo-server's command line: the server's options, and the operator's commands (prices,
// settings) with theirs, read with CLI11 and refused in the program's own words.

#include "server/soap/ReferenceServer.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <optional>
#include <string>

namespace gemvalo::server {

class HelpLayout;
class BadArguments;

// $XDG_DATA_HOME/gemvalo/gemvalo-server.db, or under ~/.local/share/gemvalo, or in the working
// directory; the server makes the folder (makeFolder), the commands never do.
std::string defaultDatabasePath(bool makeFolder);

class CommandLine {
public:
    CommandLine();
    ~CommandLine();

    // Reads the arguments. Returns the exit status where the program ends with them: after
    // the help, the version or the report of a bad argument.
    std::optional<int> parse(int argc, char** argv);

    // The command asked for, run; nothing where the server is to run.
    std::optional<int> runCommand() const;

    ServerConfig config;

private:
    void addCommands();
    bool takeDashValue();
    void refuseLeftOvers() const;
    BadArguments meaning(const CLI::ParseError& error, const std::string& lastArgument) const;
    bool inCommand() const { return !m_app.get_subcommands().empty(); }

    std::shared_ptr<HelpLayout> m_help;
    CLI::App m_app;
    CLI::App* m_export = nullptr;
    CLI::App* m_import = nullptr;
    CLI::App* m_list = nullptr;
    CLI::App* m_get = nullptr;
    CLI::App* m_set = nullptr;
    CLI::Option* m_exportFile = nullptr;
    CLI::Option* m_key = nullptr;
    CLI::Option* m_value = nullptr;
    std::optional<std::string> m_dashValue;

    std::string m_database;
    std::string m_file;
    std::string m_settingKey;
    std::string m_settingValue;
    bool m_dryRun = false;
};

} // namespace gemvalo::server
