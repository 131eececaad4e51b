/*
 * Checks what readReply() makes of a reply's bytes: a value of the type asked for, or a failure of
 * a certain kind with a certain message. replyCases() builds a table of replies with the envelope
 * helpers and pairs each with a Value or a Failure, and one parameterized test picks its checks by
 * which of the two it finds. Separate tests cover the details of a fault, long text in another
 * encoding, and document type declarations that point outside the reply or expand enormously.
 */
#include "service/contract/ServiceErrors.h"
#include "service/soap/SoapMessage.h"
#include "tests/service/ScriptedServer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <variant>

namespace gemvalo {
namespace {

// The line breaks leave whitespace around the inner text, which the reader has to skip between the
// envelope's children. A fragment may use the soap and xsi prefixes, since both are declared here.
std::string envelope(std::string_view inner)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n" +
           std::string(inner) + "\n</soap:Envelope>";
}

std::string body(std::string_view inner)
{
    return envelope("  <soap:Body>" + std::string(inner) + "</soap:Body>");
}

// Unprefixed elements of the fragment inherit this default namespace. The failures that quote the
// response element therefore show its xmlns.
std::string response(std::string_view inner)
{
    return body("<getMaxWeightResponse xmlns=\"http://gemvalo.example/\">" + std::string(inner) +
                "</getMaxWeightResponse>");
}

enum class Kind { Unreadable, Fault, Conversion };

struct Failure {
    Kind kind;
    std::string message;
    bool suffixOnly = false; // the parser's own reason comes first
};

// The alternative held by expected decides the test: a Value must be returned, a Failure must be
// thrown. The name becomes part of the test's name, so it has to be unique and made of letters,
// digits or underscores.
struct ReplyCase {
    std::string name;
    std::string reply;
    XsType type;
    std::variant<Value, Failure> expected;
};

// GoogleTest prints a parameter with this operator; without it, a failing case would be shown as
// raw bytes.
std::ostream& operator<<(std::ostream& os, const ReplyCase& c)
{
    return os << c.name;
}

// Plain equality will not do for floats: NaN differs even from itself, which would fail the
// floatNaN case, and 0.0 equals -0.0, which would hide a wrong sign.
bool sameValue(const Value& a, const Value& b)
{
    if (std::holds_alternative<float>(a) && std::holds_alternative<float>(b)) {
        float x = std::get<float>(a), y = std::get<float>(b);
        return (std::isnan(x) && std::isnan(y)) || (x == y && std::signbit(x) == std::signbit(y));
    }
    return a == b;
}

std::string show(const Value& v)
{
    if (auto* s = std::get_if<std::string>(&v))
        return '"' + *s + '"';
    if (auto* f = std::get_if<float>(&v))
        return std::to_string(*f);
    if (auto* i = std::get_if<std::int32_t>(&v))
        return std::to_string(*i);
    // Only the list is left here. For a further alternative of Value without a branch above,
    // std::get would throw.
    std::string out = "[";
    for (auto& item : std::get<ArrayOfString>(v))
        out += '"' + item + "\",";
    return out + "]";
}

Failure unreadable(std::string m)
{
    return {Kind::Unreadable, std::move(m)};
}
// Only the end of the message is compared: the line number and up to 40 characters of that line.
// The page in htmlPage has 42 characters, so the expected text lacks its last two, "l>".
Failure parseError(std::string suffix)
{
    return {Kind::Unreadable, std::move(suffix), true};
}
Failure fault(std::string m)
{
    return {Kind::Fault, std::move(m)};
}
// The text is expected as it stands after trimming: " 4x " is reported as '4x'.
Failure badInt(std::string text)
{
    return {Kind::Conversion, "'" + text + "' is not a valid integer value"};
}
Failure badFloat(std::string text)
{
    return {Kind::Conversion, "'" + text + "' is not a valid floating point value"};
}

// Right for ASCII only, where a UTF-16 unit is the character's byte followed by a zero byte: "ok"
// becomes FF FE 6F 00 6B 00.
std::string utf16le(std::string_view ascii)
{
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

std::vector<ReplyCase> replyCases()
{
    using enum XsType;
    const float inf = std::numeric_limits<float>::infinity();
    // The message gives the header entry's name without its prefix, so the entries Security and
    // x:Security share this text.
    const std::string mustUnderstand =
        "Soap header Security with attribute 'mustUnderstand' set to true was not handled";
    const std::string invalid = "Invalid SOAP response";
    const std::string doctype = "Invalid SOAP response: DOCTYPE not allowed";
    // The namespace found, a colon and the local name follow. For an element without a namespace
    // the first part is empty, hence ":foo found".
    const std::string expectedRoot =
        "DocumentElement http://schemas.xmlsoap.org/soap/envelope/:Envelope expected, ";
    const std::string okBody = "<soap:Body><r><x>7</x></r></soap:Body>";
    // Carries no XML declaration, unlike envelope(), because a DOCTYPE is put in front of it and a
    // declaration may stand only at the very start.
    auto bareOk = [](std::string_view result) {
        return "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
               "<soap:Body><R><r>" +
               std::string(result) + "</r></R></soap:Body></soap:Envelope>";
    };
    // A single child is the result whatever its name; among several, the first one called result
    // or return in any case is taken, so prefixedResponse reads "hi" and not the empty Result
    // after it. An empty element is a failure for a number but an empty Body reads as zero. The
    // float limits are those of the type: 3.5e39 lies above the largest float, about 3.4e38, and
    // fails, while 1e-50 lies below the smallest, about 1.4e-45, and reads as zero.
    return {
        // Which element is the result
        {"singleChildOfAnyName", response("<whatever>5.99</whatever>"), Float, Value(5.99f)},
        {"resultAmongSeveral", response("<a>x</a><Result>y</Result><c>z</c>"), String,
         Value(std::string("y"))},
        {"returnIgnoresCase", response("<a>x</a><RETURN>z</RETURN>"), String,
         Value(std::string("z"))},
        {"prefixedResponse",
         body("<m:R xmlns:m=\"urn:x\"><m:o/><m:return>hi</m:return><m:Result/></m:R>"), String,
         Value(std::string("hi"))},
        {"noResultElement", response(""), String,
         unreadable("SOAP Response Packet: result element expected, received "
                    "\"<getMaxWeightResponse xmlns=\"http://gemvalo.example/\"/>\"")},
        {"severalWithoutResult", response("<a>1</a><b>2</b>"), Int,
         unreadable("SOAP Response Packet: result element expected, received "
                    "\"<getMaxWeightResponse xmlns=\"http://gemvalo.example/\"><a>1</a><b>2</b>"
                    "</getMaxWeightResponse>\"")},
        // Result text
        {"stringNotTrimmed", response("<r> x </r>"), String, Value(std::string(" x "))},
        {"blankTextDropped", response("<r>  \n\t </r>"), String, Value(std::string())},
        {"entitiesResolved", response("<r>a &amp; b &lt; c &#x4EF7;</r>"), String,
         Value(std::string("a & b < c \xE4\xBB\xB7"))},
        {"cdataIsText", response("<r><![CDATA[<b>&]]></r>"), String, Value(std::string("<b>&"))},
        {"markupSerialized", response("<r>a<b>c</b></r>"), String, Value(std::string("a<b>c</b>"))},
        {"emptyElement", response("<r/>"), String, Value(std::string())},
        {"nilReadsEmpty", response("<r xsi:nil=\"true\"/>"), String, Value(std::string())},
        {"hrefMultiReference",
         body("<resp><r href=\"#id1\"/></resp><multiRef id=\"id1\">linked</multiRef>"), String,
         Value(std::string("linked"))},
        {"hrefToNothingReadsEmpty", response("<r href=\"#missing\"/>"), String,
         Value(std::string())},
        // Body without a response element
        {"emptyBodyInt", body(""), Int, Value(std::int32_t{0})},
        {"emptyBodyFloat", body(""), Float, Value(0.0f)},
        {"emptyBodyString", body(""), String, Value(std::string())},
        {"emptyBodyArray", body(""), StringArray, Value(ArrayOfString{})},
        {"commentOnlyBody", body("<!-- nothing -->"), Int, Value(std::int32_t{0})},
        // Integers
        {"intWithSpaces", response("<r> 42 </r>"), Int, Value(std::int32_t{42})},
        {"intPlusSign", response("<r>+7</r>"), Int, Value(std::int32_t{7})},
        {"intMinimum", response("<r>-2147483648</r>"), Int,
         Value(std::numeric_limits<std::int32_t>::min())},
        {"intOverflow", response("<r>2147483648</r>"), Int, badInt("2147483648")},
        {"intTrailingGarbage", response("<r> 4x </r>"), Int, badInt("4x")},
        {"intHex", response("<r>0x1F</r>"), Int, badInt("0x1F")},
        {"intDecimalPoint", response("<r>1.0</r>"), Int, badInt("1.0")},
        {"intDoubleSign", response("<r>+-1</r>"), Int, badInt("+-1")},
        {"intEmpty", response("<r/>"), Int, badInt("")},
        {"intNil", response("<r xsi:nil=\"1\"/>"), Int, badInt("")},
        // Floats
        {"floatExponent", response("<r>1E3</r>"), Float, Value(1000.0f)},
        {"floatLeadingPoint", response("<r> -.5 </r>"), Float, Value(-0.5f)},
        {"floatNaN", response("<r>nan</r>"), Float, Value(std::numeric_limits<float>::quiet_NaN())},
        {"floatInf", response("<r>Inf</r>"), Float, Value(inf)},
        {"floatMinusInf", response("<r>-INF</r>"), Float, Value(-inf)},
        {"floatUnderflowsToZero", response("<r>1e-50</r>"), Float, Value(0.0f)},
        {"floatOverflow", response("<r>3.5e39</r>"), Float, badFloat("3.5e39")},
        {"floatDoubleSign", response("<r>+-1</r>"), Float, badFloat("+-1")},
        {"floatComma", response("<r>1,5</r>"), Float, badFloat("1,5")},
        {"floatWord", response("<r>infinity</r>"), Float, badFloat("infinity")},
        {"floatHex", response("<r>0x1p3</r>"), Float, badFloat("0x1p3")},
        {"floatEmpty", response("<r></r>"), Float, badFloat("")},
        // Lists
        {"arrayItemsInOrder", response("<r><string>D</string><x>E</x><string>F</string></r>"),
         StringArray, Value(ArrayOfString{"D", "E", "F"})},
        {"arrayItemsFollowHref",
         body("<resp><r><s href=\"#a\"/><s>2</s></r></resp><item id=\"a\">1</item>"), StringArray,
         Value(ArrayOfString{"1", "2"})},
        {"arrayEmpty", response("<r/>"), StringArray, Value(ArrayOfString{})},
        // Envelope
        {"headerEntriesIgnored",
         envelope("<soap:Header><h>1</h><Security soap:mustUnderstand=\"0\"/></soap:Header>" +
                  okBody),
         Int, Value(std::int32_t{7})},
        {"otherElementsIgnored", envelope("<extra/>" + okBody + "<extra/>"), Int,
         Value(std::int32_t{7})},
        {"mustUnderstandOne",
         envelope("<soap:Header><Security soap:mustUnderstand=\"1\"/></soap:Header>" + okBody), Int,
         fault(mustUnderstand)},
        {"mustUnderstandTrue",
         envelope("<soap:Header><x:Security xmlns:x=\"urn:s\" mustUnderstand=\"TRUE\"/>"
                  "</soap:Header>" +
                  okBody),
         Int, fault(mustUnderstand)},
        {"emptyEnvelope", envelope(""), Int, unreadable(invalid)},
        {"blankEnvelope", envelope("   \n  "), Int, unreadable(invalid)},
        {"twoHeaders", envelope("<soap:Header/><soap:Header/>" + okBody), Int, unreadable(invalid)},
        {"twoBodies", envelope(okBody + okBody), Int, unreadable(invalid)},
        {"noBody", envelope("<soap:Header/>"), Int, unreadable(invalid)},
        {"rootNotEnvelope", "<foo/>", Int, unreadable(expectedRoot + ":foo found")},
        {"soap12Envelope", "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"/>", Int,
         unreadable(expectedRoot + "http://www.w3.org/2003/05/soap-envelope:Envelope found")},
        // SOAP messages carry no DTD: an entity declared in one is neither expanded nor kept
        {"doctypeWithEntities",
         "<?xml version=\"1.0\"?><!DOCTYPE soap:Envelope [<!ENTITY b \"bee\">]>" + bareOk("&b;"),
         String, unreadable(doctype)},
        {"doctypeWithoutSubset", "<!DOCTYPE soap:Envelope>" + bareOk("1"), Int,
         unreadable(doctype)},
        // Faults
        {"faultString",
         body("<soap:Fault><faultcode>soap:Server</faultcode>"
              "<faultstring>\xE4\xBB\xB7 &amp; x </faultstring></soap:Fault>"),
         Int, fault("\xE4\xBB\xB7 & x ")},
        {"faultWithoutString", body("<soap:Fault><faultcode>soap:Client</faultcode></soap:Fault>"),
         String, fault("")},
        {"faultNamesIgnoreCase", body("<soap:Fault><FaultString>upper</FaultString></soap:Fault>"),
         Float, fault("upper")},
        // Not XML at all
        {"tagMismatch", "<a><b></a>", Int, parseError("\r\nLine: 1\r\n<a><b></a>")},
        {"errorOnLaterLineTruncated",
         "<?xml version=\"1.0\"?>\n<a>\n<0123456789012345678901234567890123456789"
         "extra",
         Int, parseError("\r\nLine: 3\r\n<012345678901234567890123456789012345678")},
        {"undeclaredPrefix", "<soap:Envelope/>", Int,
         parseError("\r\nLine: 1\r\n<soap:Envelope/>")},
        {"emptyReply", "", Int, parseError("\r\nLine: 1\r\n")},
        {"htmlPage", "<html><body><p>Not found<br></body></html>", Int,
         parseError("\r\nLine: 1\r\n<html><body><p>Not found<br></body></htm")},
        // Encodings
        {"utf16WithByteOrderMark",
         utf16le("<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                 "<soap:Body><R><r>ok</r></R></soap:Body></soap:Envelope>"),
         String, Value(std::string("ok"))},
        {"gb2312Declared",
         "<?xml version=\"1.0\" encoding=\"GB2312\"?><soap:Envelope "
         "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><R><r>"
         "\xCC\xE1\xCA\xBE</r></R></soap:Body></soap:Envelope>",
         String, Value(std::string("\xE6\x8F\x90\xE7\xA4\xBA"))},
    };
}

class ReplyReader : public testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyReader, ReadsResultOrFailsWithItsMessage)
{
    const ReplyCase& c = GetParam();
    if (const Value* want = std::get_if<Value>(&c.expected)) {
        Value got;
        // Ends the case when the reader throws, since got would then hold no result to compare.
        ASSERT_NO_THROW(got = readReply(c.reply, c.type));
        EXPECT_TRUE(sameValue(got, *want)) << "got " << show(got) << ", want " << show(*want);
        return;
    }
    const Failure& want = std::get<Failure>(c.expected);
    try {
        readReply(c.reply, c.type);
        // Reached only when the reader returned a value where a failure was due.
        ADD_FAILURE() << "no failure";
    } catch (const ServiceError& e) {
        // The exception's class gives the kind. A ServiceError of none of these classes becomes
        // -1, which equals no Kind and so fails the comparison below. An exception that is no
        // ServiceError passes the catch and is reported by GoogleTest.
        Kind kind = dynamic_cast<const ServerFault*>(&e)        ? Kind::Fault
                    : dynamic_cast<const ConversionError*>(&e)  ? Kind::Conversion
                    : dynamic_cast<const UnreadableAnswer*>(&e) ? Kind::Unreadable
                                                                : Kind(-1);
        EXPECT_EQ(int(kind), int(want.kind)) << e.what();
        std::string message = e.what();
        if (want.suffixOnly) {
            EXPECT_TRUE(message.ends_with(want.message)) << message;
            // A message equal to the suffix would also end with it; being longer shows that a
            // reason precedes it.
            EXPECT_GT(message.size(), want.message.size()) << "no reason given";
        } else {
            EXPECT_EQ(message, want.message);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, ReplyReader, testing::ValuesIn(replyCases()),
                         [](const testing::TestParamInfo<ReplyCase>& info) {
                             // Names the case after its row instead of its index, so a single row
                             // such as intHex can be picked with a test filter.
                             return info.param.name;
                         });

TEST(ReplyReaderFault, CarriesCodeActorAndDetail)
{
    const std::string reply =
        body("<soap:Fault><faultcode>soap:Server</faultcode><faultstring>down</faultstring>"
             "<faultactor>http://gemvalo.example/a</faultactor>"
             "<detail><e:reason xmlns:e=\"urn:e\">maintenance</e:reason></detail></soap:Fault>");
    try {
        readReply(reply, XsType::Int);
        FAIL() << "no fault";
    } catch (const ServerFault& e) {
        EXPECT_STREQ(e.what(), "down");
        EXPECT_EQ(e.faultCode(), "soap:Server");
        EXPECT_EQ(e.faultActor(), "http://gemvalo.example/a");
        // The detail comes back as markup, with its own element and the namespace declaration
        // inside it.
        EXPECT_EQ(e.faultDetail(),
                  "<detail><e:reason xmlns:e=\"urn:e\">maintenance</e:reason></detail>");
    }
    try {
        // This envelope has no Body, which alone would make it unreadable, as in the noBody case.
        // That a fault is expected fixes the order: the header entries are checked before the Body
        // is looked for.
        readReply(envelope("<soap:Header><S soap:mustUnderstand=\"true\"/></soap:Header>"),
                  XsType::Int);
        FAIL() << "no fault";
    } catch (const ServerFault& e) {
        EXPECT_EQ(e.faultCode(), "MustUnderstand");
        EXPECT_EQ(e.faultActor(), "");
    }
}

// The parser converts a long reply in pieces; a two-byte character must not be cut where one
// piece ends. Two paddings put the cut once between characters and once inside one.
TEST(ReplyReaderEncoding, LongGb2312TextKeepsEveryCharacter)
{
    for (const std::string padding : {"", "x"}) {
        std::string gb2312 = padding;
        std::string utf8 = padding;
        // Makes 100,000 bytes of GB2312 and 150,000 of UTF-8, not counting the padding. One byte
        // of padding moves every character from an even offset to an odd one or back, so a cut at
        // a fixed offset meets both cases.
        for (int i = 0; i < 50000; ++i) {
            gb2312 += "\xCC\xE1"; // 提
            utf8 += "\xE6\x8F\x90";
        }
        const std::string reply =
            "<?xml version=\"1.0\" encoding=\"GB2312\"?><soap:Envelope "
            "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><R><r>" +
            gb2312 + "</r></R></soap:Body></soap:Envelope>";
        std::string text;
        // A result that is not a string fails here too, because std::get throws for it.
        ASSERT_NO_THROW(text = std::get<std::string>(readReply(reply, XsType::String)))
            << "padding '" << padding << "'";
        // Compares inside EXPECT_TRUE, so a failure prints the size and not both long texts.
        EXPECT_TRUE(text == utf8) << "padding '" << padding << "': " << text.size() << " bytes";
    }
}

// The reply is data: it never makes the reader open a file or a connection.
TEST(ReplyReaderSafety, LoadsNoExternalEntityOrDtd)
{
    // The random number keeps test runs at the same time from sharing, and removing, one file.
    const std::filesystem::path secret =
        std::filesystem::temp_directory_path() /
        ("gemvalo-entity-" + std::to_string(std::random_device()()));
    // file:///tmp/... here, file:///C:/... on Windows
    const std::string path = secret.generic_string();
    const std::string fileUrl = (path.starts_with('/') ? "file://" : "file:///") + path;
    // The temporary stream is destroyed at the end of the statement, so the content is written and
    // the file closed before the reply is read.
    std::ofstream(secret) << "SECRET-CONTENT";
    // Has neither script nor handler and is there to count: a fetch of the DTD or of an entity
    // would show up as an accepted connection.
    test::ScriptedServer server;
    const std::string dtd = server.url("/evil.dtd");

    // Points outside in several ways: the external DTD subset, a general entity for the file,
    // another for the server, and a parameter entity that is used within the DTD itself, before
    // the envelope begins.
    const std::string reply =
        "<?xml version=\"1.0\"?><!DOCTYPE soap:Envelope SYSTEM \"" + dtd +
        "\" [<!ENTITY file SYSTEM \"" + fileUrl + "\"><!ENTITY net SYSTEM \"" + dtd +
        "\"><!ENTITY % pe SYSTEM \"" + dtd + "\"> %pe;]>" +
        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
        "<R><r>[&file;][&net;]</r></R></soap:Body></soap:Envelope>";
    std::string text;
    try {
        text = std::get<std::string>(readReply(reply, XsType::String));
    } catch (const ServiceError& e) {
        // Refusing the reply is as good as reading it without the entities. The failure's message
        // is searched as well, since it could quote what was loaded.
        text = e.what();
    }
    std::filesystem::remove(secret);
    EXPECT_EQ(text.find("SECRET-CONTENT"), std::string::npos) << text;
    EXPECT_EQ(server.connectionsAccepted(), 0);
}

// Ten levels of entities, each but the first naming the one below ten times. l0 has 12 characters,
// l1 stands for 120, and l9 for 12 times 10 to the 9th, or 12 billion, from about 500 characters
// of declarations.
TEST(ReplyReaderSafety, RefusesEntityExpansionBombs)
{
    std::string entities = "<!ENTITY l0 \"lollollollol\">";
    for (int i = 1; i < 10; ++i) {
        entities += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j)
            entities += "&l" + std::to_string(i - 1) + ";";
        entities += "\">";
    }
    const std::string reply =
        "<?xml version=\"1.0\"?><!DOCTYPE soap:Envelope [" + entities + "]>" +
        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
        "<R><r>&l9;</r></R></soap:Body></soap:Envelope>";
    // Demands the failure kind of the doctype cases in the table; running out of memory, for one,
    // would not pass as a refusal.
    EXPECT_THROW(readReply(reply, XsType::String), UnreadableAnswer);
}

} // namespace
} // namespace gemvalo
