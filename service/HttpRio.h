#pragma once

// The SOAP proxy: implements GemvaloServiceSoap by posting each call over HTTP to one
// address, keeping one connection alive between calls.

#include "GemvaloService.h"
#include "Operations.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace gemvalo {

class InvocationRegistry;

struct Credentials {
    std::string userName;
    std::string password;
};

// What the server or a proxy on the way asked credentials for.
struct CredentialsRequest {
    int statusCode;  // 401 or 407
    std::string url;
};

// Returns the credentials the user gave, or nothing when the user cancelled.
using CredentialsPrompt = std::function<std::optional<Credentials>(const CredentialsRequest&)>;

struct TransportTimeouts {
    std::chrono::milliseconds connect{10'000};
    std::chrono::milliseconds exchange{30'000};
};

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
    void setTimeouts(TransportTimeouts timeouts);

    // A fresh interface for one call, as every caller asks for it. Throws
    // InterfaceNotSupported when GemvaloServiceSoap was never registered. The returned
    // object calls through this proxy and must not outlive it.
    std::unique_ptr<GemvaloServiceSoap> getGemvaloServiceSoap();

    // Calls any operation of the contract with values of its parameter types, in order.
    Value invoke(const Operation& operation, std::span<const Value> arguments);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace gemvalo
