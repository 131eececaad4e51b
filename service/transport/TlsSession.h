#pragma once

// What a call saw of the TLS of its connection: the protocol version and the server's
// certificate, for a person checking what a program talked to. The version is read from the
// TLS library under libcurl, which differs by system.

#include <string>
#include <string_view>

namespace gemvalo {

struct TlsSession {
    std::string version; // "TLSv1.3"; empty where the system's TLS library does not say
    std::string subject; // "CN=prices.example.com"
    std::string issuer;  // "CN=Example CA"

    bool empty() const { return version.empty() && subject.empty() && issuer.empty(); }
};

// The TLS version of the connection that the easy handle (a CURL*) uses now, as its TLS
// library names it; empty without a TLS connection or where the library is not known.
std::string tlsVersionOf(void* easy);

// Plain words for why the TLS library of the easy handle (a CURL*) refused the server's
// certificate where its own reason does not say it ("self-signed certificate in certificate
// chain" for a chain that ends in an authority the system does not trust); empty otherwise.
std::string certificateRefusalNote(void* easy);

// A certificate name as libcurl's certificate information writes it ("CN = a, O = b"), written
// as people read it ("CN=a, O=b").
std::string readableCertificateName(std::string_view name);

} // namespace gemvalo
