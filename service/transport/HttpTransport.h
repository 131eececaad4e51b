#pragma once

// The HTTP side of the proxy: posts request bytes to one address over one kept-alive
// connection and hands back the reply body, or fails with a TransportError.

#include "service/credentials/Credentials.h"
#include "service/transport/ProxyRules.h"
#include "service/transport/SystemProxy.h"
#include "service/transport/TlsSession.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace gemvalo {

class CredentialStore;
struct AuthChallenges;

// Bounds that keep a dead server from holding a call for long: the connection is made within
// `connect`, and the whole exchange of one call, connecting included, ends within `exchange`.
// A transfer looks at the abort flag every `abortPoll` when nothing wakes it; abort() wakes it
// at once, so this bounds only a lost wake-up.
struct TransportTimeouts {
    std::chrono::milliseconds connect{5'000};
    std::chrono::milliseconds exchange{15'000};
    std::chrono::milliseconds abortPoll{200};
};

// How a transfer waits, at most `timeout`, for its connection to move or for abort(): libcurl's own
// wait unless a test puts another in its place. Returns libcurl's code of the wait (a CURLMcode,
// 0 when it went well); any other code ends the call with a TransportError.
using TransferWait = std::function<int(void* multi, std::chrono::milliseconds timeout)>;

inline constexpr std::string_view kUserAgent = "Gemvalo SOAP 1.2";
// The charset is named because some SOAP hosts read a bare "text/xml" body as US-ASCII and
// turn every non-ASCII character of a parameter into "?".
inline constexpr std::string_view kRequestContentType = "text/xml; charset=utf-8";

class HttpTransport {
public:
    // No reply of the contract comes near this; a larger one is a broken or hostile server.
    static constexpr std::size_t kMaxReplyBytes = std::size_t{1} << 20;

    HttpTransport();
    ~HttpTransport();
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    // Throws TransportError "Invalid url '%s' - only supports 'http' and 'https' schemes".
    // Closes any open connection.
    void setUrl(const std::string& url);
    const std::string& url() const { return m_url; }

    // Asked when the service or a proxy demands credentials that the store does not hold or
    // that were refused; its answer goes into the store, shared with every other line.
    void setCredentialsPrompt(CredentialsPrompt prompt) { m_prompt = std::move(prompt); }
    // The program's shared store unless a test gives its own; it must outlive the transport.
    void setCredentialStore(CredentialStore& store) { m_store = &store; }

    // Asks the lookup for the proxy before the first connection and again after a failure (the
    // computer may have moved), unless a proxy environment variable is set: then libcurl
    // decides. Without a lookup, libcurl decides too.
    void setProxyLookup(ProxyLookup lookup,
                        std::chrono::milliseconds deadline = kProxyLookupDeadline);
    // The proxy of the current or the last connection, without credentials.
    const ProxyChoice& proxyChoice() const { return m_proxyChoice; }
    // The TLS version and the server's certificate of the last call's connection; empty for
    // http and when the last call failed before its TLS stood.
    const TlsSession& tlsSession() const { return m_tls; }
    void setTimeouts(TransportTimeouts timeouts);
    void setTransferWait(TransferWait wait) { m_wait = std::move(wait); }

    // Posts the body with the given SOAPAction and returns the reply body of a status below
    // 300 or of 500. Any failure closes the connection, so the next post connects afresh.
    std::string post(std::string_view soapAction, std::string_view body);

    // True while a connection from an earlier call is kept for the next.
    bool connected() const;

    // May be called from any thread: ends the post in progress at once, and every later one
    // before it starts, with CallAborted. For a program that is closing while a call hangs.
    void abort();

private:
    struct Handle;
    // libcurl's call once a connection stands, before the request goes: reads its TLS.
    static int onConnected(void* handle, char*, char*, int, int) noexcept;
    void close();
    void throwIfAborted();
    // The three steps of a post: the handle made or reused and set for this call; one transfer
    // into the handle's exchange, repeated after a credentials prompt; the outcome read against
    // the table of failures.
    Handle& prepare(const std::string& action, std::string_view body);
    void chooseProxy(Handle& handle);
    void applyCredentials(Handle& handle);
    // While the service or a proxy demands credentials: the logged-in user's for a proxy that
    // offers Negotiate or NTLM (on Windows), then the store's or the user's with a scheme that
    // carries them, one transfer each. A demand that offers no such scheme ends the asking.
    void askForCredentialsUntilAnswered(Handle& handle, const std::string& action);
    CredentialsRequest requestFor(CredentialsAsker asker, const AuthChallenges& offered) const;
    void transfer(Handle& handle, const std::string& action);
    // The credentials for a demand: the store's, or the user's, which the store keeps; throws
    // "Operation aborted" when the user cancels and CallAborted when the call is aborted
    // meanwhile.
    std::pair<Credentials, std::uint64_t> credentialsFor(const CredentialsRequest& request,
                                                         const std::string& key);

    // Which stored credentials this transport sends to whom, with which scheme (a CURLAUTH_*).
    struct Sent {
        std::string key;
        std::uint64_t generation = 0;
        unsigned long scheme = 0;
    };

    std::string m_url;
    TransportTimeouts m_timeouts;
    TransferWait m_wait;
    CredentialsPrompt m_prompt;
    CredentialStore* m_store;
    Sent m_serverSent;
    Sent m_proxySent;
    ProxyLookup m_lookup;
    std::chrono::milliseconds m_lookupDeadline = kProxyLookupDeadline;
    ProxyChoice m_proxyChoice;
    TlsSession m_tls;
    // The proxy of the current or the last connection as it was named, credentials and all, and
    // where libcurl connects for it; empty and nothing for a direct connection.
    std::string m_proxy;
    std::optional<ProxyAddress> m_proxyAddress;
    std::unique_ptr<Handle> m_handle;
    std::atomic<bool> m_aborted{false};
    // Guards m_handle against abort(), which wakes the transfer from another thread; only the
    // posting thread replaces m_handle.
    std::mutex m_handleMutex;
};

} // namespace gemvalo
