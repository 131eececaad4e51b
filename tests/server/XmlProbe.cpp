/*
 * Parses an answer once with libxml2 and keeps the tree for the life of the object. Queries pass
 * through nodes(), which builds a fresh XPath context each time; texts() and text() turn its nodes
 * into strings. After a failed parse the tree is null and queries come back empty, so a test gets
 * a recorded failure and not a crash.
 */
#include "tests/server/XmlProbe.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

namespace gemvalo::server::test {

XmlProbe::XmlProbe(std::string_view text, std::string_view serviceNamespace)
    : m_namespace(serviceNamespace)
{
    // The parser may not fetch anything over the network, and its own messages are silenced
    // because the failure is reported below with the text.
    m_doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (m_doc == nullptr)
        ADD_FAILURE() << "not well-formed XML:\n" << text;
}

XmlProbe::~XmlProbe()
{
    xmlFreeDoc(m_doc);
}

std::vector<xmlNode*> XmlProbe::nodes(const std::string& xpath) const
{
    std::vector<xmlNode*> found;
    if (m_doc == nullptr)
        return found;
    xmlXPathContext* context = xmlXPathNewContext(m_doc);
    const auto ns = [&](const char* prefix, const std::string& uri) {
        xmlXPathRegisterNs(context, BAD_CAST prefix, BAD_CAST uri.c_str());
    };
    ns("soap", "http://schemas.xmlsoap.org/soap/envelope/");
    ns("wsdl", "http://schemas.xmlsoap.org/wsdl/");
    ns("wsoap", "http://schemas.xmlsoap.org/wsdl/soap/");
    ns("s", "http://www.w3.org/2001/XMLSchema");
    ns("tns", m_namespace);
    xmlXPathObject* result = xmlXPathEvalExpression(BAD_CAST xpath.c_str(), context);
    // An expression that yields a string or number is no error: it has no node set and gives an
    // empty result.
    if (result == nullptr) {
        ADD_FAILURE() << "bad XPath " << xpath;
    } else if (result->nodesetval != nullptr) {
        for (int i = 0; i < result->nodesetval->nodeNr; ++i)
            found.push_back(result->nodesetval->nodeTab[i]);
    }
    // Frees the result but not the nodes, which belong to m_doc; the returned pointers are valid
    // only while this probe lives.
    xmlXPathFreeObject(result);
    xmlXPathFreeContext(context);
    return found;
}

std::vector<std::string> XmlProbe::texts(const std::string& xpath) const
{
    std::vector<std::string> out;
    for (xmlNode* node : nodes(xpath)) {
        // libxml2 allocates this copy, so it is freed once the string has been taken.
        xmlChar* content = xmlNodeGetContent(node);
        out.emplace_back(content ? reinterpret_cast<const char*>(content) : "");
        xmlFree(content);
    }
    return out;
}

std::string XmlProbe::text(const std::string& xpath) const
{
    const std::vector<std::string> all = texts(xpath);
    return all.empty() ? std::string() : all.front();
}

} // namespace gemvalo::server::test
