#pragma once

// What a finished TLS handshake agreed, for the line that gemvalo-call prints after its result.

#include <string>

namespace gemvalo {

// The protocol version of the TLS session `tlsSession` (libcurl's CURLINFO_TLS_SSL_PTR) as
// OpenSSL names it ("TLSv1.2", "TLSv1.3"); "unknown" when the session cannot tell.
std::string tlsVersionOf(void* tlsSession);

} // namespace gemvalo
