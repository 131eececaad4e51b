#pragma once

// Reading answers in the tests: a parsed document and XPath queries with the prefixes
// soap (envelope), wsdl, wsoap (WSDL's SOAP binding), s (XML Schema) and tns (the service).

#include <libxml/tree.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace gemvalo::server::test {

class XmlProbe {
public:
    // Fails the current test (and leaves wellFormed() false) when text is not well-formed.
    XmlProbe(std::string_view text, std::string_view serviceNamespace);
    ~XmlProbe();
    XmlProbe(const XmlProbe&) = delete;
    XmlProbe& operator=(const XmlProbe&) = delete;

    bool wellFormed() const { return m_doc != nullptr; }
    xmlDoc* doc() const { return m_doc; }

    // The text content of each node the expression selects.
    std::vector<std::string> texts(const std::string& xpath) const;
    // The first of them, or "" when none.
    std::string text(const std::string& xpath) const;
    std::vector<xmlNode*> nodes(const std::string& xpath) const;

private:
    xmlDoc* m_doc = nullptr;
    std::string m_namespace;
};

} // namespace gemvalo::server::test
