// Credentials through a real service line and through the window: the price service answers 401
// until the right user name and password come, and the user types them into the dialog.

#include "tests/ui/credentials/CredentialsDialogDriver.h"
#include "tests/ui/window/OpenedLinks.h"
#include "tests/ui/window/WindowFixture.h"
#include "ui/credentials/CredentialsPromptHost.h"

#include <QByteArray>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QSessionManager>
#include <QTimer>
#include <QWindow>

#include <functional>

namespace gemvalo::test {
namespace {

const QString kUser = QStringLiteral("ana");
const QString kPassword = QStringLiteral("s3cret");

std::string basicAuthorization(const QString& user, const QString& password)
{
    return "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64().toStdString();
}

// Runs its action when the window is hidden, as closing it hides it.
class WindowHidden : public QObject {
public:
    WindowHidden(QWidget& window, std::function<void()> hidden)
        : m_window(window), m_hidden(std::move(hidden))
    {
        window.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_window && event->type() == QEvent::Hide)
            m_hidden();
        return false;
    }

private:
    QWidget& m_window;
    std::function<void()> m_hidden;
};

class WindowCredentials : public WindowTest {
protected:
    WindowCredentials()
    {
        service.requireAuthorization(basicAuthorization(kUser, kPassword), "Gemvalo 价格");
    }
};

TEST_F(WindowCredentials, TypedCredentialsLetALinesCallThrough)
{
    QWidget window;
    window.show();
    auto* host = new CredentialsPromptHost(&window);
    ServiceLine line(invocationRegistry(), service.url(), nullptr, {}, host->prompt());
    std::vector<std::string> reports;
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
    EXPECT_EQ(service.operationsCalled(), std::vector<std::string>{"getMaxWeight"});
    host->closeAll();
}

// How the user acts again after a Cancel.
struct ActRow {
    const char* name;
    std::function<void(TfrmMain&)> act;
};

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
    for (int i = 0; i < 3; ++i) {
        w.Timer4Timer(w.Timer4);
        QTest::qWait(100);
    }
    EXPECT_EQ(service.challenges(), 1);
    EXPECT_EQ(messages.count(), 1);
    EXPECT_TRUE(shownCredentialsDialogs().empty());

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

TEST_F(PriceSignIn, ACancelledSignInForAPriceSaysSoAndAsksNothingUntilASliderMoves)
{
    TfrmMain& w = open();
    w.Timer4->setEnabled(false);
    w.show();
    service.requireAuthorization(basicAuthorization(kUser, kPassword), "Gemvalo 价格");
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

    w.trkColor->setPosition(5);
    w.Timer4Timer(w.Timer4);
    dialog = waitForCredentialsDialog();
    ASSERT_TRUE(dialog);
    typeCredentials(*dialog, kUser, kPassword);
    settle();
    EXPECT_EQ(messages.count(), 1);
    EXPECT_EQ(w.lblQuenlorDiamondPrice->text(), QStringLiteral("8000"));
}

// How the window is closed while the dialog is open, delivered through the event loop as the
// desktop delivers it.
struct CloseRow {
    const char* name;
    std::function<void(TfrmMain&)> deliver;
};

void PrintTo(const CloseRow& row, std::ostream* out)
{
    *out << row.name;
}

class CloseWithTheDialogOpen : public WindowCredentials,
                               public testing::WithParamInterface<CloseRow> {};

TEST_P(CloseWithTheDialogOpen, EndsTheProgramWithinASecondDialogFirstAndNoLineLeftWaiting)
{
    OpenedLinks links;
    window = std::make_unique<TfrmMain>(service.url());
    TfrmMain& w = *window;
    w.show();
    CredentialsDialog* dialog = waitForCredentialsDialog();
    ASSERT_TRUE(dialog);
    // The chat line asks too and waits behind the dialog.
    w.imgKf1Click(w.imgKf1);
    ASSERT_TRUE(waitFor([&] { return service.challenges() == 2; }));
    QTest::qWait(100);

    std::vector<std::string> closed;
    QObject::connect(dialog, &QDialog::finished, [&] { closed.push_back("dialog"); });
    WindowHidden hidden(w, [&] { closed.push_back("window"); });
    const ServiceLine* lines[] = {w.HTTPRIO1, &fields().chatLine()};

    QElapsedTimer elapsed;
    elapsed.start();
    GetParam().deliver(w);
    // The program's own loop, as main() runs it; a program that does not end is stopped later.
    QTimer::singleShot(5000, [] { QCoreApplication::exit(2); });
    const int exitCode = QApplication::exec();
    for (const ServiceLine* line : lines)
        EXPECT_TRUE(line->workerThread()->isFinished());
    window.reset();
    const qint64 ended = elapsed.elapsed();

    EXPECT_EQ(exitCode, 0) << "the program did not end";
    EXPECT_LT(ended, 1000) << "ms to end";
    EXPECT_EQ(closed, (std::vector<std::string>{"dialog", "window"}));
    EXPECT_EQ(messages.count(), 0);
    EXPECT_TRUE(links.all().isEmpty()) << "the chat's fallback page opened on the way out";
}

INSTANTIATE_TEST_SUITE_P(
    Deliveries, CloseWithTheDialogOpen,
    testing::Values(
        // A close event that reaches the window itself through the event loop.
        CloseRow{
            "closeEvent",
            [](TfrmMain& w) { QCoreApplication::postEvent(w.windowHandle(), new QCloseEvent); }},
        // The session's end: Qt asks the program to commit its data, then to quit.
        CloseRow{"sessionEnd",
                 [](TfrmMain&) {
                     auto* session = qApp->findChild<QSessionManager*>();
                     ASSERT_TRUE(session);
                     emit qApp->commitDataRequest(*session);
                     QMetaObject::invokeMethod(
                         qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace gemvalo::test
