// The window's shell: its outline, dragging, caption buttons, tooltips, the links with their
// cursors, and the decorative animations. Pointer tests go through the window as the window
// system would deliver them, so the stacking of the controls decides who gets the pointer.

#include "tests/ui/window/OpenedLinks.h"
#include "tests/ui/window/WindowFixture.h"
#include "ui/rules/WebAddress.h"
#include "ui/window/BrowserLaunch.h"
#include "ui/window/WindowShape.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QUrl>
#include <QWindow>

namespace gemvalo::test {
namespace {

// Drives the window with pointer events at fixed client positions and compares what it shows,
// where it lies and which addresses it opens. Shell::openShown() shows the window and rests the
// pointer on the background, and clickAt() moves there before it clicks, so hover effects come
// first as they do in use. Links come with the startup answers and open within the click, whereas
// the chat icon asks the service at the click, so its tests wait before they compare. Animations
// are stepped by calling the timer handlers directly. The outline and the address rule are also
// tested as plain functions, without a window.
QList<QUrl> urls(std::initializer_list<const char*> addresses)
{
    QList<QUrl> list;
    for (const char* address : addresses)
        list.push_back(QUrl(QString::fromUtf8(address)));
    return list;
}

// Places of the window by what lies there, in client pixels.
const QPoint kBackground(30, 300);
const QPoint kMarquee(300, 100);
// Both hot areas share a narrow overlap around x 587, which the hover test visits on purpose;
// these two points lie well clear of it.
const QPoint kMin(560, 20);
const QPoint kClose(605, 20);
const QPoint kLogo(100, 40);
const QPoint kAbout4C(470, 168);
// Both frames of the chat icon lie here, so the same point hits whichever is on top or still
// shown.
const QPoint kChat(560, 235);
const QPoint kColorPicture(472, 231);
const QPoint kClarityPicture(472, 301);
const QPoint kCutPicture(472, 371);
const QPoint kCaratPicture(472, 442);
const QPoint kGradeLetterK(82, 251);

class Shell : public WindowTest {
protected:
    // Shows the window before moving the pointer, because windowHandle() is null until the native
    // window exists and pointer events are sent to that handle.
    TfrmMain& openShown(const std::string& url = {})
    {
        TfrmMain& w = open(url);
        w.show();
        // The pointer comes in over the background, as a person's would.
        pointTo(kBackground);
        return w;
    }
    // Usable only after openShown(); after open() alone there may be no native window to return.
    QWindow* handle() const { return window->windowHandle(); }
    void pointTo(QPoint at) { QTest::mouseMove(handle(), at); }
    void clickAt(QPoint at)
    {
        // The move lights a caption button or sets a link's cursor before the press arrives.
        // Without it, minimise would still be at rest and ignore the click.
        pointTo(at);
        QTest::mouseClick(handle(), Qt::LeftButton, {}, at);
    }
    // Joins the names of the buttons not hidden, in a fixed order, so a state compares as one
    // string: at rest "imgMin0 imgClose0". A button lit together with its resting picture would
    // show up as a third name.
    std::string captionButtons() const
    {
        std::string shown;
        for (PictureBox* button :
             {window->imgMin0, window->imgMin1, window->imgClose0, window->imgClose1})
            if (!button->isHidden())
                shown += (shown.empty() ? "" : " ") + button->objectName().toStdString();
        return shown;
    }

    // Gathers the opened addresses in order over the whole test, until clear() is called.
    OpenedLinks opened;
};

TEST(WindowShape, CornersAreCutByATwelvePixelEllipse)
{
    const QRegion region = roundedWindowRegion(QRect(0, 0, 648, 638), 12, 12);
    EXPECT_EQ(region.boundingRect(), QRect(0, 0, 648, 638));
    // Columns run from 0 to 647 and rows from 0 to 637, so x 648 and y 638 are the first positions
    // outside. On the top row the right corner loses 644 to 647 and keeps 643, mirroring the left
    // one.
    struct Pixel {
        QPoint at;
        bool inside;
    };
    // Each corner loses 4, 2, 1 and 1 pixels on its first four rows.
    const Pixel pixels[] = {
        {{0, 0}, false},     {{3, 0}, false},     {{4, 0}, true},     {{1, 1}, false},
        {{2, 1}, true},      {{0, 2}, false},     {{1, 2}, true},     {{0, 3}, false},
        {{0, 4}, true},      {{644, 0}, false},   {{643, 0}, true},   {{647, 3}, false},
        {{647, 4}, true},    {{0, 637}, false},   {{4, 637}, true},   {{0, 634}, false},
        {{0, 633}, true},    {{647, 637}, false}, {{643, 637}, true}, {{324, 0}, true},
        {{0, 319}, true},    {{647, 319}, true},  {{324, 637}, true}, {{324, 319}, true},
        {{648, 319}, false}, {{324, 638}, false}, {{-1, 319}, false},
    };
    for (const Pixel& pixel : pixels)
        EXPECT_EQ(region.contains(pixel.at), pixel.inside)
            << "(" << pixel.at.x() << "," << pixel.at.y() << ")";
}

TEST(WindowShape, DegenerateSizes)
{
    // An ellipse of size zero leaves the corners square, and an empty rectangle gives an empty
    // region.
    EXPECT_EQ(roundedWindowRegion(QRect(0, 0, 648, 638), 0, 0), QRegion(0, 0, 648, 638));
    EXPECT_TRUE(roundedWindowRegion(QRect(), 12, 12).isEmpty());
    // An ellipse larger than the rectangle rounds it within its bounds.
    const QRegion tiny = roundedWindowRegion(QRect(10, 10, 4, 4), 12, 12);
    // The bounds stay whole although corner pixels go, because (11, 10) and (10, 11) still touch
    // the top row and the left column. The offset of 10 also shows that the region keeps the
    // rectangle's place.
    EXPECT_EQ(tiny.boundingRect(), QRect(10, 10, 4, 4));
    EXPECT_FALSE(tiny.contains(QPoint(10, 10)));
    EXPECT_TRUE(tiny.contains(QPoint(11, 10)));
    EXPECT_TRUE(tiny.contains(QPoint(10, 11)));
}

TEST_F(Shell, TheWindowIsFramelessFixedCentredAndCarriesItsOutlineAndIcon)
{
    TfrmMain& w = openShown();
    // The mask strips the bits for the kind of window and leaves the hints, which must match
    // exactly: an added or missing hint fails.
    EXPECT_EQ(w.windowFlags() & ~Qt::WindowType_Mask,
              Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint)
        << "the task bar's minimise and menu need the system menu and the minimise box";
    EXPECT_EQ(w.size(), QSize(648, 638));
    // Equal minimum and maximum sizes are what makes the size fixed.
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    // Centred on the full screen, not on the part a task bar leaves free.
    EXPECT_EQ(w.geometry().center(), w.screen()->geometry().center());
    const QRegion outline = roundedWindowRegion(QRect(0, 0, 648, 638), 12, 12);
    // The region kept in fields() and the mask set on the widget are checked separately, as one
    // could change without the other.
    EXPECT_EQ(fields().windowRegion(), outline);
    EXPECT_EQ(w.mask(), outline);
    const QList<QSize> sizes = w.windowIcon().availableSizes();
    for (int size : {16, 32, 48})
        EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
}

TEST_F(Shell, OnlyTheGradePicturesAndTheMarqueeHaveTooltips)
{
    TfrmMain& w = open();
    const QStringList withTips{"imgColor", "imgClarity", "imgCut", "imgCarat", "imgLED"};
    // Goes through all child widgets, so a tooltip added to another control fails until its name
    // joins the list.
    for (QWidget* control : w.findChildren<QWidget*>()) {
        const QString name = control->objectName();
        if (withTips.contains(name))
            EXPECT_FALSE(control->toolTip().isEmpty()) << name.toStdString();
        else
            EXPECT_TRUE(control->toolTip().isEmpty()) << name.toStdString();
    }
}

TEST_F(Shell, CaptionButtonsAndTheMarqueeFollowThePointer)
{
    TfrmMain& w = openShown();
    struct Step {
        const char* where;
        QPoint at;
        const char* shown;
        // 0 while the marquee is paused, 100 while it runs.
        int scrollSpeed;
    };
    // Order matters, as each step starts from the pictures the last one left. The point at x 587
    // shows this: reached from a lit close button it lights minimise, reached from rest it lights
    // close. The speed carries over too: leaving the marquee for minimise keeps it at 0, and only
    // the background brings back 100.
    const Step path[] = {
        {"start on the background", kBackground, "imgMin0 imgClose0", 100},
        {"over the marquee", kMarquee, "imgMin0 imgClose0", 0},
        {"onto minimise", kMin, "imgMin1 imgClose0", 0},
        {"right onto close", kClose, "imgMin0 imgClose1", 0},
        {"close's picture has no move handler", QPoint(595, 20), "imgMin0 imgClose1", 0},
        {"minimise's hot area lies above close's picture", QPoint(587, 20), "imgMin1 imgClose0", 0},
        {"back to the background", kBackground, "imgMin0 imgClose0", 100},
        {"x 587: close lies above minimise", QPoint(587, 20), "imgMin0 imgClose1", 100},
        {"back to rest", kBackground, "imgMin0 imgClose0", 100},
        {"x 586 from rest", QPoint(586, 20), "imgMin0 imgClose1", 100},
        {"minimise's own column", QPoint(585, 20), "imgMin1 imgClose0", 100},
        {"a grade letter changes nothing", kGradeLetterK, "imgMin1 imgClose0", 100},
        {"a grade picture changes nothing", kColorPicture, "imgMin1 imgClose0", 100},
        {"the chat icon changes nothing", kChat, "imgMin1 imgClose0", 100},
        {"the marquee pauses but leaves the highlight", kMarquee, "imgMin1 imgClose0", 0},
        {"the background resumes and rests", kBackground, "imgMin0 imgClose0", 100},
    };
    for (const Step& step : path) {
        pointTo(step.at);
        EXPECT_EQ(captionButtons(), step.shown) << step.where;
        EXPECT_EQ(w.ChLed1->scrollSpeed(), step.scrollSpeed) << step.where;
    }
}

TEST_F(Shell, MinimiseKeepsTheHighlightAndCloseEndsTheWindow)
{
    TfrmMain& w = openShown();
    clickAt(kMin);
    EXPECT_TRUE(w.isMinimized());
    w.showNormal();
    // The pointer has not been over the background since the click, and nothing else puts the
    // button back to rest.
    EXPECT_EQ(captionButtons(), "imgMin1 imgClose0");

    // A click on a resting button does nothing.
    w.imgMin0->setVisible(true);
    // Sets the resting pictures by hand and then clicks without clickAt(), whose pointer move
    // could light the button again and let the click minimise the window.
    w.imgMin1->setVisible(false);
    QTest::mouseClick(handle(), Qt::LeftButton, {}, kMin);
    EXPECT_FALSE(w.isMinimized());

    EXPECT_TRUE(qApp->quitOnLastWindowClosed()) << "the program ends with its last window";
    // Closing the last window would otherwise ask the test program itself to quit. The setting
    // belongs to the whole application, so it is put back for the tests that follow.
    qApp->setQuitOnLastWindowClosed(false);
    // Brings the caption back to rest first, so that the move onto close has to light it before
    // the click counts.
    pointTo(kBackground);
    clickAt(kClose);
    qApp->setQuitOnLastWindowClosed(true);
    EXPECT_FALSE(w.isVisible());
}

struct PressRow {
    const char* name;
    QPoint at;
    Qt::MouseButton button;
    // Whether the window follows the pointer while the button is held.
    bool moves;
};

void PrintTo(const PressRow& row, std::ostream* out)
{
    *out << row.name;
}

class Dragging : public Shell, public testing::WithParamInterface<PressRow> {};

TEST_P(Dragging, OnlyTheBackgroundMovesTheWindowWithAnyButton)
{
    TfrmMain& w = openShown();
    const QPoint before = w.pos();
    const QPoint step(30, 20);
    // Without a window manager the system's move is not offered and the window follows the
    // pointer by its own moves.
    QTest::mousePress(handle(), GetParam().button, {}, GetParam().at);
    QTest::mouseMove(handle(), GetParam().at + step);
    const QPoint during = w.pos();
    // Where the pointer now lies in the window, in case the window followed it.
    const QPoint releasedAt = GetParam().at + step - (during - before);
    QTest::mouseRelease(handle(), GetParam().button, {}, releasedAt);
    EXPECT_EQ(during, GetParam().moves ? before + step : before);

    // After the release the pointer moves alone.
    QTest::mouseMove(handle(), releasedAt + step);
    // Compared with the place during the drag, so a row fails if the window goes on following once
    // the button is up.
    EXPECT_EQ(w.pos(), during);
}

// The background is pressed with three buttons to show that the button makes no difference. The
// point (8, 8) lies just inside the rounded corner and still counts as background; the other rows
// hit controls that must keep the press for themselves.
INSTANTIATE_TEST_SUITE_P(
    Presses, Dragging,
    testing::Values(PressRow{"BackgroundLeft", kBackground, Qt::LeftButton, true},
                    PressRow{"BackgroundRight", kBackground, Qt::RightButton, true},
                    PressRow{"BackgroundMiddle", kBackground, Qt::MiddleButton, true},
                    PressRow{"SkinNearCutCorner", QPoint(8, 8), Qt::LeftButton, true},
                    PressRow{"GradeLetter", kGradeLetterK, Qt::LeftButton, false},
                    PressRow{"FootNote", QPoint(310, 592), Qt::LeftButton, false},
                    PressRow{"WeightUnit", QPoint(396, 461), Qt::LeftButton, false},
                    PressRow{"GradePicture", kColorPicture, Qt::RightButton, false},
                    PressRow{"MarqueeHotArea", kMarquee, Qt::LeftButton, false},
                    PressRow{"LogoHotArea", kLogo, Qt::MiddleButton, false},
                    PressRow{"ChatIcon", kChat, Qt::RightButton, false},
                    PressRow{"MinimiseHotArea", kMin, Qt::RightButton, false},
                    PressRow{"Slider", QPoint(200, 231), Qt::LeftButton, false},
                    PressRow{"WeightField", QPoint(345, 459), Qt::LeftButton, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct WebAddressRow {
    const char* name;
    const char* address;
    bool web;
};

void PrintTo(const WebAddressRow& row, std::ostream* out)
{
    *out << row.name;
}

class WebAddress : public testing::TestWithParam<WebAddressRow> {};

TEST_P(WebAddress, OnlyHttpAndHttpsInAnyCase)
{
    // Read as UTF-8 because one row holds Chinese characters in its query.
    EXPECT_EQ(isWebAddress(QString::fromUtf8(GetParam().address)), GetParam().web);
}

// The scheme must stand at the very start and be complete: "httpx:" begins with "http" but fails,
// as does "http" without a colon, a leading space, or "http:" later in the text.
INSTANTIATE_TEST_SUITE_P(
    Addresses, WebAddress,
    testing::Values(WebAddressRow{"Http", "http://pages.example/a", true},
                    WebAddressRow{"Https", "https://pages.example/a", true},
                    WebAddressRow{"UpperCase", "HTTP://PAGES.EXAMPLE/", true},
                    WebAddressRow{"MixedCase", "hTtPs://pages.example/", true},
                    WebAddressRow{"ChineseQuery", "http://pages.example/?q=钻石", true},
                    WebAddressRow{"Empty", "", false}, WebAddressRow{"SpacesOnly", "   ", false},
                    WebAddressRow{"LeadingSpace", " http://pages.example/", false},
                    WebAddressRow{"NoColon", "http", false},
                    WebAddressRow{"LongerScheme", "httpx://pages.example/", false},
                    WebAddressRow{"File", "file:///etc/passwd", false},
                    WebAddressRow{"Ftp", "ftp://files.example/", false},
                    WebAddressRow{"Mail", "mailto:a@b.example", false},
                    WebAddressRow{"ProgramPath", "C:\\Windows\\notepad.exe", false},
                    WebAddressRow{"RelativePath", "pages/http://x", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Shell, EveryPlaceOpensItsPageAndTheLinkedPicturesShowTheHand)
{
    TfrmMain& w = openShown();
    struct Place {
        const char* name;
        QPoint at;
        // The picture whose cursor must turn into the hand when the pointer is over this place.
        PictureBox* picture;
        const char* address;
    };
    const Place places[] = {
        {"logo", kLogo, w.Image1, settings::kHomeUrl},
        {"about 4C", kAbout4C, w.Image2, "http://pages.example/4c"},
        {"marquee", kMarquee, w.imgLED, "http://pages.example/broadcast"},
        {"colour", kColorPicture, w.imgColor, "http://pages.example/color"},
        {"clarity", kClarityPicture, w.imgClarity, "http://pages.example/clarity"},
        {"cut", kCutPicture, w.imgCut, "http://pages.example/cut"},
        {"weight", kCaratPicture, w.imgCarat, "http://pages.example/weight"},
    };
    // Has to come before the loop: openShown() has only touched the background, so none of these
    // pictures has seen a move yet.
    for (PictureBox* linked : {w.imgLED, w.imgColor, w.imgClarity, w.imgCut, w.imgCarat})
        EXPECT_FALSE(linked->testAttribute(Qt::WA_SetCursor)) << "default until the first move";
    for (const Place& place : places) {
        // Emptied for each place, so the comparison also catches a click that opens a second page.
        opened.clear();
        pointTo(kBackground);
        clickAt(place.at);
        EXPECT_EQ(place.picture->cursor().shape(), Qt::PointingHandCursor) << place.name;
        // Compared without settle(), since these addresses are known before the click and no
        // request stands between click and page.
        EXPECT_EQ(opened.all(), urls({place.address})) << place.name;
    }
    // The chat frames carry the hand from the start; the loop above never pointed at them.
    EXPECT_EQ(w.imgKf1->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(w.imgKf2->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(messages.count(), 0);
}

TEST_F(Shell, WithoutServiceLinksOnlyTheLogoAndTheChatOpenAnything)
{
    // With this answer failing, the window reports one message and has no page links, so the
    // places below keep the arrow and open nothing.
    service.answer("getMaxWeight", ScriptedReply::failure());
    service.answer("getKfUrl", ScriptedReply::failure());
    TfrmMain& w = openShown();
    ASSERT_EQ(messages.count(), 1);
    for (QPoint at :
         {kMarquee, kColorPicture, kClarityPicture, kCutPicture, kCaratPicture, kAbout4C})
        clickAt(at);
    for (PictureBox* linked : {w.imgLED, w.imgColor, w.imgClarity, w.imgCut, w.imgCarat})
        EXPECT_EQ(linked->cursor().shape(), Qt::ArrowCursor) << linked->objectName().toStdString();
    EXPECT_TRUE(opened.all().isEmpty());
    clickAt(kLogo);
    clickAt(kChat);
    settle();
    // The logo's address is a constant and the chat has a fallback, so both work without the
    // service. The list is in click order.
    EXPECT_EQ(opened.all(), urls({settings::kHomeUrl, settings::kChatFallbackUrl}));
    EXPECT_EQ(messages.count(), 1) << "the chat's failure is not reported";
}

struct OddLinkRow {
    const char* name;
    const char* link;
    // The hand appears for a link that is not empty, whatever it says; opens is the stricter test
    // for a web address. A local file path therefore has hand true and opens false.
    bool hand;
    bool opens;
};

void PrintTo(const OddLinkRow& row, std::ostream* out)
{
    *out << row.name;
}

class OddLinks : public Shell, public testing::WithParamInterface<OddLinkRow> {};

TEST_P(OddLinks, AnyTextIsALinkButOnlyWebAddressesOpen)
{
    // Must be scripted before openShown(), because the link is fetched at startup.
    service.answer("getColorLink", ScriptedReply::value(GetParam().link));
    TfrmMain& w = openShown();
    clickAt(kColorPicture);
    EXPECT_EQ(w.imgColor->cursor().shape(),
              GetParam().hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
    EXPECT_EQ(opened.all(), GetParam().opens ? urls({GetParam().link}) : QList<QUrl>{});
}

INSTANTIATE_TEST_SUITE_P(
    Links, OddLinks,
    testing::Values(OddLinkRow{"Empty", "", false, false},
                    // The reply reader drops text of white space only, so such a link is empty.
                    OddLinkRow{"SpacesOnlyArriveEmpty", "   ", false, false},
                    OddLinkRow{"SpaceInside", " . ", true, false},
                    OddLinkRow{"LeadingSpace", " http://pages.example/color", true, false},
                    OddLinkRow{"LocalFile", "file:///etc/passwd", true, false},
                    OddLinkRow{"ProgramPath", "C:\\Windows\\notepad.exe", true, false},
                    OddLinkRow{"Ftp", "ftp://files.example/color", true, false},
                    OddLinkRow{"UpperCaseScheme", "HTTPS://pages.example/Color", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct ChatRow {
    const char* name;
    // When true the request fails and the answer text is not used.
    bool fault;
    const char* answer;
    // Addresses expected for one click, empty when the answer must open nothing.
    std::vector<const char*> opened;
};

void PrintTo(const ChatRow& row, std::ostream* out)
{
    *out << row.name;
}

class Chat : public Shell, public testing::WithParamInterface<ChatRow> {};

// A failed request opens the fallback, but an answer that is empty or no web address opens nothing
// at all, and neither case shows a message.
TEST_P(Chat, AsksAtEveryClickOnEitherFrameAndFallsBackSilently)
{
    service.answer("getKfUrl", GetParam().fault ? ScriptedReply::failure()
                                                : ScriptedReply::value(GetParam().answer));
    TfrmMain& w = openShown();
    // Drops the startup requests, so the count at the end covers the three clicks alone.
    service.clearCalls();
    std::vector<const char*> expected;
    // The second frame lies on top at first; then each frame alone.
    for (int tick = 0; tick < 3; ++tick) {
        clickAt(kChat);
        // Each answer must be in before the next click, because a click made while the address is
        // still being asked for sends no new request.
        settle();
        expected.insert(expected.end(), GetParam().opened.begin(), GetParam().opened.end());
        w.Timer1Timer(w.Timer1);
    }
    QList<QUrl> expectedUrls;
    for (const char* address : expected)
        expectedUrls.push_back(QUrl(QString::fromUtf8(address)));
    EXPECT_EQ(opened.all(), expectedUrls);
    // Three clicks give three requests even when nothing opens: the address is not kept from one
    // click to the next.
    EXPECT_EQ(service.operationsCalled(), std::vector<std::string>(3, "getKfUrl"));
    EXPECT_EQ(messages.count(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Chat,
    testing::Values(ChatRow{"Answer",
                            false,
                            "http://chat.example/room?id=7",
                            {"http://chat.example/room?id=7"}},
                    ChatRow{"Fault", true, "", {settings::kChatFallbackUrl}},
                    ChatRow{"EmptyAnswerOpensNothing", false, "", {}},
                    ChatRow{"AnswerIsNoWebAddress", false, "file:///tmp/chat", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Shell, ChatOpensWhileAPricePairHangs)
{
    service.answer("getKfUrl", ScriptedReply::value("http://chat.example/room"));
    TfrmMain& w = openShown();
    // Leaves the price request unanswered for the rest of the test, so the chat has to work beside
    // it.
    service.hold("getQuenlorDiamondPrice");
    w.trkCarat->setPosition(30);
    w.Timer4Timer(w.Timer4);
    // One call beyond the startup ones means the price request has reached the service. Only then
    // does the click test what the name promises.
    waitForCalls(startupOperations().size() + 1);
    clickAt(kChat);
    // Waits for the chat alone, as the prices stay pending throughout; the last check confirms
    // that they still are.
    EXPECT_TRUE(waitFor([&] { return !fields().chatPending(); }));
    EXPECT_EQ(opened.all(), urls({"http://chat.example/room"}));
    EXPECT_TRUE(fields().pricesPending());
}

TEST_F(Shell, ClicksWhileTheChatAddressIsAskedOpenOnePage)
{
    service.answer("getKfUrl", ScriptedReply::value("http://chat.example/room"));
    openShown();
    service.clearCalls();
    service.hold("getKfUrl");
    clickAt(kChat);
    // The first request must have arrived before the next two clicks, so that they fall into the
    // time it is held.
    waitForCalls(1);
    clickAt(kChat);
    clickAt(kChat);
    service.release();
    settle();
    // The two later clicks are dropped, not queued: after the release there is still one request
    // and one page.
    EXPECT_EQ(service.operationsCalled(), std::vector<std::string>{"getKfUrl"});
    EXPECT_EQ(opened.all(), urls({"http://chat.example/room"}));
}

TEST_F(Shell, UnreachableServiceOpensTheChatFallback)
{
    // Points the window at a port where nothing listens, so the connection itself fails instead of
    // the service answering with a fault.
    openShown("http://127.0.0.1:" + std::to_string(closedPort()) +
              "/WebServices/GemvaloService.asmx?WSDL");
    ASSERT_EQ(messages.count(), 1);
    clickAt(kChat);
    settle();
    EXPECT_EQ(opened.all(), urls({settings::kChatFallbackUrl}));
    // Still the one message from startup; the failed chat request adds none.
    EXPECT_EQ(messages.count(), 1);
}

TEST_F(Shell, ChatIconShowsTheSecondFrameFirstThenAlternates)
{
    TfrmMain& w = open();
    EXPECT_EQ(w.Timer1->interval(), 300);
    EXPECT_TRUE(w.Timer1->isRunning());
    EXPECT_FALSE(w.imgKf1->isHidden());
    EXPECT_FALSE(w.imgKf2->isHidden());
    EXPECT_EQ(w.childAt(kChat), w.imgKf2) << "the second frame lies on top";
    // At the start neither frame is hidden, so the first tick hides the first frame and leaves the
    // second, and from then on they take turns.
    const bool firstShown[] = {false, true, false, true};
    for (bool first : firstShown) {
        w.Timer1Timer(w.Timer1);
        EXPECT_EQ(w.imgKf1->isHidden(), !first);
        EXPECT_EQ(w.imgKf2->isHidden(), first);
    }
}

// One step of the cut light animation: a cut slider position, or a tick of Timer3.
constexpr int kTick = -1;

// Holds one action and the state expected right after it.
struct CutStep {
    int action; // a slider position or kTick
    int shows;  // grade position shown, or kLight
    bool running;
    bool phase;
};
// Equal to kTick, but the two never meet: kTick is used in action and kLight in shows. Slider
// positions start at 0, so -1 is free in both.
constexpr int kLight = -1;

struct CutRow {
    const char* name;
    std::vector<CutStep> steps;
};

void PrintTo(const CutRow& row, std::ostream* out)
{
    *out << row.name;
}

class CutLight : public WindowTest, public testing::WithParamInterface<CutRow> {};

// The rows follow three rules. A slider change starts the timer and leaves picture and phase
// alone. A tick with the phase set shows the light, clears the phase and keeps the timer running.
// A tick with the phase clear shows the grade at the slider's position, sets the phase and stops
// the timer.
TEST_P(CutLight, FollowsTheStateTable)
{
    TfrmMain& w = open();
    // Were the light equal to a grade's picture, a step expecting one could pass while showing the
    // other.
    for (int grade = 0; grade < w.imgLstCut.count(); ++grade)
        ASSERT_NE(w.imgLstCut.picture(grade), w.imgCut0->image()) << "the light is no grade";
    // This control stays hidden and only lends its picture, which imgCut shows for the light.
    EXPECT_TRUE(w.imgCut0->isHidden());
    EXPECT_FALSE(w.Timer3->isEnabled());
    EXPECT_EQ(w.Timer3->interval(), 1000);
    // The phase starts clear, which is why the first change goes to the grade without the light.
    EXPECT_FALSE(fields().cutLightPhase());
    int step = 0;
    for (const CutStep& s : GetParam().steps) {
        // Calls the handler itself instead of waiting out the interval of 1000 ms, so that each
        // step has one known cause.
        if (s.action == kTick)
            w.Timer3Timer(w.Timer3);
        else
            w.trkCut->setPosition(s.action);
        const QImage expected =
            s.shows == kLight ? w.imgCut0->image() : w.imgLstCut.picture(s.shows);
        EXPECT_EQ(w.imgCut->image(), expected) << "step " << step;
        EXPECT_EQ(w.Timer3->isEnabled(), s.running) << "step " << step;
        EXPECT_EQ(fields().cutLightPhase(), s.phase) << "step " << step;
        ++step;
    }
}

// In the row with a change during the light, the slider goes 4, 3, then 0 while the light shows:
// the light stays until the tick, which shows 0, and grade 3 never appears. The last row moves 4
// to 3 and back before a tick, and the light still plays although the grade ends where it was.
INSTANTIATE_TEST_SUITE_P(Rows, CutLight,
                         testing::Values(CutRow{"FirstChangeShowsTheGradeWithoutLight",
                                                {{4, 0, true, false}, {kTick, 4, false, true}}},
                                         CutRow{"LaterChangesShowTheLightFirst",
                                                {{4, 0, true, false},
                                                 {kTick, 4, false, true},
                                                 {2, 4, true, true},
                                                 {kTick, kLight, true, false},
                                                 {kTick, 2, false, true},
                                                 {1, 2, true, true},
                                                 {kTick, kLight, true, false},
                                                 {kTick, 1, false, true}}},
                                         CutRow{"StepsWithinOnePeriodShowOnlyTheLast",
                                                {{1, 0, true, false},
                                                 {2, 0, true, false},
                                                 {3, 0, true, false},
                                                 {4, 0, true, false},
                                                 {kTick, 4, false, true}}},
                                         CutRow{"ChangeDuringTheLightEndsOnTheSlidersPosition",
                                                {{4, 0, true, false},
                                                 {kTick, 4, false, true},
                                                 {3, 4, true, true},
                                                 {kTick, kLight, true, false},
                                                 {0, kLight, true, false},
                                                 {kTick, 0, false, true}}},
                                         CutRow{"BackToThePreviousGradeStillPlays",
                                                {{4, 0, true, false},
                                                 {kTick, 4, false, true},
                                                 {3, 4, true, true},
                                                 {4, 4, true, true},
                                                 {kTick, kLight, true, false},
                                                 {kTick, 4, false, true}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A dark desktop theme brings light text; the marquee lights only dark ink and the labels lie on
// the light skin, so the window keeps black window text.
TEST_F(Shell, MarqueeAndLabelsKeepDarkInkUnderADarkDesktopPalette)
{
    // The palette belongs to the whole application, so the original is kept and put back before
    // the checks, leaving later tests unaffected.
    const QPalette desktop = QApplication::palette();
    QPalette dark = desktop;
    dark.setColor(QPalette::Window, QColor(32, 32, 32));
    dark.setColor(QPalette::WindowText, QColor(238, 238, 238));
    // Counts the pixels of the drawn frame that have exactly the marquee's foreground colour; each
    // comparison adds 0 or 1.
    const auto litCells = [](const TChLed& marquee) {
        const QImage frame = marquee.displayPicture();
        int lit = 0;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x)
                lit += QColor(frame.pixel(x, y)) == marquee.foreColor();
        return lit;
    };

    // Set before open(), so the window is built under the dark palette; the second part below
    // covers a palette that changes later.
    QApplication::setPalette(dark);
    TfrmMain& w = open();
    w.ChLed1->setTextAlign(TTextAlign::alLeft);
    // Taken while the dark palette is still in force, since restoring the desktop palette could
    // redraw the marquee.
    const int litUnderDark = litCells(*w.ChLed1);
    const QColor gradeInk = w.lblColorK->palette().color(QPalette::WindowText);
    QApplication::setPalette(desktop);
    // And when the theme turns dark while the window is open.
    QApplication::setPalette(dark);
    // New text has to be drawn after the palette change, so the count does not rest on a frame
    // from before it.
    w.ChLed1->setText(QStringLiteral("欢迎"));
    const int litAfterChange = litCells(*w.ChLed1);
    QApplication::setPalette(desktop);

    // Shows that text is lit at all, without fixing the exact shape of the characters, which
    // depends on the font.
    EXPECT_GT(litUnderDark, 100);
    EXPECT_GT(litAfterChange, 100);
    EXPECT_EQ(gradeInk.name(), QStringLiteral("#000000"));
}

} // namespace
} // namespace gemvalo::test
