#pragma once

// Escaping of text for XML and HTML output; both need the same five characters.

#include <string>
#include <string_view>

namespace gemvalo::server {

// Appends text with & < > " ' escaped, fit for element content and quoted attributes;
// control characters that XML 1.0 cannot carry are dropped.
void appendEscaped(std::string& out, std::string_view text);

std::string escaped(std::string_view text);

} // namespace gemvalo::server
