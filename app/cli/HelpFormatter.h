#pragma once

// What the command-line programs' help has in common, whatever each lays out: option names
// written as the other programs of the system write them.

#include <CLI/CLI.hpp>

#include <cstddef>
#include <string>

namespace gemvalo {

class HelpFormatter : public CLI::Formatter {
public:
    // "-h, --help", not CLI11's "-h,--help".
    std::string make_option_name(const CLI::Option* option, bool positional) const override
    {
        std::string names = Formatter::make_option_name(option, positional);
        for (std::size_t comma = names.find(','); comma != std::string::npos;
             comma = names.find(',', comma + 1))
            names.insert(++comma, " ");
        return names;
    }
};

} // namespace gemvalo
