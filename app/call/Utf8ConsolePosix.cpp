#include "app/call/Utf8Console.h"

// The arguments arrive as the bytes the caller typed, and the terminal reads what it is given:
// with the UTF-8 locale of the systems the tool runs on there is nothing to convert.

namespace gemvalo {

Utf8Console::Utf8Console(int argc, char** argv) : m_arguments(argv, argv + argc)
{}

Utf8Console::~Utf8Console() = default;

bool Utf8Console::consoleEnding()
{
    return false;
}

} // namespace gemvalo
