#pragma once

// Escaping of text for XML and HTML output; both need the same five characters. And how much
// of a request an answer may quote.

#include <string>
#include <string_view>

namespace gemvalo::server {

// Appends text with & < > " ' escaped, fit for element content and quoted attributes;
// control characters that XML 1.0 cannot carry are dropped.
void appendEscaped(std::string& out, std::string_view text);

std::string escaped(std::string_view text);

// The characters of a request that an answer quotes at most.
inline constexpr std::size_t kQuotedCharacters = 64;

// Text from a request as an answer quotes it: at most that many characters (of UTF-8), then
// "…" when there was more, so that no answer grows with what a client sends.
std::string quoted(std::string_view text, std::size_t characters = kQuotedCharacters);

} // namespace gemvalo::server
