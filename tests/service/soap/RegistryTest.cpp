/*
 * Checks the SOAP metadata that an InvocationRegistry keeps for an interface and the converter
 * options that an HttpRio derives from it. registerGemvaloService fills a fresh registry, and the
 * tests read the entry back by interface id. An HttpRio consults its registry at each
 * getGemvaloServiceSoap() call, so options registered later still reach an existing object. Order
 * matters: options count only once their interface is registered.
 */
#include "service/client/HttpRio.h"
#include "service/contract/ServiceErrors.h"
#include "service/soap/GemvaloService.h"
#include "service/soap/InvocationRegistry.h"

#include <gtest/gtest.h>

namespace gemvalo {
namespace {

constexpr std::string_view kNs = "http://gemvalo.example/";

TEST(Registration, RecordsNamespaceEncodingActionAndArrayType)
{
    InvocationRegistry registry;
    registerGemvaloService(registry, kNs);

    const InterfaceEntry* entry = registry.findInterface(kGemvaloServiceSoapIid);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->name, "GemvaloServiceSoap");
    EXPECT_EQ(entry->namespaceUri, kNs);
    EXPECT_EQ(entry->encoding, "utf-8");
    EXPECT_EQ(entry->operations.size(), 34u);
    EXPECT_TRUE(entry->hasDefaultSoapAction);
    EXPECT_EQ(entry->soapActionTemplate, "http://gemvalo.example/%operationName%");
    EXPECT_EQ(entry->options, InvokeOption::None);
    // The placeholder in the template gives way to the operation name, so each operation gets its
    // own action from one stored string.
    EXPECT_EQ(InvocationRegistry::soapAction(*entry, "getMaxWeight"),
              "http://gemvalo.example/getMaxWeight");
    EXPECT_EQ(InvocationRegistry::soapAction(*entry, "getQuenlorDiamondPrice"),
              "http://gemvalo.example/getQuenlorDiamondPrice");

    const XsClassEntry* array = registry.findXsClass("ArrayOfString");
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->namespaceUri, kNs);
    EXPECT_EQ(array->xmlTypeName, "ArrayOfString");
}

TEST(Registration, RegisteringAgainChangesNothing)
{
    InvocationRegistry registry;
    registerGemvaloService(registry, kNs);
    // Same id with a different name, namespace and encoding and no operations: the first
    // registration wins, and nothing is merged or overwritten.
    registry.registerInterface(kGemvaloServiceSoapIid, "Other", "http://other.example/", "latin1",
                               {});
    const InterfaceEntry* entry = registry.findInterface(kGemvaloServiceSoapIid);
    EXPECT_EQ(entry->name, "GemvaloServiceSoap");
    EXPECT_EQ(entry->namespaceUri, kNs);
    EXPECT_EQ(entry->operations.size(), 34u);
}

TEST(Registration, ActionReplacesOnlyTheFirstPlaceholder)
{
    InterfaceEntry entry;
    entry.hasDefaultSoapAction = true;
    entry.soapActionTemplate = "urn:%operationName%#%operationName%";
    EXPECT_EQ(InvocationRegistry::soapAction(entry, "getCuts"), "urn:getCuts#%operationName%");
    // The flag alone decides: the template is still set, yet the action comes out empty.
    entry.hasDefaultSoapAction = false;
    EXPECT_EQ(InvocationRegistry::soapAction(entry, "getCuts"), "");
}

TEST(Registration, OptionsBeforeTheInterfaceAreIgnored)
{
    InvocationRegistry registry;
    // These calls find no entry for the id and are dropped, not kept for later, so the interface
    // registered next starts with InvokeOption::None.
    registry.registerInvokeOptions(kGemvaloServiceSoapIid, InvokeOption::Document);
    registry.registerDefaultSoapAction(kGemvaloServiceSoapIid, "urn:%operationName%");
    registerGemvaloService(registry, kNs);
    EXPECT_EQ(registry.findInterface(kGemvaloServiceSoapIid)->options, InvokeOption::None);

    HttpRio rio(registry);
    rio.getGemvaloServiceSoap();
    EXPECT_EQ(rio.converterOptions().style, MessageStyle::Rpc);

    registry.registerInvokeOptions(kGemvaloServiceSoapIid, InvokeOption::Document);
    rio.getGemvaloServiceSoap();
    EXPECT_EQ(rio.converterOptions(), kDocumentStyle);
}

TEST(Registration, EveryQueryReappliesTheDocumentStyle)
{
    InvocationRegistry registry;
    registerGemvaloService(registry, kNs);
    registry.registerInvokeOptions(kGemvaloServiceSoapIid, InvokeOption::Document);
    HttpRio rio(registry);

    rio.getGemvaloServiceSoap();
    rio.getGemvaloServiceSoap();
    EXPECT_EQ(rio.converterOptions(), kDocumentStyle);

    // Options set by hand last only until the next query, which puts kDocumentStyle back.
    rio.setConverterOptions({MessageStyle::Document, /*unwrapParams=*/true});
    rio.getGemvaloServiceSoap();
    EXPECT_EQ(rio.converterOptions(), kDocumentStyle);
}

TEST(Registration, UnregisteredInterfaceIsNotSupported)
{
    InvocationRegistry registry;
    HttpRio rio(registry);
    EXPECT_THROW(
        {
            try {
                // The inner catch checks the message, then rethrows so that the outer EXPECT_THROW
                // can check the type.
                rio.getGemvaloServiceSoap();
            } catch (const InterfaceNotSupported& e) {
                EXPECT_STREQ(e.what(), "Interface not supported");
                throw;
            }
        },
        InterfaceNotSupported);
    EXPECT_THROW(rio.invoke(serviceOperations()[5], {}), InterfaceNotSupported);
}

} // namespace
} // namespace gemvalo
