#include "server/soap/SoapEndpoint.h"

#include "server/soap/PriceService.h"
#include "server/soap/XmlText.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace gemvalo::server {
namespace {

constexpr std::string_view kEnvelopeNamespace = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr std::string_view kEnvelopeOpen =
    R"(<?xml version="1.0" encoding="utf-8"?>)"
    R"(<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/" )"
    R"(xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" )"
    R"(xmlns:xsd="http://www.w3.org/2001/XMLSchema"><soap:Body>)";
constexpr std::string_view kEnvelopeClose = "</soap:Body></soap:Envelope>";

// A request that gets a Fault instead of an answer.
struct Fault {
    std::string_view code;
    std::string message;
};

std::string_view view(const xmlChar* text)
{
    return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

struct Call {
    const Operation* operation = nullptr;
    std::vector<std::optional<std::string>> arguments;
};

// Finds the call in a request's elements and text, fed in document order: the envelope, the
// header entries before the Body, the Body's first element (the operation) and that element's
// children (the parameters, each the text of all it holds). Remembers the first fault it meets
// and reports it only once the whole request has parsed, so that a malformed request gets the
// parser's fault wherever its flaw lies.
class CallReader {
public:
    explicit CallReader(std::string_view serviceNamespace) : m_namespace(serviceNamespace) {}

    // name: the local name, or "prefix:name" when the prefix is not declared; ns: empty for
    // none; mustUnderstand: the value of the envelope's mustUnderstand attribute, if any.
    void startElement(std::string_view name, std::string_view ns, std::string_view mustUnderstand)
    {
        const int depth = m_depth++;
        if (m_fault)
            return;
        const bool inEnvelopeNamespace = ns == kEnvelopeNamespace;
        if (depth == 0) {
            if (name != "Envelope")
                fail("Client", "Request is not a SOAP envelope");
            else if (!inEnvelopeNamespace)
                fail("VersionMismatch", "Request is not a SOAP 1.1 envelope");
        } else if (depth == 1) {
            // Only what comes before the first Body counts.
            if (!m_bodySeen && inEnvelopeNamespace) {
                m_inHeader = name == "Header";
                m_inBody = m_bodySeen = name == "Body";
            }
        } else if (depth == 2) {
            if (m_inHeader && (mustUnderstand == "1" || mustUnderstand == "true"))
                fail("MustUnderstand",
                     "Header entry '" + quoted(name) +
                         "' must be understood but this service knows no headers");
            else if (m_inBody && m_call.operation == nullptr)
                beginOperation(name, ns);
        } else if (depth == 3 && m_inOperation) {
            const auto& parameters = m_call.operation->parameters;
            for (std::size_t i = 0; i < parameters.size(); ++i)
                if (!m_call.arguments[i] && name == parameters[i].name) {
                    m_call.arguments[i].emplace();
                    m_capturing |= 1u << i;
                }
        }
    }

    void endElement()
    {
        const int depth = --m_depth;
        if (depth == 1) {
            if (m_inBody && m_call.operation == nullptr)
                fail("Client", "Request Body holds no operation element");
            m_inHeader = m_inBody = false;
        } else if (depth == 2) {
            m_inOperation = false;
        } else if (depth == 3) {
            m_capturing = 0;
        }
    }

    void text(std::string_view text)
    {
        if (m_capturing == 0 || m_fault)
            return;
        for (std::size_t i = 0; i < m_call.arguments.size(); ++i)
            if (m_capturing & (1u << i))
                m_call.arguments[i]->append(text);
    }

    // The call, or the first fault met; throws Fault.
    Call finish()
    {
        if (m_fault)
            throw *m_fault;
        if (!m_bodySeen)
            throw Fault{"Client", "Request has no SOAP Body"};
        return std::move(m_call);
    }

private:
    void fail(std::string_view code, std::string message)
    {
        if (!m_fault)
            m_fault = Fault{code, std::move(message)};
    }

    void beginOperation(std::string_view name, std::string_view ns)
    {
        const Operation* operation = findOperation(name);
        if (operation == nullptr) {
            fail("Client", "Unknown operation '" + quoted(name) + "'");
        } else if (ns != m_namespace) {
            fail("Client", "Operation '" + quoted(name) + "' is in namespace '" + quoted(ns) +
                               "', this service's namespace is '" + std::string(m_namespace) + "'");
        } else {
            if (operation->parameters.size() > sizeof(m_capturing) * 8)
                throw std::logic_error("operation with more parameters than a call can hold");
            m_call.operation = operation;
            m_call.arguments.resize(operation->parameters.size());
            m_inOperation = true;
        }
    }

    std::string_view m_namespace;
    int m_depth = 0;
    bool m_inHeader = false;
    bool m_inBody = false;
    bool m_bodySeen = false;
    bool m_inOperation = false;
    std::uint32_t m_capturing = 0; // the parameters whose element is open, by bit
    std::optional<Fault> m_fault;
    Call m_call;
};

// Where the parser's callbacks deliver. An exception while handling an event stops the
// parser and is rethrown once it has returned, never through its C frames.
struct Events {
    CallReader& reader;
    std::exception_ptr error;
    bool doctype = false;
};

Events& eventsOf(void* context)
{
    return *static_cast<Events*>(static_cast<xmlParserCtxt*>(context)->_private);
}

template <class Handle> void deliver(void* context, Handle handle)
{
    Events& events = eventsOf(context);
    try {
        handle(events.reader);
    } catch (...) {
        events.error = std::current_exception();
        xmlStopParser(static_cast<xmlParserCtxt*>(context));
    }
}

void onStartElement(void* context, const xmlChar* localName, const xmlChar* prefix,
                    const xmlChar* uri, int, const xmlChar**, int attributeCount, int,
                    const xmlChar** attributes)
{
    deliver(context, [&](CallReader& reader) {
        std::string_view name = view(localName);
        // An element whose prefix is not declared goes by its qualified name.
        std::string qualified;
        if (prefix != nullptr && uri == nullptr) {
            qualified.append(view(prefix)).append(1, ':').append(name);
            name = qualified;
        }
        std::string_view mustUnderstand;
        for (int i = 0; i < attributeCount; ++i) {
            const xmlChar* const* attribute = attributes + 5 * i; // name, prefix, URI, value, end
            if (view(attribute[0]) == "mustUnderstand" && view(attribute[2]) == kEnvelopeNamespace)
                mustUnderstand =
                    std::string_view(reinterpret_cast<const char*>(attribute[3]),
                                     static_cast<std::size_t>(attribute[4] - attribute[3]));
        }
        reader.startElement(name, view(uri), mustUnderstand);
    });
}

void onEndElement(void* context, const xmlChar*, const xmlChar*, const xmlChar*)
{
    deliver(context, [](CallReader& reader) { reader.endElement(); });
}

void onText(void* context, const xmlChar* text, int length)
{
    deliver(context, [&](CallReader& reader) {
        reader.text(std::string_view(reinterpret_cast<const char*>(text),
                                     static_cast<std::size_t>(length)));
    });
}

// A SOAP message carries no document type declaration. The parser reports one after it has
// decoded the request, whatever its encoding, and stops there, before any declaration inside
// is read: no entity is ever declared, let alone expanded.
void onDocumentType(void* context, const xmlChar*, const xmlChar*, const xmlChar*)
{
    eventsOf(context).doctype = true;
    xmlStopParser(static_cast<xmlParserCtxt*>(context));
}

// Some failures (bytes the declared encoding cannot decode, say) go to libxml2's generic
// channel, which prints; while a request is read it says nothing.
void ignoreGenericError(void*, const char*, ...)
{}

class QuietGenericErrors {
public:
    QuietGenericErrors() : m_function(xmlGenericError), m_context(xmlGenericErrorContext)
    {
        xmlSetGenericErrorFunc(nullptr, ignoreGenericError);
    }
    ~QuietGenericErrors() { xmlSetGenericErrorFunc(m_context, m_function); }
    QuietGenericErrors(const QuietGenericErrors&) = delete;
    QuietGenericErrors& operator=(const QuietGenericErrors&) = delete;

private:
    xmlGenericErrorFunc m_function;
    void* m_context;
};

constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                              XML_PARSE_NOCDATA | XML_PARSE_NODICT;
// The parser's message with the names and values it quotes from the request cut short, and
// the whole cut at twice that, for what it quotes otherwise.
std::string parserMessage(const xmlError& error)
{
    std::string message = error.message != nullptr ? error.message : "";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    for (const char* part : {error.str1, error.str2, error.str3}) {
        const std::string_view text = part != nullptr ? part : "";
        if (text.size() <= kQuotedCharacters)
            continue;
        const std::string shortened = quoted(text);
        for (std::size_t at = message.find(text); at != std::string::npos;
             at = message.find(text, at + shortened.size()))
            message.replace(at, text.size(), shortened);
    }
    return quoted(message, 2 * kQuotedCharacters);
}

Fault notWellFormed(xmlParserCtxt* context)
{
    std::string reason = "Request is not well-formed XML";
    if (const xmlError* error = xmlCtxtGetLastError(context);
        error != nullptr && error->message != nullptr)
        reason += " (line " + std::to_string(error->line) + ": " + parserMessage(*error) + ")";
    return Fault{"Client", reason};
}

// Whether the parser reads the request as UTF-8 without converting it: no byte order mark
// other than UTF-8's, no UTF-16 or UCS-4 layout, and no encoding declared but UTF-8. A NUL
// would end the request early when it is read in place.
bool isPlainUtf8(std::string_view request)
{
    if (request.find('\0') != std::string_view::npos)
        return false;
    if (request.starts_with("\xEF\xBB\xBF"))
        request.remove_prefix(3);
    if (!request.starts_with('<'))
        return false;
    // The XML declaration, if any, ends at the first '>'.
    std::string_view declaration = request.substr(0, request.find('>'));
    for (std::size_t at = declaration.find("encoding"); at != std::string_view::npos;
         at = declaration.find("encoding")) {
        declaration.remove_prefix(at + 8);
        const std::size_t quote = declaration.find_first_not_of(" \t\r\n=");
        if (quote == std::string_view::npos ||
            (declaration[quote] != '"' && declaration[quote] != '\''))
            return false;
        const std::size_t end = declaration.find(declaration[quote], quote + 1);
        if (end == std::string_view::npos)
            return false;
        std::string name(declaration.substr(quote + 1, end - quote - 1));
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name != "utf-8" && name != "utf8")
            return false;
    }
    return true;
}

// libxml2 up to 2.10 reads a string input where it lies, neither copying it nor trying to
// read more at its end; later releases copy it like any memory input. The in-place read
// relies on that, so it is only built where it holds, and not where the build asks for the
// supported read alone.
#ifndef GEMVALO_XML_SUPPORTED_READ
#error "the build says whether requests are read through libxml2's supported calls alone"
#endif
#if LIBXML_VERSION < 21100 && !GEMVALO_XML_SUPPORTED_READ
constexpr bool kReadsInPlace = true;
#else
constexpr bool kReadsInPlace = false;
#endif

// One parser context per worker thread, reused: creating one per request costs more than
// the parse itself. It reports elements and text to a CallReader instead of building a tree.
// Its dictionary keeps every name and namespace it has seen, so it is renewed once that
// holds more than a normal stream of calls ever makes it hold, after any parse that failed,
// and after a count of parses.
class ThreadParser {
public:
    ~ThreadParser() { xmlFreeParserCtxt(m_context); }

    void parse(const std::string& request, CallReader& reader)
    {
        xmlParserCtxt* context = this->context();
        Events events{reader, nullptr, false};
        context->_private = &events;
        {
            const QuietGenericErrors quiet;
            if (kReadsInPlace && isPlainUtf8(request))
                parseInPlace(context, request);
            else
                parseMemory(context, request);
        }
        context->_private = nullptr;
        std::exception_ptr failure = events.error;
        if (!failure && events.doctype)
            failure = std::make_exception_ptr(
                Fault{"Client", "A SOAP message must not contain a document type declaration"});
        if (!failure && !context->wellFormed)
            failure = std::make_exception_ptr(notWellFormed(context));
        if (failure || ++m_uses >= kUsesPerContext || holdsTooMuch(context)) {
            xmlFreeParserCtxt(m_context);
            m_context = nullptr;
        }
        if (failure)
            std::rethrow_exception(failure);
    }

private:
    // A request that is UTF-8 as it stands and holds no NUL, read in place: no copy, and no
    // attempts to read more each time the parser nears its end (which cost about as much as
    // the rest of the parse).
    static void parseInPlace(xmlParserCtxt* context, const std::string& request)
    {
#if LIBXML_VERSION < 21100
        xmlCtxtReset(context);
        xmlParserInput* input =
            xmlNewStringInputStream(context, reinterpret_cast<const xmlChar*>(request.c_str()));
        if (input == nullptr)
            throw std::bad_alloc();
        inputPush(context, input);
        xmlCtxtUseOptions(context, kParseOptions);
        xmlParseDocument(context);
#else
        parseMemory(context, request);
#endif
    }

    // Any request, in any encoding the parser reads, through its memory input. No tree is
    // built: the handler has no callbacks that build one.
    static void parseMemory(xmlParserCtxt* context, const std::string& request)
    {
        if (request.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
            throw std::length_error("request too large for the parser");
        xmlCtxtReadMemory(context, request.data(), static_cast<int>(request.size()), nullptr,
                          nullptr, kParseOptions);
    }

    static bool holdsTooMuch(xmlParserCtxt* context)
    {
        return xmlDictGetUsage(context->dict) > kDictionaryBytes ||
               xmlDictSize(context->dict) > kDictionaryNames;
    }

    xmlParserCtxt* context()
    {
        if (m_context == nullptr) {
            m_context = xmlNewParserCtxt();
            m_uses = 0;
            if (m_context == nullptr)
                throw std::bad_alloc();
            xmlSAXHandler handler{};
            handler.initialized = XML_SAX2_MAGIC;
            handler.startElementNs = onStartElement;
            handler.endElementNs = onEndElement;
            handler.characters = onText;
            handler.ignorableWhitespace = onText;
            handler.cdataBlock = onText;
            handler.internalSubset = onDocumentType;
            *m_context->sax = handler;
        }
        return m_context;
    }

    // The calls of the service use a few dozen names: these are far above what they make a
    // dictionary hold, and far below libxml2's cap of 10 MB, past which new names fail.
    static constexpr std::size_t kDictionaryBytes = 256 * 1024;
    static constexpr int kDictionaryNames = 4096;
    static constexpr int kUsesPerContext = 1000;
    xmlParserCtxt* m_context = nullptr;
    int m_uses = 0;
};

Call readCall(const std::string& request, std::string_view serviceNamespace)
{
    CallReader reader(serviceNamespace);
    thread_local ThreadParser parser;
    parser.parse(request, reader);
    return reader.finish();
}

void appendFloat(std::string& out, float value)
{
    if (std::isnan(value)) {
        out += "NaN";
    } else if (std::isinf(value)) {
        out += value > 0 ? "INF" : "-INF";
    } else {
        std::array<char, 32> buffer;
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
        std::array<char, 16> buffer;
        const auto [end, ec] =
            std::to_chars(buffer.data(), buffer.data() + buffer.size(), *integer);
        out.append(buffer.data(), end);
    } else {
        for (const std::string& item : std::get<ArrayOfString>(value)) {
            out += "<string>";
            appendEscaped(out, item);
            out += "</string>";
        }
    }
}

} // namespace

SoapEndpoint::SoapEndpoint(std::string serviceNamespace) : m_namespace(std::move(serviceNamespace))
{}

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
    constexpr std::string_view kClose = "</faultstring></soap:Fault>";
    std::string out;
    out += kEnvelopeOpen;
    out += "<soap:Fault><faultcode>soap:";
    out += faultCode;
    out += "</faultcode><faultstring>";
    const std::size_t room =
        kFaultLimit - std::min(kFaultLimit, out.size() + kClose.size() + kEnvelopeClose.size());
    std::string text = escaped(faultString);
    if (text.size() > room) {
        // Whole characters, each escaped, as many as fit with the ellipsis.
        constexpr std::string_view kEllipsis = "…";
        text.clear();
        for (std::size_t i = 0; i < faultString.size();) {
            std::size_t next = i + 1;
            while (next < faultString.size() &&
                   (static_cast<unsigned char>(faultString[next]) & 0xC0) == 0x80)
                ++next;
            const std::string piece = escaped(faultString.substr(i, next - i));
            if (text.size() + piece.size() + kEllipsis.size() > room)
                break;
            text += piece;
            i = next;
        }
        text += kEllipsis;
    }
    out += text;
    out += kClose;
    out += kEnvelopeClose;
    return out;
}

SoapReply SoapEndpoint::handle(const std::string& request, const PriceService& service) const
{
    std::string_view operation;
    try {
        const Call call = readCall(request, m_namespace);
        operation = call.operation->name;
        return {200, response(*call.operation, service.answer(*call.operation, call.arguments)),
                operation};
    } catch (const Fault& fault) {
        return {500, SoapEndpoint::fault(fault.code, fault.message), operation};
    } catch (const RequestError& error) {
        return {500, fault("Client", error.what()), operation};
    } catch (const std::exception& error) {
        return {500, fault("Server", std::string("Internal server error: ") + error.what()),
                operation};
    }
}

} // namespace gemvalo::server
