#pragma once

// The SOAP proxy: implements GemvaloServiceSoap by posting each call over HTTP to one
// address, keeping one connection alive between calls.

#include "service/contract/Operations.h"
#include "service/soap/GemvaloService.h"
#include "service/soap/SoapMessage.h"
#include "service/transport/HttpTransport.h"

#include <memory>
#include <span>
#include <string>

namespace gemvalo {

class InvocationRegistry;

class HttpRio {
public:
    explicit HttpRio(InvocationRegistry& registry);
    ~HttpRio();
    HttpRio(const HttpRio&) = delete;
    HttpRio& operator=(const HttpRio&) = delete;

    // Throws TransportError "Invalid url '%s' - only supports 'http' and 'https' schemes".
    // Closes any open connection.
    void setUrl(const std::string& url);
    const std::string& url() const;

    void setCredentialsPrompt(CredentialsPrompt prompt);
    void setCredentialStore(CredentialStore& store);
    void setTimeouts(TransportTimeouts timeouts);
    // See HttpTransport: the proxy asked for before each new connection, and the last answer.
    void setProxyLookup(ProxyLookup lookup,
                        std::chrono::milliseconds deadline = kProxyLookupDeadline);
    const ProxyChoice& proxyChoice() const;
    // See HttpTransport: the TLS version and the certificate of the last call's connection.
    const TlsSession& tlsSession() const;

    // A fresh interface for one call, as every caller asks for it. Throws
    // InterfaceNotSupported when GemvaloServiceSoap was never registered, and re-applies the
    // interface's document option to the message writer. The returned object calls through
    // this proxy and must not outlive it.
    std::unique_ptr<GemvaloServiceSoap> getGemvaloServiceSoap();

    // Calls any operation of the contract with values of its parameter types, in order.
    // Throws InterfaceNotSupported, or one of the ServiceError kinds.
    Value invoke(const Operation& operation, std::span<const Value> arguments);

    ConverterOptions converterOptions() const;
    void setConverterOptions(ConverterOptions options);

    // True while the connection of an earlier call is kept open for the next one.
    bool connected() const;

    // May be called from any thread: the call in progress and every later one end at once with
    // CallAborted.
    void abort();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace gemvalo
