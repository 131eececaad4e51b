#include "service/transport/TlsSession.h"

namespace gemvalo {

// Schannel names its version through SECPKG_ATTR_CONNECTION_INFO; until that is read here the
// version stays unknown and only the certificate is told.
std::string tlsVersionOf(void*)
{
    return {};
}

// Schannel's own reasons name an untrusted authority.
std::string certificateRefusalNote(void*)
{
    return {};
}

} // namespace gemvalo
