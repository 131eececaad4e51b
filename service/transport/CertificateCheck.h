#pragma once

// The program's own check of the service's certificate, where the TLS library's check cannot be
// relied on (Schannel checks nothing under Wine): the chain of the certificate that a finished
// handshake brought is built from the system's certificate store and checked for the host name.

#include <optional>
#include <string>

namespace gemvalo {

// Why the certificate of the TLS session `tlsSession` (libcurl's CURLINFO_TLS_SSL_PTR) is refused
// for `host`, in words for the failure message; nothing when it is trusted. Revoked certificates
// are refused; a revocation status that cannot be learnt (no list reachable) is accepted, as
// shops whose proxies block the authorities' lists need. Throws only std::bad_alloc.
std::optional<std::string> certificateRefusal(void* tlsSession, const std::string& host);

} // namespace gemvalo
