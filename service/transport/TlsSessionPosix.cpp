#include "service/transport/TlsSession.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

namespace gemvalo {

std::string tlsVersionOf(void* easy)
{
    curl_tlssessioninfo* info = nullptr;
    if (curl_easy_getinfo(static_cast<CURL*>(easy), CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK ||
        !info || info->backend != CURLSSLBACKEND_OPENSSL || !info->internals)
        return {};
    return SSL_get_version(static_cast<const SSL*>(info->internals));
}

std::string certificateRefusalNote(void* easy)
{
    long result = X509_V_OK;
    if (curl_easy_getinfo(static_cast<CURL*>(easy), CURLINFO_SSL_VERIFYRESULT, &result) != CURLE_OK)
        return {};
    switch (result) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        return "the certificate's authority is not trusted by this system";
    default: return {};
    }
}

} // namespace gemvalo
