/*
 * Turns an operation and its argument values into the text of a SOAP request envelope. The
 * arguments are first checked against the operation's parameters by count and type, so nothing is
 * written for a call that does not fit. The envelope then grows front to back in one string, each
 * value in the text form its type needs. Style and wrapping decide which element carries the
 * service's namespace and whether parameters name their type.
 */
#include "service/soap/SoapMessage.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace gemvalo {
namespace {

// Writes the content between a parameter's tags; an empty array writes nothing and leaves the
// element empty. The last branch does not ask for the type, and std::get would throw on any other
// alternative.
void appendParameterText(std::string& out, const Value& value)
{
    if (const auto* s = std::get_if<std::string>(&value)) {
        appendXmlEscaped(out, *s);
    } else if (const auto* f = std::get_if<float>(&value)) {
        out += formatFloat(*f);
    } else if (const auto* i = std::get_if<std::int32_t>(&value)) {
        // The longest value, -2147483648, takes 11 characters, so to_chars has room and its error
        // code needs no look.
        char buf[16];
        auto res = std::to_chars(buf, buf + sizeof buf, *i);
        out.append(buf, res.ptr);
    } else {
        for (const std::string& item : std::get<ArrayOfString>(value)) {
            out += "<string>";
            appendXmlEscaped(out, item);
            out += "</string>";
        }
    }
}

bool holdsType(const Value& value, XsType type)
{
    switch (type) {
    case XsType::String: return std::holds_alternative<std::string>(value);
    case XsType::Float: return std::holds_alternative<float>(value);
    case XsType::Int: return std::holds_alternative<std::int32_t>(value);
    case XsType::StringArray: return std::holds_alternative<ArrayOfString>(value);
    }
    return false;
}

} // namespace

std::string formatFloat(float value)
{
    // to_chars would write nan and inf in lower case, while XML Schema's float wants NaN, INF and
    // -INF.
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    char buf[32];
    // Nine significant digits are enough to read a float back unchanged, so fifteen keep it: 0.1f
    // goes out as 0.100000001490116, 1.5f as 1.5. The locale plays no part.
    auto res = std::to_chars(buf, buf + sizeof buf, static_cast<double>(value),
                             std::chars_format::general, 15);
    return std::string(buf, res.ptr);
}

void appendXmlEscaped(std::string& out, std::string_view text, bool attribute)
{
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"':
            if (attribute)
                out += "&quot;";
            else
                out += c;
            break;
        // A raw CR would reach the service as LF after line-end normalisation.
        case '\r': out += "&#13;"; break;
        default: out += c;
        }
    }
}

std::string writeRequest(const Operation& operation, std::span<const Value> arguments,
                         std::string_view serviceNamespace, ConverterOptions options)
{
    if (arguments.size() != operation.parameters.size())
        throw std::invalid_argument("wrong number of arguments for " + std::string(operation.name));
    for (std::size_t i = 0; i < arguments.size(); ++i)
        if (!holdsType(arguments[i], operation.parameters[i].type))
            throw std::invalid_argument("wrong type of argument " +
                                        std::string(operation.parameters[i].name));

    const bool rpc = options.style == MessageStyle::Rpc;
    // RPC gets the operation element whatever unwrapParams says, because that element declares the
    // NS1 prefix used by array types below.
    const bool wrapped = rpc || !options.unwrapParams;

    std::string out;
    out.reserve(400 + serviceNamespace.size());
    out += "<?xml version=\"1.0\"?>\n<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"";
    out += kSoapEnvelopeNs;
    out += "\" xmlns:xsd=\"";
    out += kXsdNs;
    out += "\" xmlns:xsi=\"";
    out += kXsiNs;
    // Each piece closes the quote of the attribute before it, so both branches must begin by
    // closing that of xsi.
    if (rpc) {
        out += "\" xmlns:SOAP-ENC=\"";
        out += kSoapEncodingNs;
        out += "\"><SOAP-ENV:Body SOAP-ENV:encodingStyle=\"";
        out += kSoapEncodingNs;
        out += "\">";
    } else {
        out += "\"><SOAP-ENV:Body>";
    }

    // RPC style names the operation through a prefix; document style through the default
    // namespace, so that the parameters inherit it.
    const std::string_view tagPrefix = rpc ? "NS1:" : "";
    if (wrapped) {
        out += '<';
        out += tagPrefix;
        out += operation.name;
        out += rpc ? " xmlns:NS1=\"" : " xmlns=\"";
        appendXmlEscaped(out, serviceNamespace, true);
        out += '"';
    }
    // Without arguments the operation element closes itself; when unwrapped, the loop writes
    // nothing and the body stays empty.
    if (wrapped && arguments.empty()) {
        out += "/>";
    } else {
        if (wrapped)
            out += '>';
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            const Parameter& p = operation.parameters[i];
            out += '<';
            out += p.name;
            if (rpc) {
                out += " xsi:type=\"";
                // The array type belongs to the service's own namespace, the simple types to XML
                // Schema's.
                out += p.type == XsType::StringArray ? "NS1:" : "xsd:";
                out += xsTypeName(p.type);
                out += '"';
            } else if (!wrapped) {
                // With no operation element to inherit the default namespace from, each parameter
                // declares it itself.
                out += " xmlns=\"";
                appendXmlEscaped(out, serviceNamespace, true);
                out += '"';
            }
            out += '>';
            appendParameterText(out, arguments[i]);
            out += "</";
            out += p.name;
            out += '>';
        }
        if (wrapped) {
            out += "</";
            out += tagPrefix;
            out += operation.name;
            out += '>';
        }
    }
    out += "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
    return out;
}

} // namespace gemvalo
