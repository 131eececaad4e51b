#include "service/transport/TlsSession.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

namespace gemvalo {

std::string tlsVersionOf(void* easy)
{
    curl_tlssessioninfo* info = nullptr;
    if (curl_easy_getinfo(static_cast<CURL*>(easy), CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK ||
        !info || info->backend != CURLSSLBACKEND_OPENSSL || !info->internals)
        return {};
    return SSL_get_version(static_cast<const SSL*>(info->internals));
}

} // namespace gemvalo
