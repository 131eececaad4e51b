/*
 * Turns the bytes of one reply into a typed Value, or throws. readReply has libxml2 build a tree
 * while its hooks note errors in a ParseError, then drops blank text, checks the envelope and
 * takes the first element of the Body. A Fault goes to raiseFault; anything else goes through
 * resultElement to convert, which reads it through ReplyTree. Node pointers and string views
 * borrow from the document and must not outlive it, while returned values and exception texts are
 * copies.
 */
#include "service/contract/ServiceErrors.h"
#include "service/soap/SoapMessage.h"
#include "service/soap/XmlEncodings.h"
#include "service/text/AsciiText.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlversion.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_map>

namespace gemvalo {
namespace {

// libxml2 objects must go back through its own free functions. Freeing a parser context does not
// free the document it produced, so each has its own owner.
struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct CtxtFree {
    void operator()(xmlParserCtxt* ctxt) const { xmlFreeParserCtxt(ctxt); }
};
struct BufferFree {
    void operator()(xmlBuffer* buf) const { xmlBufferFree(buf); }
};

// Null becomes "", because a string_view must not be built from a null pointer. The result still
// points into the tree.
const char* chars(const xmlChar* s)
{
    return s ? reinterpret_cast<const char*>(s) : "";
}

// libxml2 keeps the prefix apart in node->ns, so this is "Body" for soap:Body too.
std::string_view localName(const xmlNode* node)
{
    return chars(node->name);
}

std::string_view namespaceOf(const xmlNode* node)
{
    return node->ns ? chars(node->ns->href) : "";
}

bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Drops control characters as well as blanks. The cast matters where char is signed: bytes of 0x80
// and above, as in UTF-8 letters, would be negative there and be cut off.
std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
        s.remove_suffix(1);
    return s;
}

const xmlNode* firstElementChild(const xmlNode* node)
{
    for (const xmlNode* c = node->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE)
            return c;
    return nullptr;
}

// The reply is read as a tree without the white-space-only text that sits between elements;
// libxml2's own blank removal keeps such text when it is an element's only content.
void dropBlankText(xmlNode* node)
{
    for (xmlNode* c = node->children; c;) {
        // Read before the node may be freed below.
        xmlNode* next = c->next;
        if (c->type == XML_TEXT_NODE) {
            std::string_view text = chars(c->content);
            // Also true for an empty text. CDATA sections are another node type, so blanks inside
            // them stay.
            if (std::ranges::all_of(text, isXmlSpace)) {
                xmlUnlinkNode(c);
                xmlFreeNode(c);
            }
        } else if (c->type == XML_ELEMENT_NODE) {
            dropBlankText(c);
        }
        c = next;
    }
}

// What the parser's hooks saw: the first error it raised, kept instead of printed, and
// whether the reply carried a DOCTYPE.
struct ParseError {
    bool set = false;
    std::string reason;
    int line = 0;
    bool doctype = false;
};

// libxml2 2.12 made the error of the structured hook const.
#if LIBXML_VERSION >= 21200
using ParserErrorPtr = const xmlError*;
#else
using ParserErrorPtr = xmlError*;
#endif

// libxml2 hands the hooks the parser context; our record hangs off its private pointer.
ParseError* recordOf(void* parserContext)
{
    return static_cast<ParseError*>(static_cast<xmlParserCtxt*>(parserContext)->_private);
}

// Called from C code, which an exception must not unwind through; hence noexcept and the catch of
// everything.
void keepFirstError(void* parserContext, ParserErrorPtr error) noexcept
{
    try {
        ParseError* first = recordOf(parserContext);
        if (!first)
            return;
        // Warnings lie below XML_ERR_ERROR and are passed over. Errors after the first are often
        // only its consequences.
        if (first->set || !error || error->level < XML_ERR_ERROR)
            return;
        first->reason = error->message ? error->message : "";
        first->line = error->line;
        // Set last: if copying the reason throws, the record still counts as empty and readReply
        // falls back to the context's last error.
        first->set = true;
    } catch (...) {
        // Out of memory while copying the reason: the reply is rejected all the same.
    }
}

// A SOAP message carries no DTD. Parsing stops at the DOCTYPE, before any of its
// declarations is read, so no entity declared there is ever expanded or kept as text.
void refuseDoctype(void* parserContext, const xmlChar*, const xmlChar*, const xmlChar*) noexcept
{
    // Stopping the parser also leaves the reply not well-formed, so this flag is what lets
    // readReply name the true cause.
    if (ParseError* record = recordOf(parserContext))
        record->doctype = true;
    xmlStopParser(static_cast<xmlParserCtxt*>(parserContext));
}

// Some failures (bad bytes for the declared encoding, say) go to libxml2's generic channel,
// which prints to stderr; while a reply is read that channel says nothing.
void ignoreGenericError(void*, const char*, ...)
{}

class QuietGenericErrors {
public:
    // The handler is global to libxml2, not part of one parser context, so the previous one is
    // saved here and put back by the destructor, also when readReply throws.
    QuietGenericErrors() : m_func(xmlGenericError), m_context(xmlGenericErrorContext)
    {
        xmlSetGenericErrorFunc(nullptr, ignoreGenericError);
    }
    ~QuietGenericErrors() { xmlSetGenericErrorFunc(m_context, m_func); }
    // A copy would restore the saved handler a second time, possibly over one installed later.
    QuietGenericErrors(const QuietGenericErrors&) = delete;
    QuietGenericErrors& operator=(const QuietGenericErrors&) = delete;

private:
    xmlGenericErrorFunc m_func;
    void* m_context;
};

// The source of one line of the reply, at most 40 characters long.
std::string sourceLine(std::string_view body, int line)
{
    // Lines count from 1. A line past the end gives an empty text.
    std::size_t start = 0;
    for (int n = 1; n < line; ++n) {
        std::size_t nl = body.find('\n', start);
        if (nl == std::string_view::npos)
            return {};
        start = nl + 1;
    }
    std::string_view rest = body.substr(start);
    rest = rest.substr(0, rest.find('\n'));
    if (!rest.empty() && rest.back() == '\r')
        rest.remove_suffix(1);
    // Counts UTF-8 characters, not bytes: continuation bytes (10xxxxxx) go with their lead byte,
    // so C3 A9 counts once and the cut never splits a character.
    std::size_t end = 0;
    for (int count = 0; end < rest.size() && count < 40; ++count) {
        ++end;
        while (end < rest.size() && (static_cast<unsigned char>(rest[end]) & 0xC0) == 0x80)
            ++end;
    }
    return std::string(rest.substr(0, end));
}

// libxml2 ends its messages with a line break; it is removed so that the "Line:" part follows
// directly.
[[noreturn]] void failParse(const ParseError& error, std::string_view body)
{
    std::string reason = error.reason;
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r'))
        reason.pop_back();
    throw UnreadableAnswer(reason + "\r\nLine: " + std::to_string(error.line) + "\r\n" +
                           sourceLine(body, error.line));
}

// Read access to a parsed reply. It borrows the document, and the tree must not change while it is
// in use, since the id index holds views and pointers into it.
class ReplyTree {
public:
    explicit ReplyTree(xmlDoc* doc) : m_doc(doc) {}

    std::string serialize(const xmlNode* node) const
    {
        std::unique_ptr<xmlBuffer, BufferFree> buf(xmlBufferCreate());
        if (!buf)
            throw std::bad_alloc();
        // Level 0 and format 0 add no indentation, so the text comes out as it stands in the tree.
        xmlNodeDump(buf.get(), m_doc, const_cast<xmlNode*>(node), 0, 0);
        return std::string(chars(xmlBufferContent(buf.get())),
                           static_cast<std::size_t>(xmlBufferLength(buf.get())));
    }

    // A multi-reference (href="#id") stands for the element whose id it names.
    const xmlNode* dereference(const xmlNode* node)
    {
        // The limit ends circular references, such as a to b and back to a; the node reached by
        // then is used.
        for (int hops = 0; hops < 16; ++hops) {
            std::string_view href = attribute(node, "href");
            if (href.size() < 2 || href.front() != '#')
                break;
            const xmlNode* target = elementById(href.substr(1));
            // A reference to an unknown id, or to itself, leaves the element standing for itself.
            if (!target || target == node)
                break;
            node = target;
        }
        return node;
    }

    // The value text of an element: its only text child, or else its children as XML.
    std::string text(const xmlNode* node)
    {
        node = dereference(node);
        const xmlNode* c = node->children;
        if (!c)
            return {};
        // One plain child gives its unescaped content: "a&amp;b" reads as "a&b". With several
        // children the XML is kept, so an element holding a, <b/> and c gives "a<b/>c".
        if (!c->next && (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE))
            return chars(c->content);
        std::string out;
        for (; c; c = c->next)
            out += serialize(c);
        return out;
    }

    // Compares local names only, so soap:mustUnderstand is found as "mustUnderstand". The first
    // match decides; a value that is not one single text node reads as empty, just like a missing
    // attribute.
    static std::string_view attribute(const xmlNode* node, std::string_view name)
    {
        for (const xmlAttr* a = node->properties; a; a = a->next) {
            if (chars(a->name) != name)
                continue;
            const xmlNode* v = a->children;
            return v && !v->next && v->type == XML_TEXT_NODE ? chars(v->content) : "";
        }
        return {};
    }

private:
    const xmlNode* elementById(std::string_view id)
    {
        // Built at the first reference, so a reply without any is not walked for ids.
        if (!m_idsIndexed) {
            indexIds(xmlDocGetRootElement(m_doc));
            m_idsIndexed = true;
        }
        auto it = m_ids.find(id);
        return it == m_ids.end() ? nullptr : it->second;
    }

    // Goes along siblings in the loop and down to children by recursion.
    void indexIds(const xmlNode* node)
    {
        for (; node; node = node->next) {
            if (node->type != XML_ELEMENT_NODE)
                continue;
            std::string_view id = attribute(node, "id");
            // emplace does not overwrite, so of two elements with the same id the first in
            // document order wins.
            if (!id.empty())
                m_ids.emplace(id, node);
            indexIds(node->children);
        }
    }

    xmlDoc* m_doc;
    bool m_idsIndexed = false;
    std::unordered_map<std::string_view, const xmlNode*> m_ids;
};

// Accepts an optional sign and decimal digits with blanks around them: " +5 " gives 5. "+-5",
// "12.5", an empty text and 2147483648, one above the range, throw ConversionError.
std::int32_t toInt(std::string_view text)
{
    std::string_view t = trimmed(text);
    std::string_view digits = t;
    const bool plus = !digits.empty() && digits.front() == '+';
    if (plus)
        digits.remove_prefix(1);
    const std::size_t lead = !plus && !digits.empty() && digits.front() == '-' ? 1 : 0;
    // from_chars takes a minus sign but no plus, and nothing may follow a plus but digits.
    bool ok = digits.size() > lead && digits[lead] >= '0' && digits[lead] <= '9';
    std::int32_t value = 0;
    if (ok) {
        auto res = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // Checking the end pointer rejects trailing characters: for "12.5" from_chars stops at the
        // dot and still reports success.
        ok = res.ec == std::errc() && res.ptr == digits.data() + digits.size();
    }
    if (!ok)
        throw ConversionError("'" + std::string(t) + "' is not a valid integer value");
    return value;
}

float toFloat(std::string_view text)
{
    std::string_view t = trimmed(text);
    // The special names are matched before any sign is removed, so "+INF" is not among them and is
    // rejected below.
    if (equalsIgnoreCase(t, "NaN"))
        return std::numeric_limits<float>::quiet_NaN();
    if (equalsIgnoreCase(t, "INF"))
        return std::numeric_limits<float>::infinity();
    if (equalsIgnoreCase(t, "-INF"))
        return -std::numeric_limits<float>::infinity();

    std::string_view number = t;
    const bool plus = !number.empty() && number.front() == '+';
    if (plus)
        number.remove_prefix(1);
    const std::size_t lead = !plus && !number.empty() && number.front() == '-' ? 1 : 0;
    // from_chars would also take "inf", "nan" and the like; a number starts with a digit.
    bool ok = number.size() > lead &&
              ((number[lead] >= '0' && number[lead] <= '9') || number[lead] == '.');
    float value = 0;
    if (ok) {
        const char* end = number.data() + number.size();
        auto res = std::from_chars(number.data(), end, value, std::chars_format::general);
        ok = res.ptr == end && res.ec == std::errc();
        // from_chars reports the same error for too large and too small, so the text is read again
        // as a double to tell them apart. "1e-50" lies below the smallest float and becomes 0;
        // "1e39" does not and is refused.
        if (res.ptr == end && res.ec == std::errc::result_out_of_range) {
            // Too small for a float rounds to zero; too large is no float at all.
            double wide = 0;
            auto wres = std::from_chars(number.data(), end, wide, std::chars_format::general);
            if (wres.ptr == end && wres.ec == std::errc() &&
                std::fabs(wide) < std::numeric_limits<float>::denorm_min()) {
                // Keeps the sign, so "-1e-50" becomes -0.0f.
                value = lead ? -0.0f : 0.0f;
                ok = true;
            }
        }
    }
    if (!ok)
        throw ConversionError("'" + std::string(t) + "' is not a valid floating point value");
    return value;
}

// Takes the first non-empty child of each kind, by local name in any case. The detail is kept as
// XML with its own tag, because it may hold whole elements; the others are read as text.
[[noreturn]] void raiseFault(ReplyTree& tree, const xmlNode* fault)
{
    std::string code, message, actor, detail;
    for (const xmlNode* c = fault->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        std::string_view name = localName(c);
        if (equalsIgnoreCase(name, "faultcode") && code.empty())
            code = tree.text(c);
        else if (equalsIgnoreCase(name, "faultstring") && message.empty())
            message = tree.text(c);
        else if (equalsIgnoreCase(name, "faultactor") && actor.empty())
            actor = tree.text(c);
        else if (equalsIgnoreCase(name, "detail") && detail.empty())
            detail = tree.serialize(c);
    }
    throw ServerFault(message, std::move(code), std::move(actor), std::move(detail));
}

// A single child is the result whatever its name; only among several does the name decide. A
// response element without child elements throws, unlike an empty Body, which readReply answers
// with an empty value.
const xmlNode* resultElement(ReplyTree& tree, const xmlNode* response)
{
    const xmlNode* only = nullptr;
    int count = 0;
    for (const xmlNode* c = response->children; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE) {
            only = c;
            ++count;
        }
    }
    if (count == 1)
        return only;
    for (const xmlNode* c = response->children; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE &&
            (equalsIgnoreCase(localName(c), "Result") || equalsIgnoreCase(localName(c), "Return")))
            return c;
    }
    throw UnreadableAnswer("SOAP Response Packet: result element expected, received \"" +
                           tree.serialize(response) + "\"");
}

Value convert(ReplyTree& tree, const xmlNode* result, XsType type)
{
    switch (type) {
    case XsType::String: return tree.text(result);
    case XsType::Int: return toInt(tree.text(result));
    case XsType::Float: return toFloat(tree.text(result));
    case XsType::StringArray: {
        ArrayOfString items;
        // Item names are not checked. The array itself may be a reference, resolved here, and so
        // may each item, resolved in text().
        for (const xmlNode* c = tree.dereference(result)->children; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE)
                items.push_back(tree.text(c));
        return items;
    }
    }
    return emptyValue(type);
}

// The static's initialiser runs once, even with several threads calling, and the comma operator
// keeps the order: libxml2's own set-up first, then the encodings.
void initParser()
{
    static const bool done = (xmlInitParser(), registerXmlEncodings(), true);
    (void)done;
}

} // namespace

Value readReply(std::string_view body, XsType resultType)
{
    initParser();
    std::unique_ptr<xmlParserCtxt, CtxtFree> ctxt(xmlNewParserCtxt());
    if (!ctxt)
        throw std::bad_alloc();
    ParseError firstError;
    // Set on this context's own handler table, so other users of libxml2 keep their hooks.
    ctxt->sax->serror = keepFirstError;
    ctxt->sax->internalSubset = refuseDoctype;
    // No network, no external DTD, no entity substitution: the reply is data, not a
    // recipe for fetching more.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    // xmlCtxtReadMemory takes the size as an int, so a larger body must be refused before the
    // cast.
    if (body.size() > static_cast<std::size_t>(INT_MAX))
        throw UnreadableAnswer("Invalid SOAP Response");

    // Has to be in place before parsing starts, since the hooks find the record through it.
    ctxt->_private = &firstError;
    const QuietGenericErrors quiet;
    std::unique_ptr<xmlDoc, DocFree> doc(xmlCtxtReadMemory(
        ctxt.get(), body.data(), static_cast<int>(body.size()), nullptr, nullptr, options));
    // Tested before well-formedness, or the stopped parse would be reported as a syntax error.
    if (firstError.doctype)
        throw UnreadableAnswer("Invalid SOAP response: DOCTYPE not allowed");
    // A document can exist and still be faulty. nsWellFormed catches undeclared prefixes, which
    // the name and namespace tests below could not interpret.
    if (!doc || !ctxt->wellFormed || !ctxt->nsWellFormed) {
        if (!firstError.set) {
            // Another part of the process installed a global error hook that took precedence.
            const xmlError& last = ctxt->lastError;
            firstError.reason = last.message ? last.message : "";
            firstError.line = last.line;
        }
        failParse(firstError, body);
    }

    xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!root)
        throw UnreadableAnswer("Invalid SOAP Response");
    // Comes before the checks, so an envelope holding only white space counts as empty, and before
    // ReplyTree takes views of nodes this might free.
    dropBlankText(root);

    // Both the local name and the namespace must match exactly; the prefix does not matter, and a
    // SOAP 1.2 envelope is refused for its different namespace.
    if (localName(root) != "Envelope" || namespaceOf(root) != kSoapEnvelopeNs)
        throw UnreadableAnswer("DocumentElement " + std::string(kSoapEnvelopeNs) +
                               ":Envelope expected, " + std::string(namespaceOf(root)) + ":" +
                               std::string(localName(root)) + " found");
    if (!root->children)
        throw UnreadableAnswer("Invalid SOAP response");

    ReplyTree tree(doc.get());
    const xmlNode* envelopeBody = nullptr;
    bool headerSeen = false;
    // Header and Body may each occur once and are known by local name; other elements are passed
    // over.
    for (const xmlNode* c = root->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        if (localName(c) == "Header") {
            if (headerSeen)
                throw UnreadableAnswer("Invalid SOAP response");
            headerSeen = true;
            for (const xmlNode* entry = c->children; entry; entry = entry->next) {
                if (entry->type != XML_ELEMENT_NODE)
                    continue;
                std::string_view must = ReplyTree::attribute(entry, "mustUnderstand");
                // No header is processed here, so one that insists on being understood has to fail
                // the call.
                if (must == "1" || equalsIgnoreCase(must, "true"))
                    throw ServerFault("Soap header " + std::string(localName(entry)) +
                                          " with attribute 'mustUnderstand' set to true was "
                                          "not handled",
                                      "MustUnderstand", {}, {});
            }
        } else if (localName(c) == "Body") {
            if (envelopeBody)
                throw UnreadableAnswer("Invalid SOAP response");
            envelopeBody = c;
        }
    }
    // An envelope without a Body carries no answer at all; taking it for an empty result
    // would show a price of 0.
    if (!envelopeBody)
        throw UnreadableAnswer("Invalid SOAP response");

    // Elements after the first are not lost: references from the result can still reach them by
    // id.
    const xmlNode* response = firstElementChild(envelopeBody);
    if (!response)
        return emptyValue(resultType);
    // Must come before resultElement, which would take a child of the Fault for a result.
    // raiseFault does not return.
    if (localName(response) == "Fault")
        raiseFault(tree, response);
    return convert(tree, resultElement(tree, response), resultType);
}

} // namespace gemvalo
