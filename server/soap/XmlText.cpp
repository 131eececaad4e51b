/*
 * Makes text fit for XML and HTML answers and shortens or trims what came from outside. The
 * functions work on bytes and rely on UTF-8, in which bytes of multi-byte characters never look
 * like ASCII.
 */
#include "server/soap/XmlText.h"

namespace gemvalo::server {

void appendEscaped(std::string& out, std::string_view text)
{
    // Start of the run not yet copied. For "a<b" the loop copies "a" and "&lt;" at index 1 and
    // sets this to 2; the tail "b" follows after the loop.
    std::size_t plainFrom = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string_view replacement;
        switch (text[i]) {
        case '&': replacement = "&amp;"; break;
        case '<': replacement = "&lt;"; break;
        case '>': replacement = "&gt;"; break;
        case '"': replacement = "&quot;"; break;
        case '\'': replacement = "&#39;"; break;
        case '\t':
        case '\n':
        case '\r': continue;
        default:
            // XML 1.0 has no way to carry the other control characters at all.
            if (static_cast<unsigned char>(text[i]) >= 0x20)
                continue;
        }
        // A dropped control character gets here with an empty replacement, so it ends the run and
        // adds nothing.
        out.append(text.substr(plainFrom, i - plainFrom));
        out.append(replacement);
        plainFrom = i + 1;
    }
    out.append(text.substr(plainFrom));
}

std::string escaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    appendEscaped(out, text);
    return out;
}

std::string quoted(std::string_view text, std::size_t characters)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes are not counted, so the cut falls before a whole character. With a
        // limit of 2, "añb" becomes "añ…", while "añ" is returned unchanged.
        const bool continuation = (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
        if (!continuation && count++ == characters)
            return std::string(text.substr(0, i)) + "…";
    }
    return std::string(text);
}

std::string_view trimmedSpace(std::string_view text)
{
    constexpr std::string_view kSpace = " \t\r\n";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos)
        return {};
    // A view into the caller's text, valid only as long as that text is. The second search cannot
    // fail, since the first one found a character.
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

} // namespace gemvalo::server
