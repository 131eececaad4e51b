/*
 * Prints the text on standard output and reports through the flush whether it got out.
 */
#include "app/InformationOutput.h"

#include <iostream>

namespace gemvalo {

bool showInformation(const std::string& text)
{
    std::cout << text;
    return static_cast<bool>(std::cout.flush());
}

} // namespace gemvalo
