#include "service/credentials/Credentials.h"

namespace gemvalo {

void wipe(std::string& text)
{
    // The whole buffer, not only the text: a string moved from keeps its bytes in its own small
    // buffer beyond its new, empty end. Through a volatile pointer, so that the stores are not
    // dropped as dead.
    text.resize(text.capacity());
    volatile char* bytes = text.data();
    for (std::size_t i = 0; i < text.size(); ++i)
        bytes[i] = '\0';
    text.clear();
}

Credentials::~Credentials()
{
    wipe(userName);
    wipe(password);
}

} // namespace gemvalo
