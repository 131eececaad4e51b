/*
 * Sends HTTP requests to a running server and checks its SOAP answers and Faults, WSDL, pages,
 * connection handling and reaction to database edits. Requests are built from the inside out:
 * price() and sampleCall() fill in call(), which wraps the operation with envelope(), and post()
 * sends the text; XmlProbe then reads the reply by XPath. Tests on the Served fixture share one
 * server and must leave it as they found it. Tests of the Server suite start their own, because
 * they change its settings or data or watch a single connection.
 */
#include "server/soap/Pages.h"
#include "service/contract/Operations.h"
#include "settings/BuildSettings.h"
#include "tests/server/RawConnection.h"
#include "tests/server/RunningServer.h"
#include "tests/server/XmlProbe.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <libxml/xmlschemas.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <system_error>
#include <thread>

namespace gemvalo::server {
namespace {

using namespace std::chrono_literals;
using test::RawConnection;
using test::RunningServer;
using test::XmlProbe;

// Has to stay above the constants built from it further down: strings at namespace scope are
// initialised in the order of their definition.
const std::string kNs = settings::kServiceNamespace;

std::string envelope(std::string_view body)
{
    // Begins with an XML declaration of exactly 21 characters, which several tests cut off by its
    // length to put another prolog in its place. The body goes in as it is, without escaping, so
    // that tests can pass markup, entity references or broken XML.
    return R"(<?xml version="1.0"?><SOAP-ENV:Envelope )"
           R"(xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/" )"
           R"(xmlns:xsd="http://www.w3.org/2001/XMLSchema" )"
           R"(xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><SOAP-ENV:Body>)" +
           std::string(body) + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

std::string call(std::string_view operation,
                 const std::vector<std::pair<std::string, std::string>>& parameters = {},
                 std::string_view ns = kNs)
{
    // The default namespace on the operation element also covers the parameters inside it. Names,
    // values and namespace are inserted unescaped and in the order given.
    std::string body = "<" + std::string(operation) + " xmlns=\"" + std::string(ns) + "\">";
    for (const auto& [name, value] : parameters)
        body += "<" + name + ">" + value + "</" + name + ">";
    return envelope(body + "</" + std::string(operation) + ">");
}

// An ASCII envelope in UTF-16, little-endian with a byte order mark.
std::string utf16(std::string_view ascii)
{
    std::string out = "\xFF\xFE";
    // Each ASCII character becomes its own byte followed by a zero byte, so '<' is 3C 00. Text
    // outside ASCII would come out wrong, one unit for each UTF-8 byte.
    for (const char c : ascii)
        out.append({c, '\0'});
    return out;
}

// The weight is text, not a number, so that tests can send forms such as "0,3" or "+-0.3".
std::string price(std::string color, std::string clarity, std::string cut, std::string weight)
{
    return call("getQuenlorDiamondPrice", {{"colorName", std::move(color)},
                                           {"clarityName", std::move(clarity)},
                                           {"cutName", std::move(cut)},
                                           {"weight", std::move(weight)}});
}

// A valid call of any operation of the table.
std::string sampleCall(const Operation& op)
{
    // These values select a stone of 1 carat, G, VS1, EX; the database test below changes exactly
    // that row. A parameter name missing here makes at() throw.
    static const std::map<std::string_view, std::string> kValues{
        {"colorName", "G"}, {"clarityName", "VS1"},    {"cutName", "EX"},
        {"weight", "1"},    {"styleTypeName", "六爪"}, {"metalTypeName", "PT950"},
    };
    std::vector<std::pair<std::string, std::string>> parameters;
    for (const Parameter& p : op.parameters)
        parameters.emplace_back(p.name, kValues.at(p.name));
    return call(op.name, parameters);
}

httplib::Result post(const RunningServer& server, const std::string& body,
                     std::string_view path = "/WebServices/GemvaloService.asmx?WSDL")
{
    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(5s);
    // The action header is an empty quoted string, so the server can learn the operation only from
    // the body. The default path ends in ?WSDL, which must not turn a POST into a request for the
    // description.
    return client.Post(std::string(path).c_str(), {{"SOAPAction", "\"\""}}, body, "text/xml");
}

httplib::Result get(const RunningServer& server, const std::string& path)
{
    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(5s);
    return client.Get(path.c_str());
}

// The result text of a successful call.
std::string answer(const RunningServer& server, const Operation& op)
{
    const auto reply = post(server, sampleCall(op));
    // An EXPECT, because an ASSERT returns without a value and does not compile in a function that
    // returns a string. Hence the separate return when no reply came.
    EXPECT_TRUE(reply && reply->status == 200) << op.name;
    if (!reply)
        return {};
    XmlProbe probe(reply->body, kNs);
    return probe.text("/soap:Envelope/soap:Body/tns:" + std::string(op.name) +
                      "Response/tns:" + std::string(op.name) + "Result");
}

// One server for the tests that do not change it.
class Served : public testing::Test {
protected:
    // GoogleTest runs this once for each suite. BadRequests inherits it, so that suite gets a
    // server of its own, kept in the same static pointer after the other one has been released.
    static void SetUpTestSuite() { server = std::make_unique<RunningServer>(); }
    static void TearDownTestSuite() { server.reset(); }
    static inline std::unique_ptr<RunningServer> server;
};

// One request that must be refused. The fault code is given without its "soap:" prefix, which the
// test adds.
struct BadRequest {
    const char* name;
    std::string body;
    const char* faultCode;
    const char* reason; // a part of the faultstring
};

void PrintTo(const BadRequest& row, std::ostream* out)
{
    *out << row.name;
}

// Takes its parameter through WithParamInterface because Served already derives from
// testing::Test; TestWithParam would bring in that base a second time.
class BadRequests : public Served, public testing::WithParamInterface<BadRequest> {};

TEST_P(BadRequests, GetAFaultWithStatus500)
{
    const BadRequest& row = GetParam();
    const auto reply = post(*server, row.body);
    ASSERT_TRUE(reply);
    // SOAP 1.1 over HTTP reports a Fault with status 500 even where the client is to blame; the
    // fault code tells the two apart.
    EXPECT_EQ(reply->status, 500);
    EXPECT_EQ(reply->get_header_value("Content-Type"), "text/xml; charset=utf-8");
    XmlProbe probe(reply->body, kNs);
    EXPECT_EQ(probe.text("/soap:Envelope/soap:Body/soap:Fault/faultcode"),
              std::string("soap:") + row.faultCode);
    const std::string faultString = probe.text("/soap:Envelope/soap:Body/soap:Fault/faultstring");
    EXPECT_NE(faultString.find(row.reason), std::string::npos) << faultString;
}

// The expansion would be small here. What counts is that the declaration alone gets the request
// refused, whatever its entities would grow to.
const std::string kBillionLaughs =
    R"(<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol">)"
    R"(<!ENTITY lol2 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">]>)" +
    envelope("<getGBWZ xmlns=\"" + kNs + "\">&lol2;</getGBWZ>");
// The expected reason is the declaration itself, so the outcome does not depend on whether the
// file exists or can be read.
const std::string kExternalEntity =
    R"(<?xml version="1.0"?><!DOCTYPE e [<!ENTITY x SYSTEM "file:///etc/passwd">]>)" +
    envelope("<getGBWZ xmlns=\"" + kNs + "\">&x;</getGBWZ>");

// Each row must fail for its own reason, so the rest of its request is valid up to that point. The
// truncated envelope ends inside its start tag. A weight of 5.996 shows that the value is not cut
// to two decimals before the check. INF is the XML Schema spelling of infinity, so it counts as a
// number and fails on the maximum, whereas "-inf" is no number at all.
INSTANTIATE_TEST_SUITE_P(
    Server, BadRequests,
    testing::Values(
        BadRequest{"NotXml", "price please", "Client", "not well-formed XML"},
        BadRequest{"EmptyBody", "", "Client", "not well-formed XML"},
        BadRequest{"TruncatedEnvelope", price("K", "SI2", "P", "0.3").substr(0, 150), "Client",
                   "not well-formed XML"},
        BadRequest{"NotAnEnvelope", "<getMaxWeight/>", "Client", "not a SOAP envelope"},
        BadRequest{"Soap12Envelope",
                   R"(<e:Envelope xmlns:e="http://www.w3.org/2003/05/soap-envelope">)"
                   R"(<e:Body/></e:Envelope>)",
                   "VersionMismatch", "not a SOAP 1.1 envelope"},
        BadRequest{"NoBody", R"(<e:Envelope xmlns:e="http://schemas.xmlsoap.org/soap/envelope/"/>)",
                   "Client", "no SOAP Body"},
        BadRequest{"EmptySoapBody", envelope(""), "Client", "no operation element"},
        BadRequest{"UnknownOperation", call("getPrice"), "Client", "Unknown operation 'getPrice'"},
        BadRequest{"OperationInOtherLetterCase", call("getmaxweight"), "Client",
                   "Unknown operation 'getmaxweight'"},
        BadRequest{"OperationInForeignNamespace", call("getMaxWeight", {}, "http://other.example/"),
                   "Client", "namespace 'http://other.example/'"},
        BadRequest{"MissingColour",
                   call("getMarketDiamondPrice",
                        {{"clarityName", "SI2"}, {"cutName", "P"}, {"weight", "0.3"}}),
                   "Client", "Missing parameter 'colorName'"},
        BadRequest{"MissingWeight",
                   call("getQuenlorDiamondPrice",
                        {{"colorName", "K"}, {"clarityName", "SI2"}, {"cutName", "P"}}),
                   "Client", "Missing parameter 'weight'"},
        BadRequest{"UnknownColour", price("Z", "SI2", "P", "0.3"), "Client",
                   "Unknown colour grade 'Z'"},
        BadRequest{"UnknownClarity", price("K", "VS3", "P", "0.3"), "Client",
                   "Unknown clarity grade 'VS3'"},
        BadRequest{"CutInLowerCase", price("K", "SI2", "ex", "0.3"), "Client",
                   "Unknown cut grade 'ex'"},
        BadRequest{"EmptyColour", price("", "SI2", "P", "0.3"), "Client",
                   "Unknown colour grade ''"},
        BadRequest{"WeightNotANumber", price("K", "SI2", "P", "heavy"), "Client",
                   "Weight 'heavy' is not a number"},
        BadRequest{"WeightEmpty", price("K", "SI2", "P", ""), "Client", "is not a number"},
        BadRequest{"WeightWithDecimalComma", price("K", "SI2", "P", "0,3"), "Client",
                   "Weight '0,3' is not a number"},
        BadRequest{"WeightNaN", price("K", "SI2", "P", "NaN"), "Client", "is not a number"},
        BadRequest{"WeightNegative", price("K", "SI2", "P", "-0.01"), "Client",
                   "must not be negative"},
        BadRequest{"WeightWithTwoSigns", price("K", "SI2", "P", "+-0.3"), "Client",
                   "Weight '+-0.3' is not a number"},
        BadRequest{"WeightMinusInfinityInLowerCase", price("K", "SI2", "P", "-inf"), "Client",
                   "Weight '-inf' is not a number"},
        BadRequest{"WeightAboveMaximum", price("K", "SI2", "P", "6"), "Client",
                   "above the maximum of 5.99 carats"},
        BadRequest{"WeightJustAboveMaximum", price("K", "SI2", "P", "5.996"), "Client",
                   "above the maximum"},
        BadRequest{"WeightInfinite", price("K", "SI2", "P", "INF"), "Client", "above the maximum"},
        BadRequest{"WeightHuge", price("K", "SI2", "P", "1e300"), "Client", "above the maximum"},
        BadRequest{
            "UnknownMounting",
            call("getDefaultWeight", {{"styleTypeName", "九爪"}, {"metalTypeName", "PT950"}}),
            "Client", "Unknown mounting"},
        BadRequest{"EntityExpansion", kBillionLaughs, "Client", "document type declaration"},
        BadRequest{"ExternalEntity", kExternalEntity, "Client", "document type declaration"},
        BadRequest{"HeaderThatMustBeUnderstood",
                   R"(<e:Envelope xmlns:e="http://schemas.xmlsoap.org/soap/envelope/"><e:Header>)"
                   R"(<t:Tx xmlns:t="urn:t" e:mustUnderstand="1"/></e:Header><e:Body>)"
                   R"(<getMaxWeight xmlns=")" +
                       kNs + R"("/></e:Body></e:Envelope>)",
                   "MustUnderstand", "Header entry 'Tx'"},
        BadRequest{"OperationWithUndeclaredPrefix", envelope("<x:getMaxWeight/>"), "Client",
                   "Unknown operation 'x:getMaxWeight'"},
        BadRequest{"UnknownOperationInUtf16", utf16(call("getPrice")), "Client",
                   "Unknown operation 'getPrice'"}),
    [](const auto& info) { return std::string(info.param.name); });

// The encodings the parser reads a request in, each with how an ASCII text looks in it.
enum class Encoding {
    Utf8,
    Utf8ByteOrderMark,
    Utf16LittleEndian,
    Utf16LittleEndianByteOrderMark,
    Utf16BigEndian,
    Utf16BigEndianByteOrderMark,
    Ucs4BigEndian, // libxml2 takes little-endian UCS-4 for big-endian
    Latin1,
    Utf7,
};

// An ASCII document in the given encoding; its XML declaration names the encoding where the
// parser cannot tell it from the first bytes. In UTF-7 every '<' is written as "+ADw-".
std::string encoded(std::string_view ascii, Encoding encoding)
{
    // Puts a declaration in front, so the text passed in must not have one: XML allows it only at
    // the very start.
    const auto declared = [&](std::string_view name) {
        return R"(<?xml version="1.0" encoding=")" + std::string(name) + R"("?>)" +
               std::string(ascii);
    };
    // Widens each character to a unit of the given number of bytes, the rest being zero. With
    // width 4 and big-endian order '<' becomes 00 00 00 3C; with width 2 and little-endian order
    // it is 3C 00.
    const auto wide = [](std::string_view text, int width, bool bigEndian) {
        std::string out;
        for (const char c : text) {
            std::string unit(static_cast<std::size_t>(width), '\0');
            unit[bigEndian ? unit.size() - 1 : 0] = c;
            out += unit;
        }
        return out;
    };
    // A byte order mark already tells UTF-8 and UTF-16 apart, so those cases go without a
    // declaration. In the others the name stands inside the document, written in the encoding it
    // names.
    switch (encoding) {
    case Encoding::Utf8: return declared("UTF-8");
    case Encoding::Utf8ByteOrderMark: return "\xEF\xBB\xBF" + std::string(ascii);
    case Encoding::Utf16LittleEndian: return wide(declared("UTF-16"), 2, false);
    case Encoding::Utf16LittleEndianByteOrderMark: return "\xFF\xFE" + wide(ascii, 2, false);
    case Encoding::Utf16BigEndian: return wide(declared("UTF-16"), 2, true);
    case Encoding::Utf16BigEndianByteOrderMark: return "\xFE\xFF" + wide(ascii, 2, true);
    case Encoding::Ucs4BigEndian: return wide(declared("UCS-4BE"), 4, true);
    case Encoding::Latin1: return declared("ISO-8859-1");
    // "+ADw-" is the base64 of the unit 00 3C between the marks that open and close a coded run.
    // No '<' is left after the declaration, so a search of the raw bytes for a DOCTYPE would find
    // nothing.
    case Encoding::Utf7: {
        std::string out = R"(<?xml version="1.0" encoding="UTF-7"?>)";
        // Only '<' is recoded. A '+' in the text would open a coded run of its own, so the
        // documents passed in must not contain one.
        for (const char c : ascii)
            out += c == '<' ? std::string("+ADw-") : std::string(1, c);
        return out;
    }
    }
    return {};
}

// The tests loop over this list, not over the enum, so a new encoding is covered only once it has
// a row here. The name marks the failing row in the output.
const std::pair<const char*, Encoding> kEncodings[] = {
    {"Utf8", Encoding::Utf8},
    {"Utf8ByteOrderMark", Encoding::Utf8ByteOrderMark},
    {"Utf16LittleEndian", Encoding::Utf16LittleEndian},
    {"Utf16LittleEndianByteOrderMark", Encoding::Utf16LittleEndianByteOrderMark},
    {"Utf16BigEndian", Encoding::Utf16BigEndian},
    {"Utf16BigEndianByteOrderMark", Encoding::Utf16BigEndianByteOrderMark},
    {"Ucs4BigEndian", Encoding::Ucs4BigEndian},
    {"Latin1", Encoding::Latin1},
    {"Utf7", Encoding::Utf7},
};

// A document type declaration with an entity of a thousand characters, referenced three
// hundred times where the price rule quotes what it does not know.
std::string expandingCall()
{
    // The references take 900 bytes in the request, but would grow to 300 times 1000, that is
    // 300,000 characters, if the entity were used.
    std::string colour;
    for (int i = 0; i < 300; ++i)
        colour += "&a;";
    // The declaration of the inner call is cut off, because the type declaration now comes first
    // and encoded() may add a declaration of its own.
    return R"(<!DOCTYPE e [<!ENTITY a ")" + std::string(1000, 'a') + R"(">]>)" +
           price(colour, "SI2", "P", "0.3")
               .substr(std::string_view(R"(<?xml version="1.0"?>)").size());
}

// However a request is encoded, a document type declaration in it is refused at once, before
// any entity it declares is used.
TEST_F(Served, RefusesADocumentTypeDeclarationInEveryEncoding)
{
    for (const auto& [name, encoding] : kEncodings) {
        SCOPED_TRACE(name);
        const auto reply = post(*server, encoded(expandingCall(), encoding));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 500);
        // A reply this small cannot hold the expanded text; even one use of the entity would bring
        // 1000 characters.
        EXPECT_LE(reply->body.size(), 1024u);
        XmlProbe probe(reply->body, kNs);
        EXPECT_EQ(probe.text("//soap:Fault/faultcode"), "soap:Client");
        // The whole text is compared, so the refusal quotes nothing of the request.
        EXPECT_EQ(probe.text("//soap:Fault/faultstring"),
                  "A SOAP message must not contain a document type declaration");
    }
}

std::string repeated(std::string_view text, std::size_t times)
{
    // Counts copies of the text, not bytes: 64 copies of a four-byte character make 256 bytes.
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

// Whatever a request holds where a Fault quotes it, the Fault quotes 64 characters of it and
// stays within 1 KiB.
TEST_F(Served, QuotesAtMost64CharactersOfARequest)
{
    const std::string z(30000, 'Z'); // longer names the parser refuses as such
    // The ellipsis marks a cut and comes on top of the 64 characters.
    const std::string quote = std::string(64, 'Z') + "…";
    // At four bytes each these take 60,000 bytes. A limit counted in bytes would keep only 16 of
    // them, or cut one in the middle.
    const std::string diamonds = repeated("💎", 15000);
    // The entry has the prefix t, but the Fault is expected to quote the local name alone.
    const std::string header =
        R"(<e:Envelope xmlns:e="http://schemas.xmlsoap.org/soap/envelope/"><e:Header><t:)" + z +
        R"( xmlns:t="urn:t" e:mustUnderstand="1"/></e:Header><e:Body><getMaxWeight xmlns=")" + kNs +
        R"("/></e:Body></e:Envelope>)";
    // Each row puts overlong text where a different message quotes the request. Characters are
    // counted after XML decoding: 10,000 times &quot; is cut to 64 quotation marks. In the weight
    // row "7." and 62 zeros make up the 64. The mounting message quotes two values, each cut on
    // its own, and in the parser's message only the long name is cut while the words after it
    // stay.
    const struct {
        const char* name;
        std::string body;
        std::string quote; // what the faultstring quotes
    } rows[] = {
        {"Grade", price(z, "SI2", "P", "0.3"), "grade '" + quote + "'"},
        {"GradeOfFourByteCharacters", price(diamonds, "SI2", "P", "0.3"),
         "grade '" + repeated("💎", 64) + "…'"},
        {"GradeOfEscapedCharacters", price(repeated("&quot;", 10000), "SI2", "P", "0.3"),
         "grade '" + std::string(64, '"') + "…'"},
        {"GradeInUtf16", utf16(price(z, "SI2", "P", "0.3").substr(21)), "grade '" + quote + "'"},
        {"WeightNotANumber", price("K", "SI2", "P", z), "Weight '" + quote + "'"},
        {"WeightAboveTheMaximum", price("K", "SI2", "P", "7." + std::string(60000, '0')),
         "Weight '7." + std::string(62, '0') + "…' is above"},
        {"Mounting", call("getDefaultWeight", {{"styleTypeName", z}, {"metalTypeName", z}}),
         "style '" + quote + "' in metal '" + quote + "'"},
        {"Operation", call(z), "Unknown operation '" + quote + "'"},
        {"Namespace", call("getMaxWeight", {}, repeated("&quot;", 10000)),
         "namespace '" + std::string(64, '"') + "…'"},
        {"HeaderEntry", header, "Header entry '" + quote + "'"},
        {"ParserMessage", envelope("<" + z + "></mismatch>"), quote + " line 1 and mismatch"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Guards the rows themselves: a body that is too large would be refused with 413 and never
        // reach the message under test.
        ASSERT_LE(row.body.size(), 64u * 1024);
        const auto reply = post(*server, row.body);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 500);
        // This limit is in bytes, so it also covers four-byte characters and whatever the reply
        // has to escape.
        EXPECT_LE(reply->body.size(), 1024u);
        XmlProbe probe(reply->body, kNs);
        const std::string faultString = probe.text("//soap:Fault/faultstring");
        EXPECT_NE(faultString.find(row.quote), std::string::npos) << faultString;
    }
}

// The same call written in other ways that XML allows gets the same answer, byte for byte.
TEST_F(Served, ReadsACallHoweverItIsWritten)
{
    const std::string declaration = R"(<?xml version="1.0"?>)";
    const std::string plain = price("G", "VS1", "EX", "1");
    // Swaps the 21-character declaration at the start for another prolog and leaves the rest of
    // the call as it was.
    const auto withDeclaration = [&](const std::string& replacement) {
        return replacement + plain.substr(declaration.size());
    };
    // In the row with text in pieces, &#83; is S and &#x31; is 1, so the values still read G, VS1,
    // EX and 1: comments and processing instructions drop out, and text inside a child element
    // counts. The long request carries an unknown parameter, which is ignored. A header entry
    // after the Body is not heeded even with mustUnderstand, while one before it leads to a Fault
    // in BadRequests.
    const struct {
        const char* name;
        std::string body;
    } rows[] = {
        {"Utf8Declared", withDeclaration(R"(<?xml version="1.0" encoding="utf-8"?>)")},
        {"Utf8ByteOrderMark", "\xEF\xBB\xBF" + plain},
        {"Latin1Declared", withDeclaration(R"(<?xml version="1.0" encoding="ISO-8859-1"?>)")},
        {"Utf16", utf16(plain.substr(declaration.size()))},
        {"TextInPieces",
         price("<![CDATA[G]]>", "V&#83;<!-- split -->1", "<x>E</x>X", "&#x31;<?p ?>")},
        {"PrefixedOperation",
         envelope(R"(<p:getQuenlorDiamondPrice xmlns:p=")" + kNs +
                  R"("><colorName>G</colorName><clarityName>VS1</clarityName>)"
                  R"(<cutName>EX</cutName><weight>1</weight></p:getQuenlorDiamondPrice>)")},
        // Far past the part of a request that the parser holds at a time.
        {"LongRequest", call("getQuenlorDiamondPrice", {{"colorName", "G"},
                                                        {"clarityName", "VS1"},
                                                        {"note", std::string(20000, 'x')},
                                                        {"cutName", "EX"},
                                                        {"weight", "1"}})},
        {"HeaderAfterTheBody",
         std::string(plain).replace(plain.rfind("</SOAP-ENV:Envelope>"), std::string::npos,
                                    R"(<SOAP-ENV:Header><t:Tx xmlns:t="urn:t" )"
                                    R"(SOAP-ENV:mustUnderstand="1"/></SOAP-ENV:Header>)"
                                    "</SOAP-ENV:Envelope>")},
    };
    const auto expected = post(*server, plain);
    ASSERT_TRUE(expected);
    // Without this check the rows could all match one and the same Fault and pass.
    ASSERT_EQ(expected->status, 200);
    for (const auto& row : rows) {
        const auto reply = post(*server, row.body);
        ASSERT_TRUE(reply) << row.name;
        EXPECT_EQ(reply->status, 200) << row.name;
        EXPECT_EQ(reply->body, expected->body) << row.name;
    }
    for (const auto& [name, encoding] : kEncodings) {
        const auto reply = post(*server, encoded(plain.substr(declaration.size()), encoding));
        ASSERT_TRUE(reply) << name;
        EXPECT_EQ(reply->status, 200) << name << "\n" << reply->body;
        // Equal bytes also mean that the encoding of the reply does not follow that of the
        // request.
        EXPECT_EQ(reply->body, expected->body) << name;
    }
}

TEST_F(Served, AcceptsTheWeightsTheWindowSends)
{
    // The window widens its single-precision weight before printing it.
    for (const char* weight : {"0.00999999977648258", "0.300000011920929", "5.98999977111816",
                               " 1 ", "+2.5", "0", "-0"}) {
        // The long decimals are 0.01, 0.3 and 5.99 as floats, widened to double; the last falls
        // just below 5.99 and so passes the maximum. Spaces around the number and a plus sign are
        // accepted, and so is "-0", although "-0.01" is refused as negative.
        const auto reply = post(*server, price("D", "IF", "EX", weight));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200) << weight << "\n" << reply->body;
    }
}

TEST_F(Served, DescribesItselfInAWsdlThatStandardToolsCanLoad)
{
    const auto reply = get(*server, "/WebServices/GemvaloService.asmx?WSDL");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->get_header_value("Content-Type"), "text/xml; charset=utf-8");
    XmlProbe wsdl(reply->body, kNs);
    ASSERT_TRUE(wsdl.wellFormed());

    EXPECT_EQ(wsdl.text("/wsdl:definitions/@targetNamespace"), kNs);
    std::vector<std::string> names;
    for (const Operation& op : serviceOperations())
        names.emplace_back(op.name);
    // The number is fixed here because the table feeds both sides of the comparisons below: an
    // operation lost from it would vanish from the WSDL and from the expectation alike.
    ASSERT_EQ(names.size(), 34u);
    // Compares order as well as names, so the port type has to follow the order of the table.
    EXPECT_EQ(wsdl.texts("/wsdl:definitions/wsdl:portType[@name='GemvaloServiceSoap']"
                         "/wsdl:operation/@name"),
              names);
    EXPECT_EQ(wsdl.texts("/wsdl:definitions/wsdl:binding/wsdl:operation/@name"), names);
    for (const std::string& name : names) {
        const std::string op =
            "/wsdl:definitions/wsdl:binding/wsdl:operation[@name='" + name + "']";
        // The action is the namespace directly followed by the name, with nothing put in between.
        EXPECT_EQ(wsdl.text(op + "/wsoap:operation/@soapAction"), kNs + name);
        EXPECT_EQ(wsdl.text(op + "/wsoap:operation/@style"), "document");
        // The star stands for the input and the output element, hence two entries for each
        // operation.
        EXPECT_EQ(wsdl.texts(op + "/*/wsoap:body/@use"),
                  (std::vector<std::string>{"literal", "literal"}));
    }
    EXPECT_EQ(wsdl.text("/wsdl:definitions/wsdl:binding/wsoap:binding/@transport"),
              "http://schemas.xmlsoap.org/soap/http");
    // The address is the plain endpoint without the query that fetched the description, on the
    // port this server was given.
    EXPECT_EQ(wsdl.text("//wsdl:service/wsdl:port/wsoap:address/@location"),
              server->siteUrl() + "/WebServices/GemvaloService.asmx");
    EXPECT_EQ(wsdl.texts("//s:element[@name='getQuenlorDiamondPrice']//s:element/@name"),
              (std::vector<std::string>{"colorName", "clarityName", "cutName", "weight"}));
}

// Every operation answers, and every answer is valid by the schema the WSDL declares.
TEST_F(Served, AnswersEveryOperationAsTheWsdlDeclares)
{
    const auto reply = get(*server, "/WebServices/GemvaloService.asmx?wsdl");
    ASSERT_TRUE(reply);
    XmlProbe wsdl(reply->body, kNs);
    const std::vector<xmlNode*> schemaNodes = wsdl.nodes("//s:schema");
    // Only one schema is compiled below, so a second one in the WSDL would go unchecked.
    ASSERT_EQ(schemaNodes.size(), 1u);

    // The schema as its own document; its QNames name prefixes declared on the WSDL's root.
    xmlDoc* schemaDoc = xmlNewDoc(BAD_CAST "1.0");
    // A deep copy, so that the new document owns its nodes and both documents can be freed
    // independently.
    xmlNode* root = xmlDocCopyNode(schemaNodes[0], schemaDoc, 1);
    xmlDocSetRootElement(schemaDoc, root);
    // Copying carries over the namespaces of elements and attributes, but not a prefix that
    // appears only inside an attribute value. References to types under tns would not resolve
    // without this declaration.
    xmlNewNs(root, BAD_CAST kNs.c_str(), BAD_CAST "tns");
    xmlSchemaParserCtxt* parser = xmlSchemaNewDocParserCtxt(schemaDoc);
    xmlSchema* schema = xmlSchemaParse(parser);
    ASSERT_NE(schema, nullptr) << "the WSDL's schema does not compile";
    xmlSchemaValidCtxt* validator = xmlSchemaNewValidCtxt(schema);

    for (const Operation& op : serviceOperations()) {
        const auto answer = post(*server, sampleCall(op));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200) << op.name << "\n" << answer->body;
        XmlProbe probe(answer->body, kNs);
        // Takes just the response element out of the reply, because the schema says nothing about
        // the SOAP envelope around it.
        const auto response =
            probe.nodes("/soap:Envelope/soap:Body/tns:" + std::string(op.name) + "Response");
        ASSERT_EQ(response.size(), 1u) << answer->body;
        // The validator returns 0 for a valid element, an error code for an invalid one and -1 for
        // a failure of its own.
        EXPECT_EQ(xmlSchemaValidateOneElement(validator, response[0]), 0) << op.name << "\n"
                                                                          << answer->body;
    }
    // Released from the user to the used: the validator works on the schema, and the document
    // handed to the parser stays the test's own to free, so it goes last.
    xmlSchemaFreeValidCtxt(validator);
    xmlSchemaFree(schema);
    xmlSchemaFreeParserCtxt(parser);
    xmlFreeDoc(schemaDoc);
}

TEST_F(Served, ShowsAPageAtTheEndpointWithoutTheWsdlQuery)
{
    const auto reply = get(*server, "/WebServices/GemvaloService.asmx");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(reply->body.find("getQuenlorDiamondPrice"), std::string::npos);
    EXPECT_NE(reply->body.find("?WSDL"), std::string::npos);
}

// What a browser gets at an address: a complete page, or nothing when it is not ours.
void expectPage(const RunningServer& server, const std::string& url)
{
    SCOPED_TRACE(url);
    // The slash belongs to the prefix: without it a port that merely begins with the same digits
    // would pass. A failed assertion leaves this function only, so the caller goes on with its
    // next address.
    ASSERT_EQ(url.rfind(server.siteUrl() + "/", 0), 0u) << "not on this server";
    const auto reply = get(server, url.substr(server.siteUrl().size()));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(reply->body.find("<html lang=\"zh-CN\">"), std::string::npos);
    EXPECT_NE(reply->body.find("</html>"), std::string::npos);
    // Two opening braces would be a placeholder of the template that was not replaced.
    EXPECT_EQ(reply->body.find("{{"), std::string::npos) << "unfilled template";
    // Nothing is fetched from elsewhere.
    EXPECT_EQ(reply->body.find("src=\"http"), std::string::npos);
    EXPECT_EQ(reply->body.find("url(http"), std::string::npos);
}

TEST_F(Served, EveryLinkItAnswersOpensAPageOfThisServer)
{
    int links = 0;
    for (const Operation& op : serviceOperations()) {
        const std::string_view name = op.name;
        // Links are recognised by result type and by the ending of the name, the same endings the
        // client test looks for.
        if (op.result == XsType::String && (name.ends_with("Link") || name.ends_with("Url"))) {
            expectPage(*server, answer(*server, op));
            ++links;
        }
    }
    // A fixed count, so that a renamed operation does not silently drop out of the loop.
    EXPECT_EQ(links, 13);
    // Goes through the server's own list too, which also covers a page that no operation links to.
    for (std::string_view path : pagePaths())
        expectPage(*server, server->siteUrl() + std::string(path));
}

TEST_F(Served, HasThePagesTheWindowIsBuiltToOpen)
{
    // The home page and the chat fallback are fixed in the window's build settings.
    for (const std::string url : {settings::kHomeUrl, settings::kChatFallbackUrl}) {
        const std::string path = url.substr(url.find('/', url.find("//") + 2));
        expectPage(*server, server->siteUrl() + path);
    }
}

TEST_F(Served, AnswersAnUnknownPageWith404)
{
    const auto reply = get(*server, "/nothing-here.html");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 404);
    EXPECT_NE(reply->body.find("页面不存在"), std::string::npos);
}

TEST(Server, RefusesABodyAboveTheCapWith413)
{
    RunningServer server;
    // The weight alone has 102,400 digits. It would be refused as a value too, but with 500, so
    // 413 shows that the size was judged first.
    const auto reply = post(server, price("K", "SI2", "P", std::string(100 * 1024, '1')));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 413);
    XmlProbe probe(reply->body, kNs);
    EXPECT_EQ(probe.text("//soap:Fault/faultcode"), "soap:Client");
}

TEST(Server, RefusesAHeaderAboveTheCapWith431AndCloses)
{
    RunningServer server;
    RawConnection client(server.port());
    ASSERT_TRUE(client.connected());
    // A complete head with one line of 9000 filler characters, so its size is the only thing to
    // object to.
    client.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: " + std::string(9000, 'a') +
                "\r\n\r\n");
    std::string received;
    EXPECT_TRUE(client.closedWithin(5s, received));
    EXPECT_EQ(received.rfind("HTTP/1.1 431", 0), 0u) << received;
}

TEST(Server, AnswersAClientThatStopsSendingAfterTheReadTimeout)
{
    ServerConfig config = test::testConfig();
    // Short enough that the answer must arrive well within the three seconds the client waits.
    config.http.requestTimeout = 200ms;
    RunningServer server(config);
    RawConnection client(server.port());
    ASSERT_TRUE(client.connected());
    // Announces 400 bytes of body and sends 18, then nothing more. The server has a whole head to
    // answer, so it replies with a Fault instead of just closing.
    client.send("POST /WebServices/GemvaloService.asmx HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                "Content-Length: 400\r\n\r\n<SOAP-ENV:Envelope");
    const std::string received = client.readAnswer(3s);
    EXPECT_EQ(received.rfind("HTTP/1.1 400", 0), 0u) << received;
    EXPECT_NE(received.find("<faultcode>soap:Client</faultcode>"), std::string::npos);
}

// The accepted end of a connection of this process: its descriptor, found by its ports.
int acceptedSocket(int serverPort, int clientPort)
{
    // The server runs in this process, so the accepted socket is among the descriptors Linux lists
    // here.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_in local{}, peer{};
        socklen_t localSize = sizeof local, peerSize = sizeof peer;
        // Both ports have to match. The client's own socket has them the other way round, the
        // listening socket has no peer, so getpeername fails, and descriptors that are not sockets
        // already fail at getsockname.
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) == 0 &&
            local.sin_family == AF_INET && ntohs(local.sin_port) == serverPort &&
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) == 0 &&
            ntohs(peer.sin_port) == clientPort)
            return fd;
    }
    return -1;
}

TEST(Server, SetsNoDelayOnAcceptedConnections)
{
    RunningServer server;
    RawConnection client(server.port());
    ASSERT_TRUE(client.connected());
    const std::string body = price("K", "SI2", "P", "0.3");
    client.send("POST /WebServices/GemvaloService.asmx HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                "Content-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body);
    const std::string received = client.readAnswer(3s);
    // The answer proves that the server has accepted the connection. Before that the connection
    // can exist in the kernel without a descriptor to find.
    ASSERT_NE(received.find("200 OK"), std::string::npos) << received;

    const int fd = acceptedSocket(server.port(), client.localPort());
    ASSERT_GE(fd, 0) << "accepted socket not found";
    int noDelay = 0;
    socklen_t size = sizeof noDelay;
    // Reads the option from the server's end; without it small writes may be held back until
    // earlier data is acknowledged. Any value other than zero means on.
    ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
    EXPECT_NE(noDelay, 0);
}

TEST(Server, DoesNotShareItsPortWithASecondServer)
{
    RunningServer first;
    test::TempDir dir;
    ServerConfig config = test::testConfig();
    config.http.port = first.port();
    // A database of its own, so that the port is the only thing the two servers compete for.
    config.databasePath = (dir.path() / "second.db").string();
    // The port is taken in the constructor, so the error appears there and run() is not needed.
    // Socket options that let two listeners share a port would make this test fail.
    EXPECT_THROW(ReferenceServer second(config), std::runtime_error);
}

// Whichever of its threads cannot start, the server says so by an error, never by ending the
// process: the database watcher, the first serving thread or one after it.
TEST(Server, ReportsAThreadThatCannotStart)
{
    // Three starts can fail: the database watcher and the two serving threads beside the caller's
    // own.
    for (int failing = 1; failing <= 3; ++failing) {
        SCOPED_TRACE(failing);
        test::TempDir dir;
        ServerConfig config = test::testConfig();
        config.databasePath = (dir.path() / "gemvalo-server.db").string();
        config.http.threads = 3; // two started beside the one that runs the server
        int started = 0;
        // Counts the starts and throws at the chosen one the same error std::thread gives when the
        // system has no thread left. Earlier starts are real threads, which have to be joined on
        // the way out, because destroying a joinable std::thread ends the process.
        config.http.startThread = [&](std::function<void()> body) {
            if (++started == failing)
                throw std::system_error(
                    std::make_error_code(std::errc::resource_unavailable_try_again));
            return std::thread(std::move(body));
        };
        // Covers construction and run() together, so the test does not depend on which of them
        // starts the failing thread.
        try {
            ReferenceServer server(config);
            server.run();
            ADD_FAILURE() << "served although a thread did not start";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(
                std::string(error.what()),
                "cannot start a thread: " +
                    std::make_error_code(std::errc::resource_unavailable_try_again).message());
        }
        // Equality also shows that no further thread was attempted after the failure.
        EXPECT_EQ(started, failing);
    }
}

TEST(Server, StaticReplyRouteAnswersLikeTheEndpointOnlyWhenAskedFor)
{
    const std::string stone = price("G", "VS1", "EX", "1");
    {
        RunningServer plain;
        // The route exists only when the configuration asks for it; by default the path is unknown
        // like any other.
        const auto reply = post(plain, stone, "/WebServices/StaticReply.asmx");
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 404);
    }
    ServerConfig config = test::testConfig();
    config.staticReply = true;
    RunningServer server(config);
    const auto fixed = post(server, stone, "/WebServices/StaticReply.asmx");
    const auto real = post(server, stone);
    ASSERT_TRUE(fixed && real);
    EXPECT_EQ(fixed->status, 200);
    // The fixed reply has to match the computed one for this stone byte for byte, so a price
    // change must reach both.
    EXPECT_EQ(fixed->body, real->body);
    EXPECT_EQ(fixed->get_header_value("Content-Type"), real->get_header_value("Content-Type"));
}

// An operator's edit with the sqlite3 shell, then the server's next look at the database.
void execute(RunningServer& server, const std::string& sql)
{
    // Opens a second connection to the file, as another program would. An ASSERT here leaves just
    // this helper, not the test that called it.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(server.databasePath().c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "");
    // Freeing a null pointer does nothing, so the successful case needs no check.
    sqlite3_free(error);
    sqlite3_close(db);
    // Comes after the close, when the edit is committed, and spares the tests a wait for the
    // watcher.
    server.server().checkDatabaseNow();
}

TEST(Server, AppliesDatabaseChangesWhileRunningUnlessTheyBreakThePrices)
{
    RunningServer server;
    const Operation& broadcast = *findOperation("getGBWZ");
    const Operation& maxWeight = *findOperation("getMaxWeight");
    EXPECT_EQ(answer(server, maxWeight), "5.99");

    execute(server, "UPDATE settings SET value = '<b>新品到店</b> & 优惠' WHERE key = 'getGBWZ';"
                    "UPDATE settings SET value = '10' WHERE key = 'getMaxWeight';");
    EXPECT_EQ(answer(server, broadcast), "<b>新品到店</b> & 优惠");
    EXPECT_EQ(answer(server, maxWeight), "10");
    const auto page = get(server, "/broadcast.html");
    ASSERT_TRUE(page);
    // The page shows the markup as text, so the browser does not interpret it, while the SOAP
    // answer above gives back the stored characters unchanged.
    EXPECT_NE(page->body.find("&lt;b&gt;新品到店&lt;/b&gt; &amp; 优惠"), std::string::npos);

    // An edit that would make a better colour cheaper is not served.
    const std::string before = answer(server, *findOperation("getMarketDiamondPrice"));
    // One dollar for G would undercut the colours below it. The change of the broadcast text is
    // valid in itself, but arrives with the bad price and is held back too: a load is taken whole
    // or not at all.
    execute(server, "UPDATE diamond_prices SET dollars_per_carat = 1 "
                    "WHERE from_carat = 1.0 AND color = 'G' AND clarity = 'VS1';"
                    "UPDATE settings SET value = 'ignored' WHERE key = 'getGBWZ';");
    EXPECT_EQ(answer(server, *findOperation("getMarketDiamondPrice")), before);
    EXPECT_EQ(answer(server, broadcast), "<b>新品到店</b> & 优惠");
}

// A row that names an unknown grade is refused; it must not leave the server holding a lock
// that keeps the operator from committing the fix.
TEST(Server, PicksUpTheFixOfARefusedEditWithoutARestart)
{
    RunningServer server;
    const Operation& maxWeight = *findOperation("getMaxWeight");
    // The row for grade Z spoils the load, so the new maximum weight beside it does not take
    // effect yet and 5.99 is still served.
    execute(server, "INSERT INTO diamond_prices VALUES (1.0, 'Z', 'VS1', 100);"
                    "UPDATE settings SET value = '10' WHERE key = 'getMaxWeight';");
    EXPECT_EQ(answer(server, maxWeight), "5.99");

    // If the server still held a lock, this statement would fail at once as busy and execute()
    // would report it.
    execute(server, "DELETE FROM diamond_prices WHERE color = 'Z';");
    // The maximum of 10 has been in the file since the first edit; removing the bad row is enough
    // for it to be served.
    EXPECT_EQ(answer(server, maxWeight), "10");
}

} // namespace
} // namespace gemvalo::server
