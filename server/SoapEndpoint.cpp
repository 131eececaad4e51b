/*
 * Turns the text of one SOAP 1.1 request into the text of one reply. handle() has parse() build an
 * XML tree and readCall() pick the operation and its arguments out of it, asks the PriceService
 * for the value and writes that into an envelope. A refusal on the way is thrown, and handle()
 * turns it into a Fault with status 500. Between requests each thread keeps its own parser
 * context, so parsing needs no lock here.
 */
#include "SoapEndpoint.h"

#include "PriceService.h"
#include "XmlText.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <array>
#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace gemvalo::server {
namespace {

// Also handed to libxml2 through data(), which needs the closing zero that a string literal has.
constexpr std::string_view kEnvelopeNamespace = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr std::string_view kEnvelopeOpen =
    R"(<?xml version="1.0" encoding="utf-8"?>)"
    R"(<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/" )"
    R"(xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" )"
    R"(xmlns:xsd="http://www.w3.org/2001/XMLSchema"><soap:Body>)";
constexpr std::string_view kEnvelopeClose = "</soap:Body></soap:Envelope>";

// A request that gets a Fault instead of an answer.
struct Fault {
    // A view, so it must name text that outlives the exception, as the literals used here do. The
    // "soap:" prefix is added by SoapEndpoint::fault().
    std::string_view code;
    std::string message;
};

struct DocDeleter {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

// Null, as libxml2 gives for a missing attribute, becomes an empty view. The view borrows the text
// and must not outlive it.
std::string_view view(const xmlChar* text)
{
    return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

// Compares the namespace itself and not the prefix, so soap:Body and s:Body are the same element
// when both prefixes are bound to it.
bool isElement(const xmlNode* node, std::string_view ns, std::string_view localName)
{
    return node->ns != nullptr && view(node->ns->href) == ns && view(node->name) == localName;
}

std::string elementText(xmlNode* element)
{
    // libxml2 returns a fresh copy that the caller must free. It joins the text of all nested
    // elements: <a>x<b>y</b></a> gives "xy".
    xmlChar* content = xmlNodeGetContent(element);
    std::string text(view(content));
    xmlFree(content);
    return text;
}

// One parser context per worker thread, reused: creating one per request costs more than
// the parse itself. Renewed now and then, since its dictionary keeps every name it has seen.
class ThreadParser {
public:
    // Runs when the thread ends; freeing a null context does nothing.
    ~ThreadParser() { xmlFreeParserCtxt(m_context); }

    xmlParserCtxt* context()
    {
        // The use that creates a context is not counted, so one context serves 1001 parses: the
        // first, then 1000 more until the counter passes the limit.
        if (m_context == nullptr || ++m_uses > kUsesPerContext) {
            xmlFreeParserCtxt(m_context);
            // Stored before the check, so after a failed allocation the member is null, not
            // dangling, and the next call tries again.
            m_context = xmlNewParserCtxt();
            m_uses = 0;
            if (m_context == nullptr)
                throw std::bad_alloc();
        }
        return m_context;
    }

private:
    static constexpr int kUsesPerContext = 1000;
    xmlParserCtxt* m_context = nullptr;
    int m_uses = 0;
};

std::unique_ptr<xmlDoc, DocDeleter> parse(std::string_view request)
{
    // SOAP messages carry no document type declaration; refusing one up front keeps entity
    // expansion and external subsets out of the parser altogether.
    if (request.find("<!DOCTYPE") != std::string_view::npos)
        throw Fault{"Client", "A SOAP message must not contain a document type declaration"};
    thread_local ThreadParser parser;
    xmlParserCtxt* context = parser.context();
    // NODICT: the tree copies its names, so freeing it never touches libxml2's global lock.
    std::unique_ptr<xmlDoc, DocDeleter> doc(xmlCtxtReadMemory(
        context, request.data(), static_cast<int>(request.size()), nullptr, nullptr,
        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA |
            XML_PARSE_NODICT));
    // The parse options only keep libxml2 from printing its errors; the last one is still recorded
    // in the context and is read from there.
    if (!doc || !context->wellFormed) {
        std::string reason = "Request is not well-formed XML";
        if (const xmlError* error = xmlCtxtGetLastError(context);
            error != nullptr && error->message != nullptr) {
            std::string message = error->message;
            // libxml2 ends its messages with a newline, which would split the fault text before
            // the closing bracket.
            while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
                message.pop_back();
            reason += " (line " + std::to_string(error->line) + ": " + message + ")";
        }
        throw Fault{"Client", reason};
    }
    return doc;
}

struct Call {
    const Operation* operation;
    // In step with operation->parameters: entry i belongs to parameter i. An empty optional is a
    // missing element, an empty string an element without text.
    std::vector<std::optional<std::string>> arguments;
};

// Checks from the outside in, so the first fault met is the one reported: envelope, headers, Body,
// operation name, namespace. The Call owns copies of the argument texts and does not need the tree
// afterwards.
Call readCall(xmlDoc* doc, std::string_view serviceNamespace)
{
    xmlNode* envelope = xmlDocGetRootElement(doc);
    // The name is tested before the namespace to tell two refusals apart: another root element is
    // the client's mistake, while an Envelope of another SOAP version gets VersionMismatch.
    if (envelope == nullptr || view(envelope->name) != "Envelope")
        throw Fault{"Client", "Request is not a SOAP envelope"};
    if (!isElement(envelope, kEnvelopeNamespace, "Envelope"))
        throw Fault{"VersionMismatch", "Request is not a SOAP 1.1 envelope"};

    xmlNode* body = nullptr;
    // Stops at the first Body; SOAP 1.1 puts the Header before it.
    for (xmlNode* child = xmlFirstElementChild(envelope); child != nullptr && body == nullptr;
         child = xmlNextElementSibling(child)) {
        if (isElement(child, kEnvelopeNamespace, "Header")) {
            for (xmlNode* entry = xmlFirstElementChild(child); entry != nullptr;
                 entry = xmlNextElementSibling(entry)) {
                xmlChar* must = xmlGetNsProp(entry, BAD_CAST "mustUnderstand",
                                             BAD_CAST kEnvelopeNamespace.data());
                // Evaluated before the free because the views point into must, which in turn is
                // freed before the throw so that it does not leak.
                const bool mustUnderstand = view(must) == "1" || view(must) == "true";
                xmlFree(must);
                if (mustUnderstand)
                    throw Fault{"MustUnderstand",
                                "Header entry '" + std::string(view(entry->name)) +
                                    "' must be understood but this service knows no headers"};
            }
        } else if (isElement(child, kEnvelopeNamespace, "Body")) {
            body = child;
        }
    }
    if (body == nullptr)
        throw Fault{"Client", "Request has no SOAP Body"};
    xmlNode* element = xmlFirstElementChild(body);
    if (element == nullptr)
        throw Fault{"Client", "Request Body holds no operation element"};

    const std::string name(view(element->name));
    const Operation* operation = findOperation(name);
    if (operation == nullptr)
        throw Fault{"Client", "Unknown operation '" + name + "'"};
    // An element in no namespace has a null ns; it counts as the empty name and is refused with
    // the same message.
    const std::string_view ns = element->ns ? view(element->ns->href) : std::string_view();
    if (ns != serviceNamespace)
        throw Fault{"Client", "Operation '" + name + "' is in namespace '" + std::string(ns) +
                                  "', this service's namespace is '" +
                                  std::string(serviceNamespace) + "'"};

    Call call{operation, std::vector<std::optional<std::string>>(operation->parameters.size())};
    for (xmlNode* child = xmlFirstElementChild(element); child != nullptr;
         child = xmlNextElementSibling(child)) {
        // Arguments may come in any order and are matched by local name alone; unknown elements
        // are passed over. The first of a repeated element wins: <a>1</a><a>2</a> keeps "1".
        for (std::size_t i = 0; i < operation->parameters.size(); ++i)
            if (!call.arguments[i] && view(child->name) == operation->parameters[i].name)
                call.arguments[i] = elementText(child);
    }
    return call;
}

void appendFloat(std::string& out, float value)
{
    // XML Schema spells these values NaN, INF and -INF, unlike to_chars.
    if (std::isnan(value)) {
        out += "NaN";
    } else if (std::isinf(value)) {
        out += value > 0 ? "INF" : "-INF";
    } else {
        std::array<char, 32> buffer;
        // Gives the shortest text that reads back as the same float, whatever the locale: 0.1f
        // becomes "0.1". The buffer has room for any float in that form, so ec is not looked at.
        const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
        out.append(buffer.data(), end);
    }
}

void appendValue(std::string& out, const Value& value)
{
    if (const auto* text = std::get_if<std::string>(&value)) {
        appendEscaped(out, *text);
    } else if (const auto* number = std::get_if<float>(&value)) {
        appendFloat(out, *number);
    } else if (const auto* integer = std::get_if<std::int32_t>(&value)) {
        // The longest value, -2147483648, takes 11 characters.
        std::array<char, 16> buffer;
        const auto [end, ec] =
            std::to_chars(buffer.data(), buffer.data() + buffer.size(), *integer);
        out.append(buffer.data(), end);
    } else {
        for (const std::string& item : std::get<ArrayOfString>(value)) {
            // Has no prefix, so it falls into the default namespace that response() declares on
            // the enclosing element.
            out += "<string>";
            appendEscaped(out, item);
            out += "</string>";
        }
    }
}

} // namespace

SoapEndpoint::SoapEndpoint(std::string serviceNamespace) : m_namespace(std::move(serviceNamespace))
{}

// The value goes inside <NAMEResult> within <NAMEResponse>, whose default namespace is the
// service's own. Name and namespace come from the service, not from the request.
std::string SoapEndpoint::response(const Operation& operation, const Value& result) const
{
    std::string out;
    out.reserve(kEnvelopeOpen.size() + kEnvelopeClose.size() + 3 * operation.name.size() +
                m_namespace.size() + 64);
    out += kEnvelopeOpen;
    out += '<';
    out += operation.name;
    out += "Response xmlns=\"";
    appendEscaped(out, m_namespace);
    out += "\"><";
    out += operation.name;
    out += "Result>";
    appendValue(out, result);
    out += "</";
    out += operation.name;
    out += "Result></";
    out += operation.name;
    out += "Response>";
    out += kEnvelopeClose;
    return out;
}

std::string SoapEndpoint::fault(std::string_view faultCode, std::string_view faultString)
{
    std::string out;
    out += kEnvelopeOpen;
    out += "<soap:Fault><faultcode>soap:";
    out += faultCode;
    out += "</faultcode><faultstring>";
    // The text may quote the request, such as an unknown operation's name, so it has to be
    // escaped.
    appendEscaped(out, faultString);
    out += "</faultstring></soap:Fault>";
    out += kEnvelopeClose;
    return out;
}

// Anything derived from std::exception ends as a Fault reply. Status 500 goes with client mistakes
// too, as SOAP 1.1 over HTTP asks.
SoapReply SoapEndpoint::handle(std::string_view request, const PriceService& service) const
{
    try {
        const auto doc = parse(request);
        const Call call = readCall(doc.get(), m_namespace);
        return {200, response(*call.operation, service.answer(*call.operation, call.arguments))};
    } catch (const Fault& fault) {
        // Qualified because the caught variable fault hides the member function of that name.
        return {500, SoapEndpoint::fault(fault.code, fault.message)};
    } catch (const RequestError& error) {
        // Comes before the general handler, so that a refused argument is reported as the client's
        // fault and not the server's.
        return {500, fault("Client", error.what())};
    } catch (const std::exception& error) {
        return {500, fault("Server", std::string("Internal server error: ") + error.what())};
    }
}

} // namespace gemvalo::server
