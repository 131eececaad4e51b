// Credentials through a real service line and through the window: the price service answers 401
// until the right user name and password come, and the user types them into the dialog.

#include "CredentialsDialogDriver.h"
#include "CredentialsPromptHost.h"
#include "WindowFixture.h"

#include <QByteArray>
#include <QLabel>

#include <functional>

namespace gemvalo::test {
namespace {

// The service compares the whole header built from these two values with the one each request
// carries, so the dialog must be given exactly this pair.
const QString kUser = QStringLiteral("ana");
const QString kPassword = QStringLiteral("s3cret");

// Builds the header value a client sends for HTTP Basic sign-in: user, colon and password as
// UTF-8, then Base64. The service checks it by plain string comparison, so the client's encoding
// has to agree byte for byte.
std::string basicAuthorization(const QString& user, const QString& password)
{
    return "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64().toStdString();
}

class WindowCredentials : public WindowTest {
protected:
    // The requirement is set before a test body creates a window or a line, so even the first call
    // gets a 401.
    WindowCredentials()
    {
        service.requireAuthorization(basicAuthorization(kUser, kPassword), "Gemvalo 价格");
    }
};

TEST_F(WindowCredentials, TypedCredentialsLetALinesCallThrough)
{
    // The host is a child of the window and goes with it. The line is declared later and is
    // therefore destroyed first, while the host behind its prompt still exists.
    QWidget window;
    window.show();
    auto* host = new CredentialsPromptHost(&window);
    ServiceLine line(invocationRegistry(), service.url(), nullptr, {}, host->prompt());
    std::vector<std::string> reports;
    // Answers and failures go into one list, so the wait below ends either way and a failure shows
    // its text in the comparison. QString::number keeps six significant digits, which turns the
    // float 5.99f back into "5.99".
    QObject::connect(&line, &ServiceLine::answered, [&](BatchId, int, const Value& value) {
        reports.push_back(QString::number(std::get<float>(value)).toStdString());
    });
    QObject::connect(&line, &ServiceLine::failed, [&](BatchId, int, const CallFailure& failure) {
        reports.push_back(failure.message.toStdString());
    });
    line.send({{"getMaxWeight", {}, {}}});

    CredentialsDialog* dialog = waitForCredentialsDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("asker"))->text(),
              QStringLiteral("价格服务 127.0.0.1 要求提供用户名和密码。"));
    typeCredentials(*dialog, kUser, kPassword);
    ASSERT_TRUE(waitFor([&] { return !reports.empty(); }));
    EXPECT_EQ(reports, std::vector<std::string>{"5.99"});
    // The service records a call only once it has passed the authorization check, so the attempt
    // refused with 401 leaves no second entry here.
    EXPECT_EQ(service.operationsCalled(), std::vector<std::string>{"getMaxWeight"});
    host->closeAll();
}

// How the user acts again after a Cancel.
struct ActRow {
    const char* name;
    std::function<void(TfrmMain&)> act;
};

// GoogleTest finds this by argument lookup and prints the row's name in its output instead of raw
// bytes.
void PrintTo(const ActRow& row, std::ostream* out)
{
    *out << row.name;
}

class CredentialsAfterCancel : public WindowCredentials,
                               public testing::WithParamInterface<ActRow> {};

TEST_P(CredentialsAfterCancel, TheLoadWaitsForTheUserToActThenGoesThrough)
{
    window = std::make_unique<TfrmMain>(service.url());
    TfrmMain& w = *window;
    // With the timer off, a tick happens only where the test calls Timer4Timer, which keeps the
    // counts below exact.
    w.Timer4->setEnabled(false);
    w.show();
    CredentialsDialog* dialog = waitForCredentialsDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->parentWidget(), &w);
    cancel(*dialog);
    ASSERT_TRUE(waitFor([&] { return messages.count() == 1; }));
    EXPECT_EQ(messages.all().back().text.toStdString(), kSignInCancelledText);

    // Ticks after the message ask nothing: the Cancel would meet them at once.
    messages.closeAll();
    // Each pause runs the event loop, so a request sent by a tick has time to reach the service
    // and be counted.
    for (int i = 0; i < 3; ++i) {
        w.Timer4Timer(w.Timer4);
        QTest::qWait(100);
    }
    EXPECT_EQ(service.challenges(), 1);
    EXPECT_EQ(messages.count(), 1);
    EXPECT_TRUE(shownCredentialsDialogs().empty());

    // The act alone is not expected to bring the dialog; the tick after it does the asking.
    GetParam().act(w);
    w.Timer4Timer(w.Timer4);
    dialog = waitForCredentialsDialog();
    ASSERT_TRUE(dialog);
    typeCredentials(*dialog, kUser, kPassword);
    settle();
    EXPECT_TRUE(fields().serviceReady());
    EXPECT_EQ(messages.count(), 1);
    EXPECT_EQ(service.operationsCalled(), thenUpdateCheck(startupOperations()));
}

INSTANTIATE_TEST_SUITE_P(
    Acts, CredentialsAfterCancel,
    testing::Values(ActRow{"selectionChange", [](TfrmMain& w) { w.trkColor->setPosition(3); }},
                    // No link has come from the service: the click opens nothing.
                    ActRow{"linkClick", [](TfrmMain& w) { w.imgColorClick(w.imgColor); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A proxy or the service starts asking after the load: a cancelled sign-in for a price.
using PriceSignIn = WindowTest;

// The load runs without a sign-in, and the requirement comes only after open() returns, so the
// first 401 answers a price call.
TEST_F(PriceSignIn, ACancelledSignInForAPriceSaysSoAndAsksNothingUntilASliderMoves)
{
    TfrmMain& w = open();
    w.Timer4->setEnabled(false);
    w.show();
    service.requireAuthorization(basicAuthorization(kUser, kPassword), "Gemvalo 价格");
    // A weight above zero is needed, because at weight zero a tick shows zeros and sends nothing.
    w.trkCarat->setPosition(30);
    w.Timer4Timer(w.Timer4);
    CredentialsDialog* dialog = waitForCredentialsDialog();
    ASSERT_TRUE(dialog);
    cancel(*dialog);
    ASSERT_TRUE(waitFor([&] { return messages.count() == 1; }));
    const Message message = messages.all().back();
    EXPECT_EQ(message.text.toStdString(), kSignInCancelledText);
    EXPECT_EQ(message.caption.toStdString(), kServiceFailureCaption);

    messages.closeAll();
    for (int i = 0; i < 3; ++i) {
        w.Timer4Timer(w.Timer4);
        QTest::qWait(100);
    }
    EXPECT_EQ(service.challenges(), 1) << "the price was asked again after the Cancel";
    EXPECT_EQ(messages.count(), 1);

    // Another colour makes the selection differ from the cancelled one, so the next tick asks
    // again.
    w.trkColor->setPosition(5);
    w.Timer4Timer(w.Timer4);
    dialog = waitForCredentialsDialog();
    ASSERT_TRUE(dialog);
    typeCredentials(*dialog, kUser, kPassword);
    settle();
    EXPECT_EQ(messages.count(), 1);
    EXPECT_EQ(w.lblQuenlorDiamondPrice->text(), QStringLiteral("8000"));
}

TEST_F(WindowCredentials, ClosingTheWindowClosesTheDialogAndEndsTheWaitingCall)
{
    window = std::make_unique<TfrmMain>(service.url());
    TfrmMain& w = *window;
    w.show();
    ASSERT_TRUE(waitForCredentialsDialog());
    // The window closes while its first call still waits for credentials. Events are processed
    // afterwards so that a late failure message would show up in the count.
    EXPECT_TRUE(w.close());
    EXPECT_TRUE(shownCredentialsDialogs().empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(messages.count(), 0);
    EXPECT_FALSE(fields().serviceReady());
}

} // namespace
} // namespace gemvalo::test
