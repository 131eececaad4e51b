#include "service/client/HttpRio.h"
#include "service/contract/ServiceErrors.h"
#include "service/soap/InvocationRegistry.h"

#include <array>
#include <stdexcept>

namespace gemvalo {

struct HttpRio::Impl {
    explicit Impl(InvocationRegistry& r) : registry(r) {}

    const InterfaceEntry& entry() const
    {
        const InterfaceEntry* found = registry.findInterface(kGemvaloServiceSoapIid);
        if (!found)
            throw InterfaceNotSupported();
        return *found;
    }

    InvocationRegistry& registry;
    HttpTransport transport;
    ConverterOptions converter;
};

namespace {

// What a caller gets from the proxy for one call: each operation goes through invoke() under
// its own name, which is also its name in the operation table.
class RioServiceSoap final : public GemvaloServiceSoap {
public:
    explicit RioServiceSoap(HttpRio& rio) : m_rio(rio) {}

    std::int32_t getQuenlorDiamondPrice(const std::string& colorName,
                                        const std::string& clarityName, const std::string& cutName,
                                        float weight) override
    {
        return call<std::int32_t>(__func__, colorName, clarityName, cutName, weight);
    }
    std::int32_t getMarketDiamondPrice(const std::string& colorName, const std::string& clarityName,
                                       const std::string& cutName, float weight) override
    {
        return call<std::int32_t>(__func__, colorName, clarityName, cutName, weight);
    }
    std::int32_t getQuenlorStyleTypeMetalTypePrice(const std::string& styleTypeName,
                                                   const std::string& metalTypeName,
                                                   float weight) override
    {
        return call<std::int32_t>(__func__, styleTypeName, metalTypeName, weight);
    }
    std::int32_t getMarketStyleTypeMetalTypePrice(const std::string& styleTypeName,
                                                  const std::string& metalTypeName,
                                                  float weight) override
    {
        return call<std::int32_t>(__func__, styleTypeName, metalTypeName, weight);
    }
    float getDefaultWeight(const std::string& styleTypeName,
                           const std::string& metalTypeName) override
    {
        return call<float>(__func__, styleTypeName, metalTypeName);
    }
    float getMaxWeight() override { return call<float>(__func__); }
    ArrayOfString getColors() override { return call<ArrayOfString>(__func__); }
    ArrayOfString getClaritys() override { return call<ArrayOfString>(__func__); }
    ArrayOfString getCuts() override { return call<ArrayOfString>(__func__); }
    std::string getColorLink() override { return call<std::string>(__func__); }
    std::string getCutLink() override { return call<std::string>(__func__); }
    std::string getClarityLink() override { return call<std::string>(__func__); }
    std::string getWeightLink() override { return call<std::string>(__func__); }
    std::string getLoadOpenWindow() override { return call<std::string>(__func__); }
    std::string getCloseOpenWindow() override { return call<std::string>(__func__); }
    std::string getLoadUrl() override { return call<std::string>(__func__); }
    std::string getCloseUrl() override { return call<std::string>(__func__); }
    std::string getVersion() override { return call<std::string>(__func__); }
    std::string getDownUrl() override { return call<std::string>(__func__); }
    std::string getLastAllowUserVersion() override { return call<std::string>(__func__); }
    std::string getAllowGB() override { return call<std::string>(__func__); }
    std::string getGBWZ() override { return call<std::string>(__func__); }
    std::string getGBLink() override { return call<std::string>(__func__); }
    std::string getMainLinkState() override { return call<std::string>(__func__); }
    std::string getMainLink() override { return call<std::string>(__func__); }
    std::string getAboutSoftLinkState() override { return call<std::string>(__func__); }
    std::string getAboutSoftLink() override { return call<std::string>(__func__); }
    std::string getIsAllowBTGB() override { return call<std::string>(__func__); }
    std::string getBTGBWZ() override { return call<std::string>(__func__); }
    std::string getBTGBLink() override { return call<std::string>(__func__); }
    std::int32_t getBTGBTime() override { return call<std::int32_t>(__func__); }
    std::string getShowSend() override { return call<std::string>(__func__); }
    std::string getKfUrl() override { return call<std::string>(__func__); }
    std::string get4CUrl() override { return call<std::string>(__func__); }

private:
    template <typename R, typename... Args> R call(std::string_view name, const Args&... args)
    {
        const Operation* operation = findOperation(name);
        if (!operation)
            throw std::logic_error("operation missing from the table: " + std::string(name));
        const std::array<Value, sizeof...(Args)> values{Value(args)...};
        return std::get<R>(m_rio.invoke(*operation, values));
    }

    HttpRio& m_rio;
};

} // namespace

HttpRio::HttpRio(InvocationRegistry& registry) : m_impl(std::make_unique<Impl>(registry))
{}

HttpRio::~HttpRio() = default;

void HttpRio::setUrl(const std::string& url)
{
    m_impl->transport.setUrl(url);
}

const std::string& HttpRio::url() const
{
    return m_impl->transport.url();
}

void HttpRio::setProxyLookup(ProxyLookup lookup, std::chrono::milliseconds deadline)
{
    m_impl->transport.setProxyLookup(std::move(lookup), deadline);
}

const ProxyChoice& HttpRio::proxyChoice() const
{
    return m_impl->transport.proxyChoice();
}

const TlsSession& HttpRio::tlsSession() const
{
    return m_impl->transport.tlsSession();
}

void HttpRio::setCredentialStore(CredentialStore& store)
{
    m_impl->transport.setCredentialStore(store);
}

void HttpRio::setCredentialsPrompt(CredentialsPrompt prompt)
{
    m_impl->transport.setCredentialsPrompt(std::move(prompt));
}

void HttpRio::setTimeouts(TransportTimeouts timeouts)
{
    m_impl->transport.setTimeouts(timeouts);
}

std::unique_ptr<GemvaloServiceSoap> HttpRio::getGemvaloServiceSoap()
{
    const InterfaceEntry& entry = m_impl->entry();
    if (hasOption(entry.options, InvokeOption::Document)) {
        m_impl->converter.style = MessageStyle::Document;
        m_impl->converter.unwrapParams = false;
    }
    return std::make_unique<RioServiceSoap>(*this);
}

Value HttpRio::invoke(const Operation& operation, std::span<const Value> arguments)
{
    const InterfaceEntry& entry = m_impl->entry();
    const std::string request =
        writeRequest(operation, arguments, entry.namespaceUri, m_impl->converter);
    const std::string reply =
        m_impl->transport.post(InvocationRegistry::soapAction(entry, operation.name), request);
    return readReply(reply, operation.result);
}

ConverterOptions HttpRio::converterOptions() const
{
    return m_impl->converter;
}

void HttpRio::setConverterOptions(ConverterOptions options)
{
    m_impl->converter = options;
}

void HttpRio::abort()
{
    m_impl->transport.abort();
}

bool HttpRio::connected() const
{
    return m_impl->transport.connected();
}

} // namespace gemvalo
