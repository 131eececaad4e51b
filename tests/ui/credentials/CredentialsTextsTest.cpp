// What the credentials dialog says for a request, without a window: who asks, the realm as the
// other side's words, and the notes on refused credentials and an unencrypted password.

#include "ui/credentials/CredentialsTexts.h"

#include <gtest/gtest.h>

namespace gemvalo {
namespace {

// Its host names the service when a request has no host of its own; the port 8080 does not appear
// in that text.
const std::string kServiceUrl = "http://prices.example:8080/WebServices/GemvaloService.asmx?WSDL";

// The service's address goes into every request, proxy ones included, so the row without a proxy
// host can show that the address is not borrowed for a proxy.
CredentialsRequest request(CredentialsAsker asker, std::string host, int port, std::string realm,
                           bool unencrypted, bool refused)
{
    CredentialsRequest r;
    r.url = kServiceUrl;
    r.asker = asker;
    r.host = std::move(host);
    r.port = port;
    r.realm = std::move(realm);
    r.unencrypted = unencrypted;
    r.refused = refused;
    return r;
}

struct TextsRow {
    const char* name;
    CredentialsRequest request;
    // An empty text means the line does not apply. QString compares null and empty as equal, so {}
    // in a row matches either.
    CredentialsTexts texts;
};

void PrintTo(const TextsRow& row, std::ostream* out)
{
    *out << row.name;
}

const QString kRefused = QStringLiteral("用户名或密码不正确，请重新输入。");
const QString kUnencrypted = QStringLiteral("密码将以未加密方式发送，同一网络中的他人可能看到它。");

class Texts : public testing::TestWithParam<TextsRow> {};

TEST_P(Texts, NameWhoAsksAndOnlyTheNotesThatApply)
{
    const CredentialsTexts texts = credentialsTexts(GetParam().request);
    EXPECT_EQ(texts.asker, GetParam().texts.asker);
    EXPECT_EQ(texts.realm, GetParam().texts.realm);
    EXPECT_EQ(texts.refused, GetParam().texts.refused);
    EXPECT_EQ(texts.warning, GetParam().texts.warning);
}

using enum CredentialsAsker;

// Port 0 leaves the port out of the text, and an IPv6 proxy address gets brackets so that its
// colons stay apart from the port's. In the markup row "\r\n" becomes one space and the escape and
// bell characters vanish, while the printable "[31m" after the escape stays. In the line-break row
// the newline gives the space and the direction override after it disappears.
INSTANTIATE_TEST_SUITE_P(
    Requests, Texts,
    testing::Values(
        TextsRow{"serviceWithRealm",
                 request(Server, "prices.example", 0, "Gemvalo 价格", false, false),
                 {QStringLiteral("价格服务 prices.example 要求提供用户名和密码。"),
                  QStringLiteral("价格服务提示：“Gemvalo 价格”"),
                  {},
                  {}}},
        TextsRow{"serviceHostFromItsAddress",
                 request(Server, "", 0, "", false, false),
                 {QStringLiteral("价格服务 prices.example 要求提供用户名和密码。"), {}, {}, {}}},
        TextsRow{
            "serviceRefusedWithoutRealm",
            request(Server, "prices.example", 0, "", false, true),
            {QStringLiteral("价格服务 prices.example 要求提供用户名和密码。"), {}, kRefused, {}}},
        TextsRow{"proxyWithPortUnencrypted",
                 request(Proxy, "proxy.lan", 3128, "Squid proxy", true, false),
                 {QStringLiteral("代理服务器 proxy.lan:3128 要求提供用户名和密码。"),
                  QStringLiteral("代理服务器提示：“Squid proxy”"),
                  {},
                  kUnencrypted}},
        TextsRow{"proxyRefusedAndUnencrypted",
                 request(Proxy, "proxy.lan", 8080, "", true, true),
                 {QStringLiteral("代理服务器 proxy.lan:8080 要求提供用户名和密码。"),
                  {},
                  kRefused,
                  kUnencrypted}},
        TextsRow{"proxyIpv6AddressInBrackets",
                 request(Proxy, "fd00::1", 8080, "", false, false),
                 {QStringLiteral("代理服务器 [fd00::1]:8080 要求提供用户名和密码。"), {}, {}, {}}},
        // The service's address is no proxy's.
        TextsRow{"proxyWithoutHost",
                 request(Proxy, "", 0, "", false, false),
                 {QStringLiteral("代理服务器要求提供用户名和密码。"), {}, {}, {}}},
        TextsRow{
            "realmWithMarkupAndControlsStaysText",
            request(Server, "prices.example", 0, "<b>Admin</b>\r\n\x1b[31mzone\x07", false, false),
            {QStringLiteral("价格服务 prices.example 要求提供用户名和密码。"),
             QStringLiteral("价格服务提示：“<b>Admin</b> [31mzone”"),
             {},
             {}}},
        TextsRow{
            "hostWithALineBreak",
            request(Proxy, "proxy.lan\n\u202Eevil", 3128, "", false, false),
            {QStringLiteral("代理服务器 proxy.lan evil:3128 要求提供用户名和密码。"), {}, {}, {}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct LineRow {
    const char* name;
    std::string text;
    // Counted in characters as a reader sees them, with the ellipsis included: at 5, "abcdef"
    // keeps four letters and gains "…", while "abcde" fits and stays whole.
    int maxLength;
    QString shown;
};

void PrintTo(const LineRow& row, std::ostream* out)
{
    *out << row.name;
}

class PlainLine : public testing::TestWithParam<LineRow> {};

TEST_P(PlainLine, OneLineOfTextCutAtACharacterBoundary)
{
    EXPECT_EQ(plainLine(GetParam().text, GetParam().maxLength), GetParam().shown);
}

// In "abc defgh" at 5 the first four characters end in a space, which is dropped before the
// ellipsis, leaving "abc…". Four clefs at 3 become two and the ellipsis, which is five UTF-16
// units, so the limit is not in units. Tabs and line breaks turn into a space, but other controls,
// format characters and the separators U+2028 and U+2029 leave none: "a" and "b" around them join
// to "ab". A byte that is not valid UTF-8 shows as U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Texts, PlainLine,
    testing::Values(LineRow{"empty", "", 5, ""},
                    LineRow{"whiteSpaceRunsBecomeOneSpace", "  a \t b\r\n c  ", 10, "a b c"},
                    LineRow{"exactlyTheLimitStays", "abcde", 5, "abcde"},
                    LineRow{"oneOverTheLimitIsCut", "abcdef", 5, "abcd…"},
                    LineRow{"chineseCountsByCharacter", "价格服务认证区域", 5, "价格服务…"},
                    LineRow{"noSpaceBeforeTheEllipsis", "abc defgh", 5, "abc…"},
                    // é as e and a combining accent is one character, 𝄞 two UTF-16 units.
                    LineRow{"combiningMarksStayWithTheirLetter", "e\u0301e\u0301e\u0301e\u0301", 3,
                            QStringLiteral("e\u0301e\u0301…")},
                    LineRow{"surrogatePairsStayWhole", "𝄞𝄞𝄞𝄞", 3, QStringLiteral("𝄞𝄞…")},
                    LineRow{"controlsFormatsAndSeparatorsGo", "a\x01\x7f\u200b\u202e\u2028\u2029b",
                            10, "ab"},
                    LineRow{"bytesThatAreNotUtf8", "a\xff", 10, QStringLiteral("a\uFFFD")}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace gemvalo
