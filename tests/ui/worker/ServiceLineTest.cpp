// A service line on its own, against the scripted service: what it reports, in which order, and
// that stop() ends it at once and silences it, whatever the transfer or the resolver is doing.

#include "service/soap/GemvaloService.h"
#include "service/soap/InvocationRegistry.h"
#include "tests/ui/worker/ServiceLineFixture.h"
#include "ui/window/untMain.h"

#include <QByteArray>
#include <QCoreApplication>

#include <stdexcept>

namespace gemvalo::test {
namespace {

using namespace std::chrono_literals;

TEST_F(Line, BatchesRunInOrderAndTheFirstFailureDropsTheRestOfItsBatch)
{
    service.answer("getGBLink", ScriptedReply::failure());
    open(service.url());
    const BatchId first = line->send(calls({"getGBWZ", "getGBLink", "get4CUrl"}));
    const BatchId second = line->send(calls({"getMaxWeight", "getCutLink"}));
    EXPECT_LT(first, second);
    ASSERT_TRUE(waitForReports(4));
    QTest::qWait(50);
    EXPECT_EQ(reports,
              (std::vector<std::string>{said(first, 0) + "今日特惠：一克拉起九五折",
                                        said(first, 1) + "failed", said(second, 0) + "5.99",
                                        said(second, 1) + "http://pages.example/cut"}));
    EXPECT_EQ(service.operationsCalled(),
              (std::vector<std::string>{"getGBWZ", "getGBLink", "getMaxWeight", "getCutLink"}));
}

TEST_F(Line, ACheckThatThrowsFailsItsCall)
{
    open(service.url());
    std::vector<gemvalo::ServiceCall> batch = calls({"getMaxWeight", "getGBWZ"});
    batch[0].check = [](const Value&) { throw std::runtime_error("too heavy"); };
    const BatchId id = line->send(std::move(batch));
    ASSERT_TRUE(waitForReports(1));
    QTest::qWait(50);
    EXPECT_EQ(reports, std::vector<std::string>{said(id, 0) + "failed"});
    EXPECT_EQ(service.operationsCalled(), std::vector<std::string>{"getMaxWeight"});
}

TEST_F(Line, NothingIsReportedAfterStopNotEvenAnAnswerAlreadyOnItsWay)
{
    service.hold("getGBLink");
    open(service.url());
    line->send(calls({"getGBWZ", "getGBLink"}));
    // The second call went out, so the first call's answer waits in the event queue.
    ASSERT_TRUE(waitForCallsQueued(2));
    line->stop();
    QCoreApplication::processEvents();
    line->send(calls({"getMaxWeight"}));
    service.release();
    QTest::qWait(100);
    EXPECT_TRUE(reports.empty()) << reports.front();
    EXPECT_EQ(service.calls().size(), 2u) << "a call sent after stop() went out";
}

TEST_F(Line, StopEndsABlockedTransferWithoutWaitingForThePoll)
{
    service.hold("getGBWZ");
    open(service.url(), {.connect = 5s, .exchange = 60s, .abortPoll = 10s});
    line->send(calls({"getGBWZ"}));
    ASSERT_TRUE(waitForCallsQueued(1));
    // Past libcurl's own timers of the connection (200 ms for the second address family), so
    // that nothing but the abort's wake-up ends the transfer's wait before the poll.
    std::this_thread::sleep_for(400ms);
    EXPECT_LT(timedStop(), 1s) << "stop() waited for the poll: the abort did not wake the transfer";
}

} // namespace
} // namespace gemvalo::test

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // No call of these tests goes through a proxy of the machine, the hanging name's least.
    qputenv("no_proxy", QByteArray("*"));
    gemvalo::registerGemvaloService(gemvalo::invocationRegistry(),
                                    gemvalo::settings::kServiceNamespace);
    gemvalo::registerMainWindowOptions(gemvalo::invocationRegistry());
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
