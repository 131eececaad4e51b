// The window's update check against the scripted service: the notice of a newer version and its
// link, a version the service no longer serves, and a check that fails or finds nothing.

#include "settings/Version.h"
#include "tests/ui/window/OpenedLinks.h"
#include "tests/ui/window/WindowFixture.h"
#include "ui/rules/UpdateTexts.h"

#include <QTest>
#include <QWindow>

#include <algorithm>

namespace gemvalo::test {
namespace {

// The two calls that make up a price request. pricesAsked() reads them by index, so the list must
// keep both.
const std::vector<std::string> kPriceOperations{"getQuenlorDiamondPrice", "getMarketDiamondPrice"};

// Scripts the three answers of the update check, then reads the service's record of calls and the
// links the window opened. The record is not cleared between steps, so the counts run from the
// window's creation.
class Update : public WindowTest {
protected:
    // A service that serves versions from `oldest` and knows `newest`, downloaded at `address`.
    void serve(const char* oldest, const char* newest, const std::string& address)
    {
        // Must run before the window is built, because the check follows straight after the
        // start-up load.
        service.answer("getLastAllowUserVersion", ScriptedReply::value(oldest));
        service.answer("getVersion", ScriptedReply::value(newest));
        service.answer("getDownUrl", ScriptedReply::value(address));
    }
    std::string downloadAddress() const
    {
        // Lies on the scripted service's own host and port, and the port is known only at run
        // time.
        return "http://127.0.0.1:" + std::to_string(service.port()) + "/download/";
    }

    std::size_t callsOf(const std::string& operation) const
    {
        // Kept in a local so that both iterators belong to the same vector.
        const std::vector<std::string> called = service.operationsCalled();
        return static_cast<std::size_t>(std::count(called.begin(), called.end(), operation));
    }
    bool pricesAsked() const
    {
        return callsOf(kPriceOperations[0]) + callsOf(kPriceOperations[1]) > 0;
    }
    void clickAt(QWidget* control)
    {
        // The click goes to the native window at the control's place, so it reaches whatever lies
        // there, as a user's would. The window must have been shown, or it has no handle, and the
        // control must be its direct child, as geometry() is relative to the parent.
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, control->geometry().center());
    }

    OpenedLinks links;
};

TEST_F(Update, TheChecksCallsFollowTheStartupLoadOnTheChatLine)
{
    TfrmMain& w = open();
    EXPECT_EQ(service.operationsCalled(), thenUpdateCheck(startupOperations()));
    EXPECT_FALSE(w.lblNewVersion->isVisible());
    EXPECT_EQ(messages.count(), 0);

    // 0.30 ct differs from the starting weight of 0, so the tick has a price to ask for. The
    // update check must not go out again with it.
    w.trkCarat->setPosition(30);
    tick();
    tick();
    EXPECT_TRUE(pricesAsked());
    EXPECT_EQ(callsOf("getVersion"), 1u) << "asked again";
}

TEST_F(Update, ANewerVersionShowsAQuietNoticeThatOpensItsDownloadPage)
{
    // This build is newer than 0.1 and older than 999.1: still served, but not the latest.
    serve("0.1", "999.1", downloadAddress());
    TfrmMain& w = open();
    // open() does not show the window, and a child counts as visible only when its window is.
    w.show();
    ASSERT_TRUE(w.lblNewVersion->isVisible());
    // Says what a click does, on every system.
    EXPECT_EQ(w.lblNewVersion->text().toStdString(), "发现新版本 999.1，点击下载");
    EXPECT_EQ(w.imgNewVersion->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(messages.count(), 0);

    clickAt(w.imgNewVersion);
    EXPECT_EQ(links.all(), QList<QUrl>{QUrl(QString::fromStdString(downloadAddress()))});

    w.trkCarat->setPosition(30);
    tick();
    EXPECT_TRUE(pricesAsked()) << "the notice held the prices back";
    EXPECT_FALSE(w.lblMarketDiamondPrice->text().isEmpty());
}

TEST_F(Update, ANoticeWithAnAddressItMayNotHandOverOpensNothing)
{
    // An address on another host. The notice still names the version but drops the words that
    // invite a click.
    serve("0.1", "999.1", "http://elsewhere.example/setup.exe");
    TfrmMain& w = open();
    w.show();
    ASSERT_TRUE(w.lblNewVersion->isVisible());
    EXPECT_EQ(w.lblNewVersion->text().toStdString(), "发现新版本 999.1")
        << "it promises a page it does not open";
    clickAt(w.imgNewVersion);
    EXPECT_TRUE(links.all().isEmpty());
}

TEST_F(Update, ARetiredVersionAsksNoPriceSaysWhyAndOffersTheDownloadPage)
{
    // The oldest version served is above this build, which makes it a retired one and not merely
    // an outdated one.
    serve("999.0.1", "999.0.1", downloadAddress());
    TfrmMain& w = open();
    w.trkCarat->setPosition(30);
    // Several ticks, since a refusal that held for just the first would let a later one ask.
    for (int i = 0; i < 3; ++i)
        tick();
    EXPECT_FALSE(pricesAsked());
    EXPECT_EQ(w.lblMarketDiamondPrice->text(), QString::fromUtf8(kRetiredMarketText));
    EXPECT_EQ(w.lblQuenlorDiamondPrice->text(), QString::fromUtf8(kRetiredOwnText));
    EXPECT_FALSE(w.lblYH->isVisible());

    ASSERT_EQ(messages.count(), 1);
    // Copied, because all() returns a temporary vector and the message's action is run further
    // down.
    const Message message = messages.all()[0];
    EXPECT_TRUE(message.text.contains(
        QString::fromUtf8(version::kVersion.data(), version::kVersion.size())))
        << message.text.toStdString();
    EXPECT_TRUE(message.text.contains(QStringLiteral("要求 999.0.1 或更新的版本")))
        << "the message does not name the version the service requires: "
        << message.text.toStdString();
    EXPECT_EQ(message.font, w.font()) << "the message would take the system's face";
    // Stops the test here if there is no action, as the next lines dereference it.
    ASSERT_TRUE(message.action);
    EXPECT_EQ(message.action->text, QString::fromUtf8(kOpenDownloadText));
    // Stands for the user choosing the message's button.
    message.action->run();
    EXPECT_EQ(links.all(), QList<QUrl>{QUrl(QString::fromStdString(downloadAddress()))});

    // The selection still changes and the links still open; only the prices stay away.
    w.trkCarat->setPosition(50);
    tick();
    EXPECT_FALSE(pricesAsked());
    EXPECT_EQ(w.lblMarketDiamondPrice->text(), QString::fromUtf8(kRetiredMarketText));
    EXPECT_EQ(w.ChLed1->text(), QStringLiteral("今日特惠：一克拉起九五折"));
}

TEST_F(Update, PricesWaitForTheOldestVersionServedButNotForLong)
{
    // Holds the first call of the check, the one that decides whether prices may be asked at all.
    service.hold("getLastAllowUserVersion");
    window = std::make_unique<TfrmMain>(service.url());
    TfrmMain& w = *window;
    w.Timer4->setEnabled(false);
    // Nine load calls and the held one: from the tenth on, the load is over and the check is
    // waiting.
    waitForCalls(startupOperations().size() + 1);
    w.trkCarat->setPosition(30);
    w.Timer4Timer(w.Timer4);
    // Keeps the event loop running for a while, so that a price call sent too early would have
    // time to arrive.
    QTest::qWait(100);
    EXPECT_FALSE(pricesAsked())
        << "a price was asked before the service said which versions it serves";

    // The held tick goes once the wait ends, without a second tick.
    EXPECT_TRUE(waitFor([&] { return pricesAsked(); }));
    // Released only after the prices were asked, so it was the time limit and not the answer that
    // let them go.
    service.release();
    settle();
}

TEST_F(Update, TheChecksLaterCallsHoldNoPriceUp)
{
    // getVersion is the last of the three calls. Once it is under way the oldest version served
    // has been answered, and prices have nothing left to wait for.
    service.hold("getVersion");
    window = std::make_unique<TfrmMain>(service.url());
    TfrmMain& w = *window;
    w.Timer4->setEnabled(false);
    ASSERT_TRUE(waitFor([&] { return callsOf("getVersion") == 1; }));
    w.trkCarat->setPosition(30);
    w.Timer4Timer(w.Timer4);
    // Waits for the figure and not just the call: the answer must land while getVersion is still
    // held.
    EXPECT_TRUE(waitFor([&] { return !w.lblMarketDiamondPrice->text().isEmpty(); }))
        << "the price waited behind the check";
    service.release();
    settle();
}

TEST_F(Update, AFailedCheckIsSilentAndNotRepeated)
{
    // A failed check counts neither as a retirement nor as a reason to hold prices back, and
    // unlike a failed load it shows no message.
    for (const std::string& operation : updateOperations())
        service.answer(operation, ScriptedReply::failure());
    TfrmMain& w = open();
    w.trkCarat->setPosition(30);
    tick();
    tick();
    EXPECT_EQ(messages.count(), 0);
    EXPECT_FALSE(w.lblNewVersion->isVisible());
    EXPECT_TRUE(pricesAsked());
    EXPECT_EQ(callsOf("getLastAllowUserVersion"), 1u);
}

} // namespace
} // namespace gemvalo::test
