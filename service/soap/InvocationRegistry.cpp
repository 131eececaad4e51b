/*
 * Stores interfaces and XML classes in two vectors and finds them by linear, exact comparison of
 * iid or class name. An interface must be registered before its SOAPAction template or options,
 * which are attached to the stored entry. Nothing here locks, so registration must be finished
 * before other threads read.
 */
#include "service/soap/InvocationRegistry.h"

#include <algorithm>

namespace gemvalo {

void InvocationRegistry::registerInterface(std::string_view iid, std::string_view name,
                                           std::string_view namespaceUri, std::string_view encoding,
                                           std::span<const Operation> operations)
{
    // The first registration wins, so a template or options attached since then survive a repeated
    // call.
    if (find(iid))
        return;
    InterfaceEntry entry;
    entry.iid = iid;
    entry.name = name;
    entry.namespaceUri = namespaceUri;
    entry.encoding = encoding;
    // Only the span is copied; the operations themselves must outlive the entry.
    entry.operations = operations;
    m_interfaces.push_back(std::move(entry));
}

void InvocationRegistry::registerDefaultSoapAction(std::string_view iid,
                                                   std::string_view actionTemplate)
{
    if (InterfaceEntry* entry = find(iid)) {
        entry->soapActionTemplate = actionTemplate;
        entry->hasDefaultSoapAction = true;
    }
}

void InvocationRegistry::registerInvokeOptions(std::string_view iid, InvokeOption options)
{
    // Replaces the earlier options instead of adding to them; combine several with operator| in
    // one call.
    if (InterfaceEntry* entry = find(iid))
        entry->options = options;
}

void InvocationRegistry::registerXsClass(std::string_view className, std::string_view namespaceUri,
                                         std::string_view xmlTypeName)
{
    for (XsClassEntry& entry : m_xsClasses) {
        if (entry.className == className) {
            // Unlike an interface, a class registered again takes the new values.
            entry.namespaceUri = namespaceUri;
            entry.xmlTypeName = xmlTypeName;
            return;
        }
    }
    m_xsClasses.push_back(
        {std::string(className), std::string(namespaceUri), std::string(xmlTypeName)});
}

const InterfaceEntry* InvocationRegistry::findInterface(std::string_view iid) const
{
    // The pointer returned goes into the vector, so a later registration that makes it grow leaves
    // it dangling.
    auto it = std::ranges::find(m_interfaces, iid, &InterfaceEntry::iid);
    return it == m_interfaces.end() ? nullptr : &*it;
}

const XsClassEntry* InvocationRegistry::findXsClass(std::string_view className) const
{
    auto it = std::ranges::find(m_xsClasses, className, &XsClassEntry::className);
    return it == m_xsClasses.end() ? nullptr : &*it;
}

InterfaceEntry* InvocationRegistry::find(std::string_view iid)
{
    auto it = std::ranges::find(m_interfaces, iid, &InterfaceEntry::iid);
    return it == m_interfaces.end() ? nullptr : &*it;
}

std::string InvocationRegistry::soapAction(const InterfaceEntry& entry,
                                           std::string_view operationName)
{
    if (!entry.hasDefaultSoapAction)
        return {};
    std::string action = entry.soapActionTemplate;
    // With the template "urn:x/%operationName%" and the operation "getCuts" this gives
    // "urn:x/getCuts". A template without the placeholder is returned unchanged.
    if (auto pos = action.find(kOperationNamePlaceholder); pos != std::string::npos)
        action.replace(pos, kOperationNamePlaceholder.size(), operationName);
    return action;
}

InvocationRegistry& invocationRegistry()
{
    static InvocationRegistry registry;
    return registry;
}

} // namespace gemvalo
