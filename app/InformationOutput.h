#pragma once

// Where the window's answer to --help and --version goes: its standard output, as any program's.
// A Windows GUI program started from a console has no standard output: the text goes to the
// console it was started from, or, started from the desktop, into a message box.

#include <string>

namespace gemvalo {

// Returns whether the text was shown.
bool showInformation(const std::string& text);

} // namespace gemvalo
