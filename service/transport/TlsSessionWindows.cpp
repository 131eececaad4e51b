#include "service/transport/TlsSession.h"

#include <curl/curl.h>

#include <windows.h>
#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>

namespace gemvalo {

std::string tlsVersionOf(void* easy)
{
    curl_tlssessioninfo* session = nullptr;
    if (curl_easy_getinfo(static_cast<CURL*>(easy), CURLINFO_TLS_SSL_PTR, &session) != CURLE_OK ||
        !session || session->backend != CURLSSLBACKEND_SCHANNEL || !session->internals)
        return {};
    SecPkgContext_ConnectionInfo info{};
    if (QueryContextAttributesW(static_cast<CtxtHandle*>(session->internals),
                                SECPKG_ATTR_CONNECTION_INFO, &info) != SEC_E_OK)
        return {};
    // Named as OpenSSL names them, so the line reads the same on both systems.
    const DWORD protocol = info.dwProtocol;
    if (protocol & SP_PROT_TLS1_3)
        return "TLSv1.3";
    if (protocol & SP_PROT_TLS1_2)
        return "TLSv1.2";
    if (protocol & SP_PROT_TLS1_1)
        return "TLSv1.1";
    if (protocol & SP_PROT_TLS1_0)
        return "TLSv1";
    return {};
}

// Schannel's own reasons, and the certificate check's, name an untrusted authority.
std::string certificateRefusalNote(void*)
{
    return {};
}

} // namespace gemvalo
