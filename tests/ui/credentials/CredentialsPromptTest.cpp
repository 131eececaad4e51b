// The window's credentials prompt: asked from threads of their own as the service lines ask, with
// the dialog driven as the user would drive it.

#include "tests/ui/credentials/CredentialsDialogDriver.h"
#include "ui/credentials/CredentialsPromptHost.h"
#include "ui/credentials/CredentialsTexts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <vector>

namespace gemvalo::test {
namespace {

using namespace std::chrono_literals;
using Answer = std::future<std::optional<Credentials>>;

CredentialsRequest serviceRequest()
{
    CredentialsRequest request;
    request.url = "http://prices.example/WebServices/GemvaloService.asmx?WSDL";
    request.host = "prices.example";
    request.realm = "Gemvalo 价格服务";
    return request;
}

// The answer as text, the password included, so a test compares it whole.
std::string said(std::optional<Credentials> answer)
{
    return answer ? answer->userName + ":" + answer->password : "nothing";
}

class Prompt : public testing::Test {
protected:
    Prompt()
    {
        window.resize(480, 360);
        window.show();
    }
    // Ends every wait, so no asking thread outlives the test.
    ~Prompt() override
    {
        // The pointer is null once a test has deleted the host. Without closeAll() a thread still
        // waiting for its dialog would block the test's end, because a future from std::async
        // joins its thread when destroyed.
        if (host)
            host->closeAll();
    }

    // Asks on a thread of its own, as a service line does.
    Answer& ask(CredentialsRequest request = serviceRequest())
    {
        // A request that brings its own flag keeps it; the others share the fixture's, so setting
        // that one aborts them together.
        if (!request.aborted)
            request.aborted = &aborted;
        // The prompt is fetched here, on the test's thread, and the new thread holds only its own
        // copy, so it never reads the host pointer. The async policy matters: a deferred call
        // would run inside get() on the window's thread, where the prompt answers nothing.
        asked.push_back(std::async(std::launch::async,
                                   [prompt = host->prompt(), request] { return prompt(request); }));
        // A deque keeps references to its elements valid when more are pushed at the back, so a
        // test may hold this one across further ask() calls.
        return asked.back();
    }
    static bool ready(const Answer& answer)
    {
        return answer.wait_for(0s) == std::future_status::ready;
    }
    // Runs the window's events until the answer is there; "still waiting" if it does not come.
    static std::string answerOf(Answer& answer)
    {
        // Waiting with qWaitFor keeps the event loop running, which the dialog needs to appear and
        // to take input. A plain get() here would block that loop and the answer with it.
        if (!QTest::qWaitFor([&] { return ready(answer); }, 10'000))
            return "still waiting";
        // get() empties the future, so each answer can be read only once.
        return said(answer.get());
    }

    QWidget window;
    // Atomic because the test's thread writes it while asking threads may be reading it.
    std::atomic<bool> aborted{false};
    // A QPointer turns null when the host is deleted, which one test does on purpose; the
    // destructor relies on that.
    QPointer<CredentialsPromptHost> host = new CredentialsPromptHost(&window);
    std::deque<Answer> asked; // last: joined before what the asking threads use
};

TEST_F(Prompt, TypedCredentialsReachTheAskingThreadAndLeaveNothingInTheDialog)
{
    Answer& answer = ask();
    CredentialsDialog* dialog = waitForCredentialsDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->parentWidget(), &window);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(QApplication::activeModalWidget(), dialog);
    QLineEdit* password = field(*dialog, "password");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);

    // The accepted dialog may already be deleted by the time the field is looked at again; the
    // QPointer then reads as null instead of dangling.
    const QPointer<QLineEdit> typed = password;
    typeCredentials(*dialog, QStringLiteral("ana"), QStringLiteral("s3cret 密码"));
    // Gone with its dialog, or empty without an undo step that would bring the password back.
    if (typed) {
        EXPECT_EQ(typed->text().toStdString(), "");
        // QLineEdit restricts undo while its echo mode hides the text, so the field is switched to
        // Normal first. Otherwise a leftover undo step would go unnoticed.
        typed->setEchoMode(QLineEdit::Normal);
        typed->undo();
        EXPECT_EQ(typed->text().toStdString(), "");
    }
    EXPECT_EQ(answerOf(answer), "ana:s3cret 密码");
    EXPECT_EQ(host->dialog(), nullptr);
    EXPECT_TRUE(shownCredentialsDialogs().empty());
}

// One Cancel stands for later requests too: the second ask() is answered without a dialog, and
// only resume() makes the third one show a dialog again.
TEST_F(Prompt, ACancelAnswersEveryRequestAtOnceUntilResume)
{
    Answer& cancelled = ask();
    CredentialsDialog* dialog = waitForCredentialsDialog();
    ASSERT_TRUE(dialog);
    cancel(*dialog);
    EXPECT_EQ(answerOf(cancelled), "nothing");

    // A dialog would hold the answer until someone clicked.
    EXPECT_EQ(answerOf(ask()), "nothing");
    EXPECT_TRUE(shownCredentialsDialogs().empty());

    host->resume();
    Answer& resumed = ask();
    dialog = waitForCredentialsDialog();
    ASSERT_TRUE(dialog);
    typeCredentials(*dialog, QStringLiteral("ana"), QStringLiteral("again"));
    EXPECT_EQ(answerOf(resumed), "ana:again");
}

// The dialog's own ways out besides its Cancel button, as the user takes them.
struct DismissRow {
    // Becomes the test's suffix through the name generator below, so it must be unique and hold
    // only letters, digits and underscores.
    const char* name;
    std::function<void(CredentialsDialog&)> dismiss;
};

// GoogleTest finds this by argument lookup and prints the row's name in its messages; without it
// the row would appear as raw bytes.
void PrintTo(const DismissRow& row, std::ostream* out)
{
    *out << row.name;
}

class DialogDismissed : public Prompt, public testing::WithParamInterface<DismissRow> {};

TEST_P(DialogDismissed, IsACancelThatStandsForTheNextRequest)
{
    Answer& first = ask();
    CredentialsDialog* dialog = waitForCredentialsDialog();
    ASSERT_TRUE(dialog);
    // Both fields are filled so that the answer "nothing" shows that a dismissal drops typed text
    // instead of sending it.
    field(*dialog, "userName")->insert(QStringLiteral("ana"));
    field(*dialog, "password")->insert(QStringLiteral("typed"));
    GetParam().dismiss(*dialog);
    EXPECT_EQ(answerOf(first), "nothing");
    EXPECT_TRUE(shownCredentialsDialogs().empty());
    EXPECT_EQ(answerOf(ask()), "nothing");
    EXPECT_TRUE(shownCredentialsDialogs().empty()) << "a dialog came again after the Cancel";
}

INSTANTIATE_TEST_SUITE_P(Ways, DialogDismissed,
                         testing::Values(DismissRow{"escape",
                                                    [](CredentialsDialog& dialog) {
                                                        // The key goes to the field that would have the
                                                        // focus. The line edit leaves Escape unhandled, so
                                                        // it travels on to the dialog.
                                                        QTest::keyClick(field(dialog, "password"),
                                                                        Qt::Key_Escape);
                                                    }},
                                         // The title bar's close, as the window system delivers it.
                                         DismissRow{"titleBarClose",
                                                    [](CredentialsDialog& dialog) {
                                                        // Posted rather than sent, so it is handled once
                                                        // answerOf() runs the event loop. The queue takes
                                                        // ownership of the event, hence the bare new.
                                                        QCoreApplication::postEvent(
                                                            dialog.windowHandle(), new QCloseEvent);
                                                    }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Prompt, AnAbortedCallEndsItsWaitAndClosesItsDialogWithoutCountingAsACancel)
{
    // The flag is a local, so the asking thread must be done with it before the test returns;
    // answerOf() on the next lines waits for that.
    std::atomic<bool> abortedBefore{true};
    CredentialsRequest early = serviceRequest();
    early.aborted = &abortedBefore;
    EXPECT_EQ(answerOf(ask(early)), "nothing");
    EXPECT_TRUE(shownCredentialsDialogs().empty());

    Answer& answer = ask();
    ASSERT_TRUE(waitForCredentialsDialog());
    // Set while the dialog is open and nobody clicks, so the waiting thread has to notice the flag
    // by itself.
    aborted = true;
    EXPECT_EQ(answerOf(answer), "nothing");
    // Polled instead of checked at once, because the answer can arrive before the window's thread
    // has closed the dialog.
    EXPECT_TRUE(QTest::qWaitFor([] { return shownCredentialsDialogs().empty(); }, 10'000));

    // Cleared so that the next request is not aborted as well. That it gets a dialog without
    // resume() shows that an abort, unlike a Cancel, leaves nothing standing.
    aborted = false;
    Answer& later = ask();
    CredentialsDialog* dialog = waitForCredentialsDialog();
    ASSERT_TRUE(dialog);
    typeCredentials(*dialog, QStringLiteral("ana"), QStringLiteral("x"));
    EXPECT_EQ(answerOf(later), "ana:x");
}

TEST_F(Prompt, CloseAllClosesTheDialogAndAnswersEveryWaitAndEveryLaterRequestWithNothing)
{
    Answer& first = ask();
    Answer& second = ask();
    ASSERT_TRUE(waitForCredentialsDialog());
    host->closeAll();
    // No events run between closeAll() and this check, so the dialog must be off the screen by the
    // time closeAll() returns.
    EXPECT_TRUE(shownCredentialsDialogs().empty());
    EXPECT_EQ(answerOf(first), "nothing");
    EXPECT_EQ(answerOf(second), "nothing");

    // After closeAll(), resume() does not bring dialogs back: closing is final, while a Cancel can
    // be lifted.
    host->resume();
    EXPECT_EQ(answerOf(ask()), "nothing");
    // A prompt kept by a line that outlives the window answers alike.
    const CredentialsPrompt kept = host->prompt();
    delete host;
    // Started by hand because ask() would go through the deleted host. The copied prompt must
    // therefore answer without the host behind it.
    asked.push_back(std::async(std::launch::async, [kept] { return kept(serviceRequest()); }));
    EXPECT_EQ(answerOf(asked.back()), "nothing");
    EXPECT_TRUE(shownCredentialsDialogs().empty());
}

// Waiting on the window's thread would block the very event loop that has to run the dialog, so
// the call returns at once. It is made directly here, without a thread.
TEST_F(Prompt, OnTheWindowsThreadThePromptAnswersNothingRatherThanWait)
{
    EXPECT_EQ(said(host->prompt()(serviceRequest())), "nothing");
    EXPECT_TRUE(shownCredentialsDialogs().empty());
}

TEST_F(Prompt, TwoThreadsGetOneDialogAtATimeEachWithItsOwnAnswer)
{
    Answer& a = ask();
    Answer& b = ask();
    CredentialsDialog* dialog = waitForCredentialsDialog();
    ASSERT_TRUE(dialog);
    // Time for the second request to come through, had it not waited.
    QTest::qWait(200);
    EXPECT_EQ(shownCredentialsDialogs().size(), 1u);
    typeCredentials(*dialog, QStringLiteral("ana"), QStringLiteral("1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready(a) || ready(b); }, 10'000));
    // Which thread gets its dialog first is up to the scheduler, so the two are told apart by
    // whose answer is ready, not by the order of asking.
    Answer& first = ready(a) ? a : b;
    Answer& second = ready(a) ? b : a;
    EXPECT_EQ(said(first.get()), "ana:1");

    dialog = waitForCredentialsDialog();
    ASSERT_TRUE(dialog);
    // The second dialog is on screen while its own request still waits, so the first pair of
    // credentials was not handed to both.
    EXPECT_FALSE(ready(second));
    typeCredentials(*dialog, QStringLiteral("bo"), QStringLiteral("2"));
    EXPECT_EQ(answerOf(second), "bo:2");
}

TEST_F(Prompt, ACancelAlsoAnswersTheRequestsWaitingBehindIt)
{
    // No pause is needed for the second request to arrive: if it is already waiting the Cancel
    // answers it, and if it comes later it meets the standing Cancel. Both ways give "nothing".
    Answer& a = ask();
    Answer& b = ask();
    CredentialsDialog* dialog = waitForCredentialsDialog();
    ASSERT_TRUE(dialog);
    cancel(*dialog);
    EXPECT_EQ(answerOf(a), "nothing");
    EXPECT_EQ(answerOf(b), "nothing");
    EXPECT_TRUE(shownCredentialsDialogs().empty());
}

// The dialog's lines for the three kinds of request; with GEMVALO_SCREENSHOTS naming a folder,
// each state is saved there as a picture.
struct DialogRow {
    const char* name;
    CredentialsRequest request;
    // Compared in the order findChildren() returns the labels, so a change in the order in which
    // the dialog creates them shows up here.
    std::vector<std::string> lines; // the labels shown, by name, in order
};

void PrintTo(const DialogRow& row, std::ostream* out)
{
    *out << row.name;
}

// The realm carries markup that must appear literally, and the unencrypted flag is what brings the
// "warning" line.
CredentialsRequest proxyRequest()
{
    CredentialsRequest request = serviceRequest();
    request.asker = CredentialsAsker::Proxy;
    request.host = "proxy.corp.example";
    request.port = 3128;
    request.realm = "Corporate proxy <b>login</b>";
    request.unencrypted = true;
    return request;
}

CredentialsRequest refusedRequest()
{
    CredentialsRequest request = serviceRequest();
    request.realm = "Gemvalo 价格服务 — 会员登录，请使用您在官网注册的账号与密码进行登录验证，"
                    "如有疑问请致电客服热线";
    request.refused = true;
    return request;
}

class DialogLines : public Prompt, public testing::WithParamInterface<DialogRow> {};

TEST_P(DialogLines, ShowTheRequestsTextsAsPlainTextAndNothingElse)
{
    // The returned answer is left alone, since nobody fills in this dialog; the fixture's
    // closeAll() ends the wait.
    ask(GetParam().request);
    CredentialsDialog* dialog = waitForCredentialsDialog();
    ASSERT_TRUE(dialog);
    // The expected texts come from the same function the dialog's content is built on, so this
    // test covers how they are displayed and not their wording.
    const CredentialsTexts texts = credentialsTexts(GetParam().request);
    const std::map<std::string, QString> expected{{"asker", texts.asker},
                                                  {"realm", texts.realm},
                                                  {"refused", texts.refused},
                                                  {"warning", texts.warning}};
    std::vector<std::string> lines;
    for (const QLabel* label : dialog->findChildren<QLabel*>()) {
        const std::string name = label->objectName().toStdString();
        // Labels outside the four named ones are passed over.
        if (!expected.contains(name))
            continue;
        lines.push_back(name);
        EXPECT_EQ(label->text(), expected.at(name)) << name;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << name;
        EXPECT_TRUE(label->isVisible()) << name;
    }
    // A text that does not apply must have no label at all. One that is merely hidden would still
    // be found above and make the lists differ.
    EXPECT_EQ(lines, GetParam().lines);
    EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8(kCredentialsTitle));

    // Without the variable nothing is written. The folder must already exist, as saving a picture
    // does not create it.
    if (const QString folder = qEnvironmentVariable("GEMVALO_SCREENSHOTS"); !folder.isEmpty()) {
        const QString file = QStringLiteral("credentials-%1.png").arg(GetParam().name);
        EXPECT_TRUE(dialog->grab().save(QDir(folder).filePath(file)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, DialogLines,
    testing::Values(DialogRow{"service", serviceRequest(), {"asker", "realm"}},
                    DialogRow{"proxyUnencrypted", proxyRequest(), {"asker", "realm", "warning"}},
                    DialogRow{"refused", refusedRequest(), {"asker", "realm", "refused"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The refusal line stays readable whether the desktop's palette is light or dark: at least the
// contrast of 4.5 to 1 that readable text needs against its background.
TEST(CredentialsDialogColours, TheRefusalStandsOutOnLightAndDarkBackgrounds)
{
    // Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted. The
    // grey 240 gives about 0.871 and the grey 32 about 0.014.
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const QPalette desktop = QApplication::palette();
    // Against these two greys, 4.5 to 1 needs a text luminance of at most about 0.155 on the light
    // one and at least about 0.240 on the dark one. No single colour meets both, so the refusal's
    // colour has to follow the palette.
    for (const QColor& window : {QColor(240, 240, 240), QColor(32, 32, 32)}) {
        QPalette palette = desktop;
        palette.setColor(QPalette::Window, window);
        QApplication::setPalette(palette);
        CredentialsTexts texts;
        texts.asker = QStringLiteral("价格服务 prices.example 要求提供用户名和密码。");
        texts.refused = QStringLiteral("用户名或密码不正确，请重新输入。");
        // Built after setPalette(), so it starts out with the changed palette. It is never shown,
        // and its answer callback ignores what it gets.
        CredentialsDialog dialog(texts, [](std::optional<Credentials>) {});
        const QLabel* refused = dialog.findChild<QLabel*>(QStringLiteral("refused"));
        ASSERT_TRUE(refused);
        const double a = luminance(refused->palette().color(QPalette::WindowText));
        const double b = luminance(refused->palette().color(QPalette::Window));
        // The brighter value goes on top, so the same formula serves dark text on light and light
        // text on dark.
        EXPECT_GE((std::max(a, b) + 0.05) / (std::min(a, b) + 0.05), 4.5)
            << window.name().toStdString();
    }
    // The palette belongs to the whole application, so later tests would otherwise inherit the
    // dark one.
    QApplication::setPalette(desktop);
}

} // namespace
} // namespace gemvalo::test
