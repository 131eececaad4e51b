#pragma once

// The tool speaks UTF-8 on every system: its arguments are read as UTF-8 and what it prints is
// UTF-8, whether it goes to a console, a pipe or a file. Where a console has a code page of its
// own (Windows), the console reads UTF-8 while the tool runs and gets its own back afterwards:
// when the tool returns, and also when Ctrl+C, Ctrl+Break or closing the console ends it.

#include <string>
#include <vector>

namespace gemvalo {

class Utf8Console {
public:
    Utf8Console(int argc, char** argv);
    ~Utf8Console();
    Utf8Console(const Utf8Console&) = delete;
    Utf8Console& operator=(const Utf8Console&) = delete;

    // The command line, the program's name first.
    const std::vector<std::string>& arguments() const { return m_arguments; }

    // What the system calls when a console event is about to end the tool: the console gets its
    // own code page back. Returns false, so that the event still ends the tool. Does nothing
    // where consoles have no code page.
    static bool consoleEnding();

private:
    std::vector<std::string> m_arguments;
};

} // namespace gemvalo
