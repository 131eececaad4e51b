#include "service/transport/TlsSession.h"

#include <windows.h>
#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>

namespace gemvalo {

std::string tlsVersionOf(void* tlsSession)
{
    SecPkgContext_ConnectionInfo info{};
    if (!tlsSession || QueryContextAttributesW(static_cast<CtxtHandle*>(tlsSession),
                                               SECPKG_ATTR_CONNECTION_INFO, &info) != SEC_E_OK)
        return "unknown";
    const DWORD protocol = info.dwProtocol;
    if (protocol & SP_PROT_TLS1_3)
        return "TLSv1.3";
    if (protocol & SP_PROT_TLS1_2)
        return "TLSv1.2";
    if (protocol & SP_PROT_TLS1_1)
        return "TLSv1.1";
    if (protocol & SP_PROT_TLS1_0)
        return "TLSv1";
    if (protocol & SP_PROT_SSL3)
        return "SSLv3";
    return "unknown";
}

} // namespace gemvalo
