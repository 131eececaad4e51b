/*
 * Records the price service in the registry it is given: the interface, its SOAPAction template
 * and its one array type.
 */
#include "service/soap/GemvaloService.h"
#include "service/soap/InvocationRegistry.h"

#include <string>

namespace gemvalo {

void registerGemvaloService(InvocationRegistry& registry, std::string_view serviceNamespace)
{
    registry.registerInterface(kGemvaloServiceSoapIid, kGemvaloServiceSoapName, serviceNamespace,
                               "utf-8", serviceOperations());
    // Must follow registerInterface: the registry silently drops a template for an iid it does not
    // hold.
    registry.registerDefaultSoapAction(kGemvaloServiceSoapIid,
                                       std::string(serviceNamespace) +
                                           std::string(kOperationNamePlaceholder));
    registry.registerXsClass("ArrayOfString", serviceNamespace, "ArrayOfString");
}

} // namespace gemvalo
