#include "service/transport/TlsSession.h"

namespace gemvalo {
namespace {

bool isControl(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

} // namespace

std::string readableCertificateName(std::string_view name)
{
    // Over OpenSSL libcurl writes each part as KEY = value, a value with a comma or the like in
    // double quotes (a quote inside escaped with a backslash); elsewhere as KEY=value. The name is
    // the server's to choose and goes to a terminal: a control character shows as '?', so that
    // it can move no cursor and start no escape sequence there.
    std::string text;
    bool quoted = false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = isControl(name[i]) ? '?' : name[i];
        if (quoted && c == '\\' && i + 1 < name.size()) {
            text += c;
            text += isControl(name[i + 1]) ? '?' : name[i + 1];
            ++i;
            continue;
        }
        if (c == '"')
            quoted = !quoted;
        if (!quoted && name.substr(i).starts_with(" = ")) {
            text += '=';
            i += 2;
            continue;
        }
        text += c;
    }
    return text;
}

} // namespace gemvalo
