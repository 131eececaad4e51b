#pragma once

// The ways a call of the price service can fail. Every failure of a call is one of
// the four kinds below, all derived from ServiceError so a caller can catch them at once.

#include <stdexcept>
#include <string>

namespace gemvalo {

class ServiceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The HTTP exchange failed: no connection, a bad status, a wrong content type, a bad address.
class TransportError : public ServiceError {
public:
    explicit TransportError(const std::string& message, int statusCode = 0)
        : ServiceError(message), m_statusCode(statusCode)
    {}
    // The HTTP status for a status failure, 0 otherwise.
    int statusCode() const noexcept { return m_statusCode; }

private:
    int m_statusCode;
};

// The service answered with a SOAP Fault (or a header it could not have us ignore).
class ServerFault : public ServiceError {
public:
    ServerFault(const std::string& faultString, std::string faultCode, std::string faultActor,
                std::string faultDetail)
        : ServiceError(faultString), m_faultCode(std::move(faultCode)),
          m_faultActor(std::move(faultActor)), m_faultDetail(std::move(faultDetail))
    {}
    const std::string& faultCode() const noexcept { return m_faultCode; }
    const std::string& faultActor() const noexcept { return m_faultActor; }
    const std::string& faultDetail() const noexcept { return m_faultDetail; }

private:
    std::string m_faultCode;
    std::string m_faultActor;
    std::string m_faultDetail;
};

// The reply is not a SOAP envelope we can read a result from.
class UnreadableAnswer : public ServiceError {
public:
    using ServiceError::ServiceError;
};

// The result text does not convert to the operation's result type.
class ConversionError : public ServiceError {
public:
    using ServiceError::ServiceError;
};

// The call was ended by HttpTransport::abort(): the program is closing and wants no answer.
// Not a failure of the service, so not a ServiceError.
class CallAborted : public std::runtime_error {
public:
    CallAborted() : std::runtime_error("Call aborted") {}
};

// Asking a proxy for an interface that was never registered ("Interface not supported").
class InterfaceNotSupported : public std::runtime_error {
public:
    InterfaceNotSupported() : std::runtime_error("Interface not supported") {}
};

} // namespace gemvalo
