// Closing does not wait for a name lookup that never answers. The lookup that hangs takes the C
// library's getaddrinfo over inside this binary, which only an ELF program can do: a Windows
// program reaches Winsock's through its import table, so this test is built for Linux alone.

#include "tests/ui/worker/HangingResolver.h"
#include "tests/ui/worker/ServiceLineFixture.h"

#include <QCoreApplication>

namespace gemvalo::test {
namespace {

using namespace std::chrono_literals;

TEST_F(Line, StopDoesNotWaitForANameLookupThatHangs)
{
    open("http://" + std::string(kHangingName) + ":8080/WebServices/GemvaloService.asmx");
    line->send(calls({"getGBWZ"}));
    ASSERT_TRUE(waitForHangingLookup()) << "the name was never looked up";
    const auto took = timedStop();
    releaseHangingLookups();
    EXPECT_LT(took, 1s) << "stop() waited for the resolver";
    QCoreApplication::processEvents();
    EXPECT_TRUE(reports.empty());
}

} // namespace
} // namespace gemvalo::test
