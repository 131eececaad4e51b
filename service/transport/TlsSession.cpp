#include "service/transport/TlsSession.h"

namespace gemvalo {

std::string readableCertificateName(std::string_view name)
{
    // Over OpenSSL libcurl writes each part as KEY = value, a value with a comma or the like in
    // double quotes (a quote inside escaped with a backslash); elsewhere as KEY=value.
    std::string text;
    bool quoted = false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (quoted && c == '\\' && i + 1 < name.size()) {
            text += c;
            text += name[++i];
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
