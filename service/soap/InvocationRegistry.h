#pragma once

// The process-wide record of the invokable interfaces: for each one its namespace, its
// declared encoding, its SOAPAction rule and its invoke options, plus the XML types of the
// remotable classes. Written once at start-up, read by every proxy afterwards.

#include "service/contract/Operations.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gemvalo {

// Options of an interface that shape the messages its proxy writes.
enum class InvokeOption : std::uint32_t {
    None = 0,
    // Document style: the operation element is always written, parameters never stand
    // directly in the Body.
    Document = 1u << 0,
};

constexpr InvokeOption operator|(InvokeOption a, InvokeOption b)
{
    return static_cast<InvokeOption>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}

constexpr bool hasOption(InvokeOption set, InvokeOption option)
{
    return (static_cast<std::uint32_t>(set) & static_cast<std::uint32_t>(option)) != 0;
}

inline constexpr std::string_view kOperationNamePlaceholder = "%operationName%";

struct InterfaceEntry {
    std::string iid;
    std::string name;
    std::string namespaceUri;
    std::string encoding;
    std::span<const Operation> operations;
    std::string soapActionTemplate;
    bool hasDefaultSoapAction = false;
    InvokeOption options = InvokeOption::None;
};

struct XsClassEntry {
    std::string className;
    std::string namespaceUri;
    std::string xmlTypeName;
};

class InvocationRegistry {
public:
    // Registering an interface that is already registered changes nothing.
    void registerInterface(std::string_view iid, std::string_view name,
                           std::string_view namespaceUri, std::string_view encoding,
                           std::span<const Operation> operations);

    // The template holds "%operationName%" where the operation's name goes. Ignored for an
    // interface that is not registered.
    void registerDefaultSoapAction(std::string_view iid, std::string_view actionTemplate);

    // Ignored for an interface that is not registered, so this must follow registerInterface.
    void registerInvokeOptions(std::string_view iid, InvokeOption options);

    void registerXsClass(std::string_view className, std::string_view namespaceUri,
                         std::string_view xmlTypeName);

    // nullptr when the interface was never registered.
    const InterfaceEntry* findInterface(std::string_view iid) const;
    const XsClassEntry* findXsClass(std::string_view className) const;

    // The SOAPAction of one operation: the template with its first "%operationName%"
    // replaced by the operation's name; empty when the interface has no default action.
    static std::string soapAction(const InterfaceEntry& entry, std::string_view operationName);

private:
    InterfaceEntry* find(std::string_view iid);

    std::vector<InterfaceEntry> m_interfaces;
    std::vector<XsClassEntry> m_xsClasses;
};

// The one registry of the process, filled at start-up before the main window exists.
InvocationRegistry& invocationRegistry();

} // namespace gemvalo
