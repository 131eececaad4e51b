/*
 * Runs the calculator's window: slider, link and timer events become service calls, and the
 * answers end in the labels. The constructor builds the parts, BindEvents connects them and
 * FormCreate starts the load, in that order. Slider handlers write the selection fields and finish
 * in SelectionChanged, which sends nothing itself; Timer4's ticks drive first the load and later
 * the prices. The rule objects m_load, m_refresh, m_update and m_step decide what happens, and the
 * Apply methods carry out the steps they return. A BatchId ties each answer to the object that
 * awaits it. StopService ends the work, from closeEvent and from the destructor.
 */
#include "ui/window/untMain.h"

#include "ui/window/Application.h"

#include "service/soap/GemvaloService.h"
#include "service/soap/InvocationRegistry.h"
#include "settings/BuildSettings.h"
#include "settings/Version.h"
#include "ui/rules/Numbers.h"
#include "ui/rules/PriceRefresh.h"
#include "ui/rules/UpdateTexts.h"
#include "ui/rules/WeightBuckets.h"
#include "ui/window/BrowserLaunch.h"
#include "ui/window/DesignFonts.h"
#include "ui/window/MessageBoxes.h"
#include "ui/window/QuotePreview.h"
#include "ui/window/WindowShape.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>

#include <stdexcept>
#include <utility>

namespace gemvalo {

namespace {

// The design's colour word 333333 for the price figures: red 21, green 22, blue 5.
const QColor kPriceColour(21, 22, 5);
// Timer2Timer swaps the saving's colour between these two, so it blinks while it is shown.
const QColor kSavingRed(255, 0, 0);
const QColor kSavingMaroon(128, 0, 0);
// The skin's link colour, and its grey hint colour for a link not offered yet.
const QColor kQuoteLinkColour(196, 17, 126);
const QColor kQuoteLinkOffColour(176, 176, 176);

// The line below a weight step keeps clear of the price boxes' frames, never below this size.
constexpr int kStepLineGap = 8;
// Lower limit of the shrinking loop in ShowStepLine; a line that is still too wide at 9 pixels
// stays at 9.
constexpr int kStepLineSmallestPixels = 9;
// Full width and height of the corner's ellipse, not its radius: roundedWindowRegion halves it, so
// 12 rounds a corner over 6 pixels.
constexpr int kWindowCornerEllipse = 12;
// The marquee's speed once the pointer is back on the skin; imgLEDMouseMove sets it to 0 while the
// pointer is on the marquee.
constexpr int kMarqueeScrollSpeed = 100;

// The length is passed along, so the text is not cut at a zero byte inside it.
QString fromService(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The reverse of fromService: toStdString encodes as UTF-8.
std::string toService(const QString& text)
{
    return text.toStdString();
}

// Position counts from 0 along the scale, as the sliders do. The code is a string_view, which need
// not end in a zero byte, so its length goes with it.
QString gradeCode(const GradeScale& scale, int position)
{
    const std::string_view code = scale.at(position).code;
    return QString::fromLatin1(code.data(), static_cast<qsizetype>(code.size()));
}

// The design places each clarity digit just right of its letters for the desktop's narrow face;
// with a wider face the digit moves right as far as the letters need, bold included, so it never
// covers them and does not move when the grade turns bold.
void keepDigitsBesideLetters(const std::vector<TextLabel*>& letters,
                             const std::vector<TextLabel*>& digits)
{
    // Both lists are walked by the same row and must be equally long, which FindScaleLabels
    // ensures by adding to both for each grade.
    for (std::size_t row = 0; row < letters.size(); ++row) {
        if (!digits[row])
            continue;
        // Measuring in bold, the wider case, fixes the place for both states. Letters at x 10 that
        // take 14 pixels in bold end at 24: a digit at 20 moves to 24, one at 30 stays.
        QFont bold = letters[row]->font();
        bold.setBold(true);
        const int lettersRight =
            letters[row]->x() + QFontMetrics(bold).horizontalAdvance(letters[row]->text());
        if (digits[row]->x() < lettersRight)
            digits[row]->move(lettersRight, digits[row]->y());
    }
}

// The one place that sets the argument order, shared by the price pair and by the call for the
// weight below a step, so the two cannot drift apart.
std::vector<Value> priceArguments(const Selection& stone)
{
    return {toService(stone.color), toService(stone.clarity), toService(stone.cut), stone.weight};
}

// The order matters: ServiceAnswered hands m_refresh just the batch, the index and a number, so
// index 0 must stay the own price and index 1 the market price.
std::vector<ServiceCall> priceCalls(const Selection& stone)
{
    const std::vector<Value> arguments = priceArguments(stone);
    return {{"getQuenlorDiamondPrice", arguments, {}}, {"getMarketDiamondPrice", arguments, {}}};
}

} // namespace

void registerMainWindowOptions(InvocationRegistry& registry)
{
    registry.registerInvokeOptions(kGemvaloServiceSoapIid, InvokeOption::Document);
}

QIcon programIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48})
        icon.addFile(QStringLiteral(":/icon/gemvalo-%1.png").arg(size), QSize(size, size));
    return icon;
}

// The order of the steps counts. setupUi creates the widgets that the later steps touch, the
// timers and service lines must exist before BindEvents connects them, and FormCreate comes last
// because it sends the first calls, whose answers need those connections.
TfrmMain::TfrmMain(const std::string& serviceUrl, QWidget* parent)
    : QWidget(parent), m_update(std::string(version::kVersion), serviceUrl)
{
    installFontSubstitutes();
    setupUi(this);
    applyDesignFontSizes(this);
    // Without a frame, yet with a system menu and a minimise box for the window system: Windows'
    // task bar minimises and restores only a window that has them, and shows their menu.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint);
    setWindowIcon(programIcon());
    // The window has no caption bar; the task bar names it by the application's title.
    setWindowTitle(QString::fromUtf8(TApplication::kTitle));
    applyMarqueeFace(ChLed1);
    // Every text of the window is drawn over the fixed skin, and the marquee lights only dark
    // ink, so the window keeps the standard scheme's black window text whatever the desktop
    // theme: a dark theme's light text would vanish on the skin and leave the board blank.
    QPalette ink = palette();
    ink.setColor(QPalette::WindowText, Qt::black);
    setPalette(ink);
    ChLed1->finishLoading();

    imglstColor = PictureList::fromFolder(QStringLiteral(":/lists/color"), colorScale().count());
    imglstClarity =
        PictureList::fromFolder(QStringLiteral(":/lists/clarity"), clarityScale().count());
    imgLstCut = PictureList::fromFolder(QStringLiteral(":/lists/cut"), cutScale().count());
    imgLstCarat = PictureList::fromFolder(QStringLiteral(":/lists/carat"), kCaratPictureCount);

    Timer1 = new WindowTimer(this);
    Timer1->setInterval(300);
    Timer2 = new WindowTimer(this);
    Timer2->setInterval(300);
    // Off until trkCutChange switches it on; Timer3Timer switches it off again when the new cut
    // picture is in place.
    Timer3 = new WindowTimer(this);
    Timer3->setEnabled(false);
    // The beat for the load's retries and for the prices. A slider move waits for the next tick,
    // so dragging across many positions does not send a call for each.
    Timer4 = new WindowTimer(this);
    Timer4->setInterval(2000);
    // Works as a one-shot: ApplyUpdateAction starts it with the update check, and its own handler
    // turns it off.
    m_updateHold = new WindowTimer(this);
    m_updateHold->setEnabled(false);
    m_updateHold->setInterval(static_cast<int>(kPriceHold.count()));

    // A label name that the design lacks throws here, so a mismatch between scale and design shows
    // at construction and not at the first slider move.
    m_colorLabels = FindScaleLabels(colorScale());
    m_clarityLabels = FindScaleLabels(clarityScale());
    // Must come after applyDesignFontSizes, since the letters are measured in the font they
    // finally have.
    keepDigitsBesideLetters(m_clarityLabels.letters, m_clarityLabels.digits);
    m_cutLabels = FindScaleLabels(cutScale());

    // Created before the lines, because each of them takes the host's prompt in its constructor.
    m_credentials = new CredentialsPromptHost(this);
    HTTPRIO1 = new ServiceLine(invocationRegistry(), serviceUrl, this, {}, m_credentials->prompt());
    m_chatRio =
        new ServiceLine(invocationRegistry(), serviceUrl, this, {}, m_credentials->prompt());
    m_stepRio =
        new ServiceLine(invocationRegistry(), serviceUrl, this, {}, m_credentials->prompt());
    m_drag = new WindowDrag(this);

    BindEvents();
    FormCreate(this);
}

// The window can be destroyed without a close event, so the work is stopped here as well. It
// happens while the lines and the prompt host still exist: as children of the window they are
// deleted later, by the base class.
TfrmMain::~TfrmMain()
{
    StopService();
}

// Every handler is bound here, each behind reportingErrors: an error that leaves a handler is
// reported on the window's thread and never passes through Qt's event dispatch.
void TfrmMain::BindEvents()
{
    // With the window as the connection's context, Qt drops the connection when the window goes
    // and runs the handler on the window's thread, though the lines work on threads of their own.
    const auto bind = [this](auto* sender, auto signal, auto handler) {
        connect(sender, signal, this, reportingErrors(std::move(handler)));
    };
    bind(trkColor, &TrackBar::changed, [this] { trkColorChange(trkColor); });
    bind(trkClarity, &TrackBar::changed, [this] { trkClarityChange(trkClarity); });
    bind(trkCut, &TrackBar::changed, [this] { trkCutChange(trkCut); });
    bind(trkCarat, &TrackBar::changed, [this] { trkCaratChange(trkCarat); });
    bind(SpnTotal, &SpinField::changed, [this] { SpnTotalChange(SpnTotal); });
    bind(Timer1, &WindowTimer::timeout, [this] { Timer1Timer(Timer1); });
    bind(Timer2, &WindowTimer::timeout, [this] { Timer2Timer(Timer2); });
    bind(Timer3, &WindowTimer::timeout, [this] { Timer3Timer(Timer3); });
    bind(Timer4, &WindowTimer::timeout, [this] { Timer4Timer(Timer4); });
    bind(HTTPRIO1, &ServiceLine::answered, [this](BatchId batch, int index, const Value& value) {
        ServiceAnswered(batch, index, value);
    });
    bind(HTTPRIO1, &ServiceLine::failed,
         [this](BatchId batch, int, const CallFailure& failure) { ServiceFailed(batch, failure); });
    // The chat line carries the update check's calls too.
    bind(m_chatRio, &ServiceLine::answered, [this](BatchId batch, int, const Value& value) {
        // The operations sent on this line are read as text. std::get throws for a value of
        // another type, and reportingErrors then takes the error.
        const std::string& text = std::get<std::string>(value);
        // The batch alone tells the two uses of the line apart: what m_update does not own is the
        // answer to a click on the chat icon.
        if (m_update.owns(batch))
            ApplyUpdateAction(m_update.answered(batch, text));
        else
            ChatAnswered(fromService(text));
    });
    // A failed chat call also goes through ChatAnswered, which clears m_chatPending; otherwise
    // later clicks on the icon would do nothing.
    bind(m_chatRio, &ServiceLine::failed, [this](BatchId batch, int, const CallFailure&) {
        if (m_update.owns(batch))
            ApplyUpdateAction(m_update.failed(batch));
        else
            ChatAnswered(QString::fromUtf8(settings::kChatFallbackUrl));
    });
    bind(m_stepRio, &ServiceLine::answered, [this](BatchId batch, int, const Value& value) {
        // Whether the answer still fits the selection is left to m_step; ShowStepLine then draws
        // whatever line m_step holds.
        m_step.answered(batch, std::get<std::int32_t>(value));
        ShowStepLine();
    });
    // Nothing is shown for a failed call, and it is not asked again.
    bind(m_stepRio, &ServiceLine::failed,
         [this](BatchId batch, int, const CallFailure&) { m_step.failed(batch); });
    // Turned off before the action is applied, so one start of the check ends the wait by this
    // timer at most once.
    bind(m_updateHold, &WindowTimer::timeout, [this] {
        m_updateHold->setEnabled(false);
        ApplyUpdateAction(m_update.holdEnded());
    });

    using Click = void (TfrmMain::*)(QObject*);
    using Move = void (TfrmMain::*)(QObject*, Qt::KeyboardModifiers, int, int);
    // One row per picture: a pointer to the member that holds it and its handlers, where nullptr
    // means that the event is not connected.
    struct PictureEvents {
        PictureBox* Ui::TfrmMain::*picture;
        Click click;
        Move move;
    };
    // imgMin0 and imgClose0, the resting pictures, need no click handler: as soon as the pointer
    // moves on them they give way to imgMin1 and imgClose1, which take the click.
    static const PictureEvents kPictureEvents[] = {
        {&TfrmMain::imgMain, nullptr, &TfrmMain::imgMainMouseMove},
        {&TfrmMain::imgMin0, nullptr, &TfrmMain::imgMin0MouseMove},
        {&TfrmMain::imgClose0, nullptr, &TfrmMain::imgClose0MouseMove},
        {&TfrmMain::imgMin1, &TfrmMain::imgMin1Click, nullptr},
        {&TfrmMain::imgClose1, &TfrmMain::imgClose1Click, nullptr},
        {&TfrmMain::Image1, &TfrmMain::Image1Click, nullptr},
        {&TfrmMain::Image2, &TfrmMain::Image2Click, nullptr},
        {&TfrmMain::imgKf1, &TfrmMain::imgKf1Click, nullptr},
        {&TfrmMain::imgKf2, &TfrmMain::imgKf2Click, nullptr},
        {&TfrmMain::imgLED, &TfrmMain::imgLEDClick, &TfrmMain::imgLEDMouseMove},
        {&TfrmMain::imgColor, &TfrmMain::imgColorClick, &TfrmMain::imgColorMouseMove},
        {&TfrmMain::imgClarity, &TfrmMain::imgClarityClick, &TfrmMain::imgClarityMouseMove},
        {&TfrmMain::imgCut, &TfrmMain::imgCutClick, &TfrmMain::imgCutMouseMove},
        {&TfrmMain::imgCarat, &TfrmMain::imgCaratClick, &TfrmMain::imgCaratMouseMove},
        {&TfrmMain::imgNewVersion, &TfrmMain::imgNewVersionClick, nullptr},
        {&TfrmMain::imgQuote, &TfrmMain::imgQuoteClick, nullptr},
    };
    for (const PictureEvents& events : kPictureEvents) {
        // The lambdas below copy the picture and the handler, and the picture is passed on as the
        // handler's Sender.
        PictureBox* picture = this->*events.picture;
        if (const Click click = events.click)
            bind(picture, &PictureBox::clicked, [=, this] { (this->*click)(picture); });
        if (const Move move = events.move)
            bind(picture, &PictureBox::mouseMove,
                 [=, this](Qt::KeyboardModifiers shift, QPoint at) {
                     (this->*move)(picture, shift, at.x(), at.y());
                 });
    }
    // Bound apart from the table, since a press also carries its button, which the table's two
    // handler types have no room for.
    bind(imgMain, &PictureBox::mouseDown,
         [this](Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint at) {
             imgMainMouseDown(imgMain, button, shift, at.x(), at.y());
         });
}

TfrmMain::ScaleLabels TfrmMain::FindScaleLabels(const GradeScale& scale) const
{
    // An empty name yields nullptr, which is meant for digits. SelectGrade and
    // keepDigitsBesideLetters check digits for null but use letters unchecked, so each grade needs
    // a letters label.
    const auto label = [this](std::string_view name) -> TextLabel* {
        if (name.empty())
            return nullptr;
        auto* found = findChild<TextLabel*>(QString::fromLatin1(name.data(), name.size()),
                                            Qt::FindDirectChildrenOnly);
        if (!found)
            throw std::logic_error("the window's design has no label " + std::string(name));
        return found;
    };
    ScaleLabels labels;
    for (const Grade& grade : scale.grades) {
        labels.letters.push_back(label(grade.lettersLabel));
        labels.digits.push_back(label(grade.digitLabel));
    }
    return labels;
}

QString TfrmMain::SelectGrade(const GradeScale& scale, const ScaleLabels& labels, int position)
{
    // Sets each row instead of undoing the previous one, so the earlier position need not be
    // known: for position 2, row 2 turns bold and all the others regular.
    for (int row = 0; row < scale.count(); ++row) {
        labels.letters[row]->setBold(row == position);
        if (labels.digits[row])
            labels.digits[row]->setBold(row == position);
    }
    return gradeCode(scale, position);
}

void TfrmMain::ShowServiceFailure(FailureCause cause)
{
    // The load and the refresh can both report a failure, and repeated ones may follow; the user
    // gets one message at a time.
    if (FailureMessageOpen())
        return;
    const char* text =
        cause == FailureCause::SignInCancelled ? kSignInCancelledText : kServiceFailureText;
    // The closer doubles as the open flag that FailureMessageOpen reads. The callback must empty
    // it, or the window would take the message for open ever after and show no further one.
    m_closeFailureMessage =
        showMessage({QString::fromUtf8(text), QString::fromUtf8(kServiceFailureCaption),
                     MessageIcon::Information, std::nullopt, font()},
                    [this] { m_closeFailureMessage = nullptr; });
}

void TfrmMain::FormCreate(QObject*)
{
    lblMarketDiamondPrice->setColor(kPriceColour);
    lblQuenlorDiamondPrice->setColor(kPriceColour);
    // The mask covers the window's size at this moment. Pixels outside it are neither drawn nor
    // hit by the mouse.
    ApplyWindowRegion(this, rect());
    // The pictures follow the positions the design gave the sliders; no change event has run yet
    // to set them.
    imglstColor.copyTo(trkColor->position(), *imgColor);
    imglstClarity.copyTo(trkClarity->position(), *imgClarity);
    imgLstCut.copyTo(trkCut->position(), *imgCut);
    imgLstCarat.copyTo(trkCarat->position(), *imgCarat);
    // The codes for position 0 are set directly, not through SelectGrade, so the labels keep the
    // weight the design gave them.
    FColor = gradeCode(colorScale(), 0);
    FClarity = gradeCode(clarityScale(), 0);
    FCut = gradeCode(cutScale(), 0);
    FWeight = 0;
    // Must follow the four fields above, because the refresh starts from the selection they form.
    m_refresh = PriceRefresh(CurrentSelection());
    ApplyLoadStep(m_load.start());
}

void TfrmMain::ApplyWindowRegion(QWidget* window, const QRect& rect)
{
    FWindowRegion = roundedWindowRegion(rect, kWindowCornerEllipse, kWindowCornerEllipse);
    window->setMask(FWindowRegion);
}

void TfrmMain::showEvent(QShowEvent* event)
{
    // Spontaneous show events come from the window system, for example on restoring from the task
    // bar; they must not pull a window the user has moved back to the centre.
    if (!m_placed && !event->spontaneous()) {
        m_placed = true;
        // Subtracting the window's own centre turns the screen's centre into a top-left corner: a
        // 400 by 300 window on a 1920 by 1080 screen at the origin goes to 959 - 199 = 760 and 539
        // - 149 = 390.
        if (const QScreen* shown = screen())
            move(shown->geometry().center() - rect().center());
    }
    QWidget::showEvent(event);
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    StopService();
    QWidget::closeEvent(event);
}

void TfrmMain::StopService()
{
    // The rule objects stop first, because closing the messages and ending the lines below may
    // come back through the window's handlers.
    m_load.stop();
    m_refresh.stop();
    m_update.stop();
    m_updateHold->setEnabled(false);
    // The member is emptied before its closer runs. The message's own callback clears the same
    // member, and the closer now lives in a local variable while it works. A second StopService,
    // from the destructor after a close, finds nothing left to call.
    for (MessageCloser* message : {&m_closeFailureMessage, &m_closeRetiredMessage})
        if (const MessageCloser close = std::exchange(*message, nullptr))
            close();
    // A line waiting for the user's credentials stops only once the prompt has answered.
    m_credentials->closeAll();
    stopLines({HTTPRIO1, m_chatRio, m_stepRio});
}

// The load and the refresh each ignore a batch they did not send.
void TfrmMain::ServiceAnswered(BatchId batch, int index, const Value& value)
{
    // A price is read as a whole number; the load's answers differ in type by step, so
    // ApplySetting unpacks those.
    if (m_refresh.awaits(batch)) {
        ApplyRefreshStep(m_refresh.answered(batch, index, std::get<std::int32_t>(value)));
    } else if (m_load.answered(batch, index)) {
        // Put in place before ready() is asked, so the update check starts with the last setting
        // already shown.
        ApplySetting(index, value);
        if (m_load.ready())
            ApplyUpdateAction(m_update.start());
    }
}

void TfrmMain::ServiceFailed(BatchId batch, const CallFailure& failure)
{
    // Each kind of failure other than a cancelled sign-in is treated alike, as a fault of the
    // service or the network.
    const FailureCause cause = failure.kind == FailureKind::SignInCancelled
                                   ? FailureCause::SignInCancelled
                                   : FailureCause::Service;
    ApplyLoadStep(m_load.failed(batch, cause));
    ApplyRefreshStep(m_refresh.failed(batch, cause));
}

// One answer of the start-up load, in its place; they land in order, each only after those
// before it.
void TfrmMain::ApplySetting(int step, const Value& value)
{
    // Indexed by the step's number, so the order must match kSettingOperations: step 1 fills
    // FBroadcastText, step 2 FBroadcastLink. The null slot must belong to a step with its own case
    // in the switch, as writing through it would be undefined.
    static QString TfrmMain::*const kTextFields[] = {
        nullptr,
        &TfrmMain::FBroadcastText,
        &TfrmMain::FBroadcastLink,
        &TfrmMain::F4CLink,
        &TfrmMain::FColorLink,
        &TfrmMain::FClarityLink,
        &TfrmMain::FCutLink,
        &TfrmMain::FWeightLink,
    };
    switch (step) {
    case kMaxWeightStep: {
        // Slider and field get the same limit, each in its own unit: the slider as a position, the
        // field as a weight.
        const float maxWeight = std::get<float>(value);
        trkCarat->setMaximum(maxWeightToPosition(maxWeight));
        SpnTotal->setMaximum(maxWeight);
        break;
    }
    case kFootNoteStep: lblCaption->setText(fromService(std::get<std::string>(value))); break;
    default:
        this->*kTextFields[step] = fromService(std::get<std::string>(value));
        // The broadcast text lands early but is shown only at the weight link's step. An empty one
        // leaves the marquee and its tool tip as they are.
        if (step == kWeightLinkStep && !FBroadcastText.isEmpty()) {
            ChLed1->setText(FBroadcastText);
            imgLED->setToolTip(FBroadcastText);
        }
    }
}

void TfrmMain::LoadServiceSettings()
{
    // One batch in the order of kSettingOperations; a call's index in it is the step number that
    // ApplySetting gets.
    std::vector<ServiceCall> calls;
    for (const char* operation : kSettingOperations)
        calls.push_back({operation, {}, {}});
    // A maximum the slider cannot take fails the load there, before the next call goes out.
    calls[kMaxWeightStep].check = [](const Value& maxWeight) {
        // Called for the exception it throws on a bad maximum; the position is worked out again in
        // ApplySetting.
        maxWeightToPosition(std::get<float>(maxWeight));
    };
    // m_load must know the batch to recognise its answers. They arrive through the window's event
    // loop, so none can come before this line has run.
    m_load.sent(HTTPRIO1->send(std::move(calls)));
}

void TfrmMain::ApplyLoadStep(const LoadStep& step)
{
    if (step.send)
        LoadServiceSettings();
    if (step.failureMessage)
        ShowServiceFailure(*step.failureMessage);
}

// No price is asked before the start-up load has ended well, nor before the service has said
// whether it still serves this version.
void TfrmMain::Timer4Timer(QObject*)
{
    // Three phases: the load until it is ready, then the wait for the update check, then the
    // prices. A tick during the wait is just reported to m_update, whose later action can carry
    // tickNow and so spare the user the time to the next tick.
    if (!m_load.ready())
        ApplyLoadStep(m_load.tick(FailureMessageOpen()));
    else if (m_update.mayAskPrices())
        ApplyRefreshStep(m_refresh.tick(FailureMessageOpen()));
    else
        m_update.holdTick();
}

void TfrmMain::ApplyUpdateAction(const UpdateAction& action)
{
    if (action.send) {
        // Each operation goes out as a batch of its own, so m_update can tell by the batch which
        // step was answered or failed.
        for (int step = 0; step < kUpdateSteps; ++step)
            m_update.sent(step, m_chatRio->send({{kUpdateOperations[step], {}, {}}}));
        m_updateHold->setEnabled(true);
    }
    // Retiring comes before tickNow, so the refresh is already stopped should one action carry
    // both.
    if (action.retire)
        ShowRetired();
    if (action.tickNow)
        ApplyRefreshStep(m_refresh.tick(FailureMessageOpen()));
    if (action.notice)
        ShowNewVersion(*action.notice);
    if (action.message)
        ShowRetiredMessage(*action.message);
}

// Quietly, in the title band: the calculator works on as before.
void TfrmMain::ShowNewVersion(const UpdateNotice& notice)
{
    // Without an address the link stays empty: the text is then written for that case, the hand
    // does not appear and a click opens nothing.
    m_downloadLink = fromService(notice.address);
    lblNewVersion->setText(updateNoticeText(notice.version, !m_downloadLink.isEmpty()));
    lblNewVersion->setVisible(true);
    // The picture is the clickable area over the label. It takes the label's left edge and width,
    // which depend on the text, so it is placed after the text is set.
    imgNewVersion->setGeometry(lblNewVersion->x(), imgNewVersion->y(), lblNewVersion->width(),
                               imgNewVersion->height());
    imgNewVersion->setToolTip(m_downloadLink);
    ShowLinkCursor(imgNewVersion, m_downloadLink);
    imgNewVersion->setVisible(true);
}

// No price comes any more, and the boxes say why; a pair still under way is not shown.
void TfrmMain::ShowRetired()
{
    m_refresh.stop();
    lblMarketDiamondPrice->setText(QString::fromUtf8(kRetiredMarketText));
    lblQuenlorDiamondPrice->setText(QString::fromUtf8(kRetiredOwnText));
    // The price labels may still be hidden, as ShowPriceFigures shows them only with the first
    // prices.
    for (TextLabel* price : {lblQuenlorDiamondPrice, lblMarketDiamondPrice})
        price->setVisible(true);
    lblYH->setVisible(false);
    m_step.cleared();
    ShowStepLine();
    // Forgetting the quoted stone first makes ShowQuoteLink grey the link, as the boxes no longer
    // hold prices to quote.
    m_quoted.reset();
    ShowQuoteLink();
}

void TfrmMain::ShowRetiredMessage(const Retirement& retirement)
{
    Message message{retiredMessageText(std::string(version::kVersion), retirement.oldestServed,
                                       !retirement.address.empty()),
                    QString::fromUtf8(kRetiredCaption), MessageIcon::Information, std::nullopt,
                    font()};
    if (!retirement.address.empty()) {
        // Captured by value below, because the button may be pressed long after the retirement
        // passed in is gone.
        const QString address = fromService(retirement.address);
        message.action = MessageAction{QString::fromUtf8(kOpenDownloadText),
                                       [address] { launchBrowser(address); }};
    }
    m_closeRetiredMessage = showMessage(message, [this] { m_closeRetiredMessage = nullptr; });
}

void TfrmMain::imgNewVersionClick(QObject*)
{
    OpenLink(m_downloadLink);
}

// The slider handlers must have written their field before calling this, since CurrentSelection is
// read from the fields. UserActed comes first, so a selection made after a cancelled sign-in is
// handled with asking allowed again.
void TfrmMain::SelectionChanged()
{
    UserActed();
    m_refresh.selected(CurrentSelection());
    m_step.selected(CurrentSelection());
    ShowStepLine();
    ShowQuoteLink();
}

void TfrmMain::UserActed()
{
    m_credentials->resume();
    m_load.userActed();
    m_refresh.userActed();
}

void TfrmMain::ApplyRefreshStep(const RefreshStep& step)
{
    // Figures go into the boxes before anything new is sent; a failure message comes last, when
    // the labels are up to date.
    if (step.show)
        ShowPriceFigures(*step.show);
    if (step.ask)
        m_refresh.sent(HTTPRIO1->send(priceCalls(*step.ask)));
    // m_step sees each step of the refresh and names a stone only when a price below a weight step
    // is wanted. That call uses its own line, so the next price pair does not queue behind it.
    if (const std::optional<Selection> below = m_step.shown(step))
        m_step.sent(m_stepRio->send({{"getQuenlorDiamondPrice", priceArguments(*below), {}}}));
    ShowStepLine();
    if (step.failureMessage)
        ShowServiceFailure(*step.failureMessage);
}

void TfrmMain::ShowPriceFigures(const PriceFigures& figures)
{
    for (TextLabel* price : {lblQuenlorDiamondPrice, lblMarketDiamondPrice})
        price->setVisible(true);
    lblQuenlorDiamondPrice->setText(figures.own);
    lblMarketDiamondPrice->setText(figures.market);
    // A hidden saving keeps its caption.
    if (figures.savingShown)
        lblYH->setText(figures.saving);
    lblYH->setVisible(figures.savingShown);
    // The figures are kept together with the selection, so that after a slider move the quote link
    // can be judged against the stone they belong to.
    m_quoted = QuotedStone{CurrentSelection(), figures};
    ShowQuoteLink();
}

// Like the other links while prices of this stone are shown; grey and deaf otherwise.
void TfrmMain::ShowQuoteLink()
{
    const bool offered = quoteOffered(m_quoted, CurrentSelection());
    lblQuote->setColor(offered ? kQuoteLinkColour : kQuoteLinkOffColour);
    imgQuote->setEnabled(offered);
    imgQuote->setCursor(offered ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TfrmMain::imgQuoteClick(QObject*)
{
    // Checked here too, as m_quoted is dereferenced below and may be empty.
    if (!quoteOffered(m_quoted, CurrentSelection()))
        return;
    openQuotePreview(this, quoteSheet(*m_quoted, lblCaption->text(), QDateTime::currentDateTime()),
                     font());
}

// In the foot-note's face, right of the price boxes: long figures take a smaller one.
void TfrmMain::ShowStepLine()
{
    if (const std::optional<QString>& line = m_step.line()) {
        // Starts again from the foot-note's font each time, so a line shrunk for long figures does
        // not leave the next one small.
        QFont face = lblCaption->font();
        lblStep->setFont(face);
        lblStep->setText(*line);
        const int left = lblQuenlorDiamondPrice->geometry().right() + kStepLineGap;
        // The loop relies on the label's left edge moving right as its text gets narrower. With
        // the price box ending at 200, left is 208: a label at 203 loses one pixel of font size
        // per round until it starts at 208 or beyond, or reaches 9.
        while (lblStep->x() < left && face.pixelSize() > kStepLineSmallestPixels) {
            face.setPixelSize(face.pixelSize() - 1);
            lblStep->setFont(face);
        }
    }
    lblStep->setVisible(m_step.line().has_value());
}

void TfrmMain::Timer2Timer(QObject*)
{
    // isHidden tells the label's own state. isVisible would also be false whenever the window
    // itself is not shown.
    if (lblYH->isHidden())
        return;
    // A colour other than the bright red turns bright red first, so the blinking starts properly
    // from whatever the design set.
    lblYH->setColor(lblYH->color() == kSavingRed ? kSavingMaroon : kSavingRed);
}

void TfrmMain::trkColorChange(QObject*)
{
    // The picture is changed at once, but the price follows later: SelectionChanged only records
    // the new stone for Timer4's next tick.
    const int position = trkColor->position();
    imglstColor.copyTo(position, *imgColor);
    FColor = SelectGrade(colorScale(), m_colorLabels, position);
    SelectionChanged();
}

void TfrmMain::trkClarityChange(QObject*)
{
    const int position = trkClarity->position();
    imglstClarity.copyTo(position, *imgClarity);
    FClarity = SelectGrade(clarityScale(), m_clarityLabels, position);
    SelectionChanged();
}

void TfrmMain::trkCutChange(QObject*)
{
    // The cut picture follows on Timer3's tick, after its light animation.
    Timer3->setEnabled(true);
    // The code and the bold label change at once, so the prices do not wait for the picture's
    // animation.
    FCut = SelectGrade(cutScale(), m_cutLabels, trkCut->position());
    SelectionChanged();
}

void TfrmMain::trkCaratChange(QObject*)
{
    // A slider position is a weight in hundredths: 125 becomes 1.25.
    FWeight = static_cast<float>(trkCarat->position() / 100.0);
    SelectionChanged();
    // May come back through SpnTotalChange when the field's text changes; that sets the slider
    // to the position it has, or once to the field's maximum, and stops there.
    SpnTotal->setValue(FWeight);
    imgCarat->setVisible(false);
    imgLstCarat.copyTo(caratPictureIndex(trkCarat->position()), *imgCarat);
    imgCarat->setVisible(true);
}

void TfrmMain::SpnTotalChange(QObject*)
{
    // The field does not write FWeight itself. It moves the slider, and trkCaratChange then sets
    // the weight, so slider and field cannot leave two different weights behind.
    trkCarat->setPosition(fieldValueToPosition(SpnTotal->value()));
}

void TfrmMain::imgMainMouseDown(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y)
{
    // Any button: the window moves as if its caption bar had been pressed.
    m_drag->start(imgMain, imgMain->mapToGlobal(QPoint(X, Y)));
}

// Callers show exactly one picture of each pair, so a button neither vanishes nor appears twice.
void TfrmMain::ShowCaptionButtons(const CaptionButtons& state)
{
    imgMin0->setVisible(state.min0);
    imgMin1->setVisible(state.min1);
    imgClose0->setVisible(state.close0);
    imgClose1->setVisible(state.close1);
}

void TfrmMain::imgMainMouseMove(QObject*, Qt::KeyboardModifiers, int, int)
{
    // No handler here answers the pointer leaving a button or the marquee. Moving onto the skin
    // around them is what puts the buttons back and sets the text scrolling again.
    ShowCaptionButtons({.min0 = true, .min1 = false, .close0 = true, .close1 = false});
    ChLed1->setScrollSpeed(kMarqueeScrollSpeed);
}

void TfrmMain::imgMin0MouseMove(QObject*, Qt::KeyboardModifiers, int, int)
{
    // Lighting one button also puts the other to rest, for a pointer that goes straight from one
    // to the other.
    ShowCaptionButtons({.min0 = false, .min1 = true, .close0 = true, .close1 = false});
}

void TfrmMain::imgClose0MouseMove(QObject*, Qt::KeyboardModifiers, int, int)
{
    ShowCaptionButtons({.min0 = true, .min1 = false, .close0 = false, .close1 = true});
}

void TfrmMain::imgMin1Click(QObject*)
{
    showMinimized();
}

void TfrmMain::imgClose1Click(QObject*)
{
    // The last window closing ends the program.
    close();
}

void TfrmMain::OpenLink(const QString& link)
{
    // Comes before the test for an empty link: a click on a link without an address still counts
    // as the user acting after a cancelled sign-in.
    UserActed();
    if (link.isEmpty())
        return;
    launchBrowser(link);
}

void TfrmMain::ShowLinkCursor(QWidget* control, const QString& link)
{
    // Called on each move over the picture, so the hand appears as soon as the load has brought
    // the link, without a handler for that moment.
    if (link.isEmpty())
        control->unsetCursor();
    else
        control->setCursor(Qt::PointingHandCursor);
}

void TfrmMain::Image1Click(QObject*)
{
    UserActed();
    launchBrowser(QString::fromUtf8(settings::kHomeUrl));
}

void TfrmMain::Image2Click(QObject*)
{
    UserActed();
    launchBrowser(F4CLink);
}

// One call at a time: clicks while it is out start nothing, and the page it brings opens once.
void TfrmMain::OpenChat()
{
    UserActed();
    if (m_chatPending)
        return;
    // Cleared again in ChatAnswered, which both the answer and the failure of the call reach.
    m_chatPending = true;
    m_chatRio->send({{"getKfUrl", {}, {}}});
}

// A failed call opens the fallback page.
void TfrmMain::ChatAnswered(const QString& address)
{
    // Cleared before the browser is started, so an error there does not block the next click.
    m_chatPending = false;
    launchBrowser(address);
}

void TfrmMain::imgKf1Click(QObject*)
{
    // Timer1 shows the two chat pictures in turn, so both must lead to the same action whichever
    // the click hits.
    OpenChat();
}

void TfrmMain::imgKf2Click(QObject*)
{
    OpenChat();
}

void TfrmMain::imgLEDClick(QObject*)
{
    OpenLink(FBroadcastLink);
}

void TfrmMain::imgLEDMouseMove(QObject*, Qt::KeyboardModifiers, int, int)
{
    ShowLinkCursor(imgLED, FBroadcastLink);
    // Holds the text still for reading while the pointer is on it.
    ChLed1->setScrollSpeed(0);
}

void TfrmMain::imgColorClick(QObject*)
{
    OpenLink(FColorLink);
}

void TfrmMain::imgColorMouseMove(QObject*, Qt::KeyboardModifiers, int, int)
{
    ShowLinkCursor(imgColor, FColorLink);
}

void TfrmMain::imgClarityClick(QObject*)
{
    OpenLink(FClarityLink);
}

void TfrmMain::imgClarityMouseMove(QObject*, Qt::KeyboardModifiers, int, int)
{
    ShowLinkCursor(imgClarity, FClarityLink);
}

void TfrmMain::imgCutClick(QObject*)
{
    OpenLink(FCutLink);
}

void TfrmMain::imgCutMouseMove(QObject*, Qt::KeyboardModifiers, int, int)
{
    ShowLinkCursor(imgCut, FCutLink);
}

void TfrmMain::imgCaratClick(QObject*)
{
    OpenLink(FWeightLink);
}

void TfrmMain::imgCaratMouseMove(QObject*, Qt::KeyboardModifiers, int, int)
{
    ShowLinkCursor(imgCarat, FWeightLink);
}

void TfrmMain::Timer1Timer(QObject*)
{
    // Read from the picture's own hidden flag, which is right even while the window is minimised;
    // the two pictures then always end in opposite states.
    const bool first = imgKf1->isHidden();
    imgKf1->setVisible(first);
    imgKf2->setVisible(!first);
}

void TfrmMain::Timer3Timer(QObject*)
{
    // With the phase set, the first tick shows imgCut0's image and the second the chosen cut,
    // which sets the phase for the next change and stops the timer. With the phase clear, as at
    // the start, a single tick puts the chosen cut in place.
    if (FCutLightPhase) {
        FCutLightPhase = false;
        imgCut->setImage(imgCut0->image());
    } else {
        // The position is read at the tick, so after several quick changes the picture shown is
        // the latest one.
        imgLstCut.copyTo(trkCut->position(), *imgCut);
        FCutLightPhase = true;
        Timer3->setEnabled(false);
    }
}

} // namespace gemvalo
