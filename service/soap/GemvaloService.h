/*
 * Gives callers the price service as an abstract class with plain C++ argument and result types,
 * so they need no knowledge of SOAP. The iid and name constants identify the same interface in an
 * InvocationRegistry, which registerGemvaloService fills. The results are integers, floats,
 * strings and string lists, with no status value beside them.
 */
#pragma once

// The price service as the program sees it: the interface GemvaloServiceSoap with its
// 34 operations in declaration order, and its process-wide registration.

#include "service/contract/Operations.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace gemvalo {

// A declaration is enough, since the registry is only passed by reference here.
class InvocationRegistry;

// Key of the registry entry. Lookups compare it exactly, so the braces and the case of the letters
// count.
inline constexpr std::string_view kGemvaloServiceSoapIid = "{2637D023-9153-AAB5-6A92-6E40A0F80E8C}";
inline constexpr std::string_view kGemvaloServiceSoapName = "GemvaloServiceSoap";

// Strings are UTF-8 in and out.
class GemvaloServiceSoap {
public:
    // Virtual, so that an implementation can be deleted through a pointer to this interface.
    virtual ~GemvaloServiceSoap() = default;

    // The reply reader takes an integer result only as a whole number that fits 32 bits: "12.5"
    // raises ConversionError and is not rounded.
    virtual std::int32_t getQuenlorDiamondPrice(const std::string& colorName,
                                                const std::string& clarityName,
                                                const std::string& cutName, float weight) = 0;
    virtual std::int32_t getMarketDiamondPrice(const std::string& colorName,
                                               const std::string& clarityName,
                                               const std::string& cutName, float weight) = 0;
    virtual std::int32_t getQuenlorStyleTypeMetalTypePrice(const std::string& styleTypeName,
                                                           const std::string& metalTypeName,
                                                           float weight) = 0;
    virtual std::int32_t getMarketStyleTypeMetalTypePrice(const std::string& styleTypeName,
                                                          const std::string& metalTypeName,
                                                          float weight) = 0;
    // The reply reader accepts NaN and INF as float results, so a weight is not certain to be
    // finite.
    virtual float getDefaultWeight(const std::string& styleTypeName,
                                   const std::string& metalTypeName) = 0;
    virtual float getMaxWeight() = 0;
    // The reply reader makes one item of each child element, in reply order, with empty texts and
    // duplicates kept.
    virtual ArrayOfString getColors() = 0;
    virtual ArrayOfString getClaritys() = 0;
    virtual ArrayOfString getCuts() = 0;
    virtual std::string getColorLink() = 0;
    virtual std::string getCutLink() = 0;
    virtual std::string getClarityLink() = 0;
    virtual std::string getWeightLink() = 0;
    virtual std::string getLoadOpenWindow() = 0;
    virtual std::string getCloseOpenWindow() = 0;
    virtual std::string getLoadUrl() = 0;
    virtual std::string getCloseUrl() = 0;
    virtual std::string getVersion() = 0;
    virtual std::string getDownUrl() = 0;
    virtual std::string getLastAllowUserVersion() = 0;
    virtual std::string getAllowGB() = 0;
    virtual std::string getGBWZ() = 0;
    virtual std::string getGBLink() = 0;
    virtual std::string getMainLinkState() = 0;
    virtual std::string getMainLink() = 0;
    virtual std::string getAboutSoftLinkState() = 0;
    virtual std::string getAboutSoftLink() = 0;
    virtual std::string getIsAllowBTGB() = 0;
    virtual std::string getBTGBWZ() = 0;
    virtual std::string getBTGBLink() = 0;
    // An integer among text results: the reply reader turns an empty result element into an empty
    // string for those, but into a ConversionError here.
    virtual std::int32_t getBTGBTime() = 0;
    virtual std::string getShowSend() = 0;
    virtual std::string getKfUrl() = 0;
    virtual std::string get4CUrl() = 0;
};

// Registers GemvaloServiceSoap with its namespace, declared encoding "utf-8", the SOAPAction
// template (namespace + "%operationName%") and ArrayOfString, in that order. The document
// option is registered separately by the window's unit, after this.
void registerGemvaloService(InvocationRegistry& registry, std::string_view serviceNamespace);

} // namespace gemvalo
