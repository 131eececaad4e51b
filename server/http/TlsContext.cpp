/*
 * Builds a TLS server context from two PEM files and lets it be replaced while connections run.
 * Both files are read whole into memory, the protocol limits are set, then the certificate goes in
 * before the key, which is checked against it; a failure throws, so a half-built context is not
 * returned. The credentials object keeps the newest context behind a mutex and hands out shared
 * pointers, so a connection that holds an older one keeps it alive after a reload.
 */
#include "server/http/TlsContext.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <boost/asio/buffer.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace gemvalo::server {
namespace {

// TLS 1.2's suites: forward secrecy and authenticated encryption only. TLS 1.3's own suites all
// are, so OpenSSL's list for them stands.
constexpr const char* kTls12Ciphers = "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
                                      "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
                                      "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

// Far more than any certificate chain or key.
constexpr std::streamsize kLargestFile = 1024 * 1024;

std::runtime_error unusable(const char* what, const std::string& file, const std::string& reason)
{
    return std::runtime_error(std::string("cannot use the TLS ") + what + " " + file + ": " +
                              reason);
}

std::string readFile(const char* what, const std::string& file)
{
    // Cleared first, so that a value left by an earlier call is not reported as the reason this
    // file failed.
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw unusable(what, file, errno != 0 ? std::strerror(errno) : "cannot open it");
    std::string text;
    char chunk[4096];
    // The last chunk is usually short: read() then reports failure though gcount() is above zero,
    // and its bytes still count. A 5000-byte file gives 4096, then 904, then 0, which ends the
    // loop.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        text.append(chunk, static_cast<std::size_t>(in.gcount()));
        // Checked per chunk, so an endless source stops soon after 1 MiB, and the size later cast
        // to int for the BIO stays in range.
        if (static_cast<std::streamsize>(text.size()) > kLargestFile)
            throw unusable(what, file, "larger than a PEM file of a certificate or key");
    }
    if (in.bad())
        throw unusable(what, file, errno != 0 ? std::strerror(errno) : "cannot read it");
    return text;
}

// A key under a passphrase has no one to type it: it fails to load instead of asking.
int noPassphrase(char*, int, int, void*)
{
    return 0;
}

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

// The private key's text, wiped when it goes: only OpenSSL's own copy stays in memory.
struct WipedText {
    std::string text;
    ~WipedText() { OPENSSL_cleanse(text.data(), text.size()); }
};

} // namespace

std::shared_ptr<TlsContext> loadTlsContext(const std::string& certificateFile,
                                           const std::string& keyFile)
{
    const std::string certificate = readFile("certificate", certificateFile);
    const WipedText key{readFile("key", keyFile)};

    auto context = std::make_shared<TlsContext>(TlsContext::tls_server);
    SSL_CTX* native = context->native_handle();
    context->set_options(TlsContext::default_workarounds | TlsContext::no_sslv2 |
                         TlsContext::no_sslv3 | TlsContext::no_tlsv1 | TlsContext::no_tlsv1_1 |
                         TlsContext::no_compression | TlsContext::single_dh_use);
    SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
    SSL_CTX_set_options(native, SSL_OP_NO_RENEGOTIATION);
    // An idle connection keeps no record buffers: thousands of them wait at once.
    SSL_CTX_set_mode(native, SSL_MODE_RELEASE_BUFFERS);
    if (SSL_CTX_set_cipher_list(native, kTls12Ciphers) != 1)
        throw std::runtime_error("cannot set the TLS 1.2 cipher list");

    boost::system::error_code error;
    context->use_certificate_chain(boost::asio::buffer(certificate), error);
    if (error) {
        // OpenSSL queues errors per thread; entries left here could be mistaken for the failure of
        // a later TLS call on the same thread.
        ERR_clear_error();
        throw unusable("certificate", certificateFile, "no PEM certificate in it");
    }
    // The BIO reads the text in place, without a copy, so key must outlive it; being declared
    // earlier, it is destroyed later.
    std::unique_ptr<BIO, BioFree> bio(
        BIO_new_mem_buf(key.text.data(), static_cast<int>(key.text.size())));
    std::unique_ptr<EVP_PKEY, KeyFree> privateKey(
        bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr) : nullptr);
    if (!privateKey) {
        ERR_clear_error();
        throw unusable("key", keyFile, "no PEM private key without a passphrase in it");
    }
    // The context takes its own reference to the key, so privateKey may drop its own at the end of
    // this function.
    if (SSL_CTX_use_PrivateKey(native, privateKey.get()) != 1 ||
        SSL_CTX_check_private_key(native) != 1) {
        ERR_clear_error();
        throw unusable("key", keyFile, "it does not match the certificate " + certificateFile);
    }
    return context;
}

TlsCredentials::TlsCredentials(std::string certificateFile, std::string keyFile)
    : m_certificateFile(std::move(certificateFile)), m_keyFile(std::move(keyFile)),
      m_context(loadTlsContext(m_certificateFile, m_keyFile))
{}

std::shared_ptr<TlsContext> TlsCredentials::current() const
{
    const std::lock_guard lock(m_mutex);
    return m_context;
}

void TlsCredentials::reload()
{
    // Loaded before the lock is taken: current() does not wait for file reading, and a throw here
    // leaves m_context as it was.
    std::shared_ptr<TlsContext> loaded = loadTlsContext(m_certificateFile, m_keyFile);
    const std::lock_guard lock(m_mutex);
    m_context = std::move(loaded);
}

} // namespace gemvalo::server
