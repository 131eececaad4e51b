#pragma once

// The SOAP 1.1 messages of one call: the request writer (operation and values to bytes)
// and the reply reader (bytes to result or failure). Neither does any I/O.

#include "service/contract/Operations.h"

#include <span>
#include <string>
#include <string_view>

namespace gemvalo {

inline constexpr std::string_view kSoapEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr std::string_view kSoapEncodingNs = "http://schemas.xmlsoap.org/soap/encoding/";
inline constexpr std::string_view kXsdNs = "http://www.w3.org/2001/XMLSchema";
inline constexpr std::string_view kXsiNs = "http://www.w3.org/2001/XMLSchema-instance";

enum class MessageStyle { Rpc, Document };

// The proxy's message-writer settings. A proxy starts in RPC style; the document option of
// its interface switches it to document style with the operation element always written.
struct ConverterOptions {
    MessageStyle style = MessageStyle::Rpc;
    // Document style only: parameters stand directly in the Body, without operation element.
    bool unwrapParams = false;

    friend bool operator==(const ConverterOptions&, const ConverterOptions&) = default;
};

inline constexpr ConverterOptions kDocumentStyle{MessageStyle::Document, false};

// The text of a float parameter: NaN, INF, -INF, or the value widened to double and printed
// with 15 significant digits, "." as separator whatever the locale.
std::string formatFloat(float value);

// Appends text escaped for XML character data, or for a double-quoted attribute value.
void appendXmlEscaped(std::string& out, std::string_view text, bool attribute = false);

// The request bytes of one call, UTF-8 without byte-order mark. The arguments must match the
// operation's parameters in number and type (std::invalid_argument otherwise).
std::string writeRequest(const Operation& operation, std::span<const Value> arguments,
                         std::string_view serviceNamespace,
                         ConverterOptions options = kDocumentStyle);

// The result of a reply, converted to the result type. Throws UnreadableAnswer, ServerFault
// or ConversionError; never returns a partial result.
Value readReply(std::string_view body, XsType resultType);

} // namespace gemvalo
