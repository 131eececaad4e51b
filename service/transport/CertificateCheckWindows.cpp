#include "service/transport/CertificateCheck.h"

// The chain parameters with the revocation lists' retrieval time-out.
#define CERT_CHAIN_PARA_HAS_EXTRA_FIELDS
#include <windows.h>
#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>
#include <wincrypt.h>
#include <wininet.h> // SECURITY_FLAG_IGNORE_REVOCATION only

#include <cstdio>
#include <memory>

namespace gemvalo {
namespace {

const char kProblem[] = "SSL certificate problem: ";

std::string hex(unsigned long code)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lx", code);
    return text;
}

struct CertificateFree {
    void operator()(const CERT_CONTEXT* c) const { CertFreeCertificateContext(c); }
};
struct ChainFree {
    void operator()(const CERT_CHAIN_CONTEXT* c) const { CertFreeCertificateChain(c); }
};

std::wstring wide(const std::string& text)
{
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                        size);
    return result;
}

// Revocation is best effort: a list that cannot be fetched or read does not refuse a certificate,
// a list that names it does.
constexpr DWORD kRevocationUnknown =
    CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;

// The chain's own errors, each refused. Wine's SSL policy lets some of them pass (an incomplete
// chain among them), so they are read here before the policy is asked.
std::optional<std::string> chainRefusal(const CERT_CHAIN_CONTEXT& chain)
{
    const DWORD errors = chain.TrustStatus.dwErrorStatus & ~kRevocationUnknown;
    if (errors == CERT_TRUST_NO_ERROR)
        return std::nullopt;
    if (errors & CERT_TRUST_IS_REVOKED)
        return std::string(kProblem) + "certificate has been revoked";
    if (errors & CERT_TRUST_IS_NOT_TIME_VALID)
        return std::string(kProblem) + "certificate has expired or is not yet valid";
    if (errors & CERT_TRUST_IS_UNTRUSTED_ROOT) {
        const bool selfSigned = chain.cChain > 0 && chain.rgpChain[0]->cElement == 1;
        return std::string(kProblem) +
               (selfSigned ? "self-signed certificate"
                           : "certificate chain ends in an authority that is not trusted");
    }
    if (errors & CERT_TRUST_IS_PARTIAL_CHAIN)
        return std::string(kProblem) +
               "unable to get local issuer certificate: the chain reaches no trusted authority";
    if (errors & CERT_TRUST_IS_NOT_VALID_FOR_USAGE)
        return std::string(kProblem) + "certificate is not for TLS servers";
    return std::string(kProblem) + "certificate chain failed verification (trust status " +
           hex(errors) + ")";
}

std::string policyRefusal(DWORD error, const std::string& host)
{
    switch (static_cast<HRESULT>(error)) {
    case CERT_E_CN_NO_MATCH: return std::string(kProblem) + "certificate is not for " + host;
    case CERT_E_EXPIRED:
        return std::string(kProblem) + "certificate has expired or is not yet valid";
    case CRYPT_E_REVOKED: return std::string(kProblem) + "certificate has been revoked";
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_CHAINING:
        return std::string(kProblem) + "certificate chain ends in an authority that is not trusted";
    default:
        return std::string(kProblem) + "certificate failed the TLS server policy (" + hex(error) +
               ")";
    }
}

} // namespace

std::optional<std::string> certificateRefusal(void* tlsSession, const std::string& host)
{
    auto* session = static_cast<CtxtHandle*>(tlsSession);
    if (!session)
        return std::string(kProblem) + "no TLS session to take the server's certificate from";
    const CERT_CONTEXT* received = nullptr;
    const SECURITY_STATUS queried =
        QueryContextAttributesW(session, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &received);
    if (queried != SEC_E_OK || !received)
        return std::string(kProblem) + "the server sent no certificate (" +
               hex(static_cast<unsigned long>(queried)) + ")";
    const std::unique_ptr<const CERT_CONTEXT, CertificateFree> certificate(received);

    char serverAuth[] = szOID_PKIX_KP_SERVER_AUTH;
    LPSTR usages[] = {serverAuth};
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    // The check runs inside a transfer, where neither the call's time limit nor an abort reaches:
    // a list behind a firewall that drops its packets may hold it this long, for all lists
    // together, and then counts as unreachable.
    para.dwUrlRetrievalTimeout = 5'000;
    // The certificate's store holds what else the server sent: the chain's intermediates.
    const CERT_CHAIN_CONTEXT* built = nullptr;
    if (!CertGetCertificateChain(nullptr, certificate.get(), nullptr, certificate->hCertStore,
                                 &para,
                                 CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT |
                                     CERT_CHAIN_REVOCATION_ACCUMULATIVE_TIMEOUT,
                                 nullptr, &built) ||
        !built)
        return std::string(kProblem) + "the certificate chain could not be built (" +
               hex(GetLastError()) + ")";
    const std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFree> chain(built);
    if (std::optional<std::string> refused = chainRefusal(*chain))
        return refused;

    std::wstring serverName = wide(host);
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.pwszServerName = serverName.data();
    // Wine's policy reads only this flag for an unknown revocation status, Windows' the policy's
    // own below; a revoked certificate was refused with the chain already.
    ssl.fdwChecks = SECURITY_FLAG_IGNORE_REVOCATION;
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.dwFlags = CERT_CHAIN_POLICY_IGNORE_ALL_REV_UNKNOWN_FLAGS;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &status))
        return std::string(kProblem) + "the TLS server policy could not be checked (" +
               hex(GetLastError()) + ")";
    if (status.dwError != 0)
        return policyRefusal(status.dwError, host);
    return std::nullopt;
}

} // namespace gemvalo
