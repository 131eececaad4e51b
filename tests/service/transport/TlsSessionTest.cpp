#include "service/transport/TlsSession.h"

#include <gtest/gtest.h>

namespace gemvalo {
namespace {

TEST(TlsSession, CertificateNamesReadAsPeopleWriteThem)
{
    const struct {
        const char* written; // as libcurl's certificate information holds it
        const char* read;
    } cases[] = {
        {"CN = gemvalo.test", "CN=gemvalo.test"},
        {"C = CN, O = Gemvalo, CN = gemvalo.test", "C=CN, O=Gemvalo, CN=gemvalo.test"},
        // A quoted value keeps its own commas and spaces, an escaped quote does not end it.
        {R"(O = "Gem, Valo = Ltd", CN = a)", R"(O="Gem, Valo = Ltd", CN=a)"},
        {R"(O = "say \" = ", CN = a)", R"(O="say \" = ", CN=a)"},
        // Where the system's TLS library writes it tight already.
        {"CN=gemvalo.test, O=Gemvalo", "CN=gemvalo.test, O=Gemvalo"},
        {"", ""},
        // The server's name reaches a terminal: no escape sequence, no line break passes.
        {"CN = a\x1b[2Jb\n", "CN=a?[2Jb?"},
        {"O = \"x\\\x1b\", CN = a", "O=\"x\\?\", CN=a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readableCertificateName(c.written), c.read) << c.written;
}

} // namespace
} // namespace gemvalo
