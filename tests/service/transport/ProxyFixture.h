#pragma once

// The SOAP proxy as the window holds it, against a scripted server, for the tests of the
// transport, its proxies and its credentials; each test has a credentials store of its own.

#include "service/client/HttpRio.h"
#include "service/soap/GemvaloService.h"
#include "service/soap/InvocationRegistry.h"
#include "service/transport/CredentialStore.h"
#include "tests/service/ScriptedServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace gemvalo {

using namespace std::chrono_literals;
using test::Action;
using test::httpResponse;
using test::RecordedRequest;

constexpr std::string_view kNs = "http://gemvalo.example/";

inline std::string soapEnvelope(std::string_view bodyContent)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
           "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>" +
           std::string(bodyContent) + "</soap:Body></soap:Envelope>";
}

inline std::string maxWeightReply(std::string_view value = "5.99")
{
    return httpResponse(200, "OK", "text/xml; charset=utf-8",
                        soapEnvelope("<getMaxWeightResponse xmlns=\"http://gemvalo.example/\">"
                                     "<getMaxWeightResult>" +
                                     std::string(value) +
                                     "</getMaxWeightResult></getMaxWeightResponse>"));
}

inline std::string faultBody(std::string_view text)
{
    return soapEnvelope("<soap:Fault><faultcode>soap:Server</faultcode><faultstring>" +
                        std::string(text) + "</faultstring></soap:Fault>");
}

// The proxy as the window holds it: registered interface, document option, service address.
class Proxy : public testing::Test {
protected:
    Proxy() : rio(registry)
    {
        registerGemvaloService(registry, kNs);
        registry.registerInvokeOptions(kGemvaloServiceSoapIid, InvokeOption::Document);
        rio.setUrl(server.url());
        rio.setTimeouts({2s, 5s});
        rio.setCredentialStore(credentials);
    }

    float maxWeight() { return rio.getGemvaloServiceSoap()->getMaxWeight(); }

    // Runs a call that must fail with E and returns the failure.
    template <typename E> E failure(const std::function<void()>& call)
    {
        try {
            call();
        } catch (const E& e) {
            return e;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "wrong kind of failure: " << e.what();
            throw;
        }
        ADD_FAILURE() << "call did not fail";
        throw std::logic_error("call did not fail");
    }

    std::string action(std::string_view operation) const
    {
        return std::string(kNs) + std::string(operation);
    }

    int lastConnection() const { return server.requests().back().connection; }

    InvocationRegistry registry;
    test::ScriptedServer server;
    CredentialStore credentials;
    HttpRio rio;
};

} // namespace gemvalo
