/*
 * Makes an EC key, fills in a certificate that names itself as issuer, signs it with that key and
 * writes both as PEM. Failed steps that matter go through check(), which throws, while the
 * unique_ptrs release whatever was made so far.
 */
#include "tests/server/TestCertificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace gemvalo::server::test {
namespace {

// unique_ptr skips the deleter for null, so fclose is not called for a file that failed to open.
struct Free {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(X509* certificate) const { X509_free(certificate); }
    void operator()(std::FILE* file) const { std::fclose(file); }
};

void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("cannot make the test certificate: ") + what);
}

} // namespace

void writeSelfSigned(const std::filesystem::path& certificateFile,
                     const std::filesystem::path& keyFile, const std::string& commonName)
{
    std::unique_ptr<EVP_PKEY, Free> key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key");
    std::unique_ptr<X509, Free> certificate(X509_new());
    check(certificate != nullptr, "certificate");
    X509* c = certificate.get();
    // The field counts from zero: 2 means X.509 version 3.
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), 1);
    // Valid from an hour ago until a day from now, in seconds, which tolerates a slightly slow
    // clock.
    X509_gmtime_adj(X509_getm_notBefore(c), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c), 24 * 3600);
    X509_set_pubkey(c, key.get());
    X509_NAME* name = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    // Subject and issuer must be in place before signing, because the signature covers them.
    X509_set_issuer_name(c, name);
    // X509_sign returns the signature's length, not 1, on success.
    check(X509_sign(c, key.get(), EVP_sha256()) > 0, "signature");

    std::unique_ptr<std::FILE, Free> certificateOut(std::fopen(certificateFile.c_str(), "wb"));
    std::unique_ptr<std::FILE, Free> keyOut(std::fopen(keyFile.c_str(), "wb"));
    check(certificateOut && keyOut, "files");
    check(PEM_write_X509(certificateOut.get(), c) == 1, "certificate file");
    // No cipher and no passphrase: the key is written unencrypted.
    check(PEM_write_PrivateKey(keyOut.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "key file");
}

} // namespace gemvalo::server::test
