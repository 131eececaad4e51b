/*
 * Drives the main window: sliders choose three grades and a weight, the price service is asked
 * about that choice, and labels show the figures. The constructor builds the widgets, picture
 * lists and timers, FormCreate loads the service's settings, and BindEvents then connects the
 * signals. Slider handlers store the choice in FColor, FClarity, FCut and FWeight; Timer4Timer
 * compares it with the FQueried values and calls RefreshPrices when they differ. FServiceReady,
 * set once the settings have all loaded, gates the price queries. The mouse handlers swap the
 * caption pictures, open links, and stop or restart the marquee.
 */
#include "untMain.h"

#include "Application.h"

#include "BrowserLaunch.h"
#include "BuildSettings.h"
#include "DesignFonts.h"
#include "InvocationRegistry.h"
#include "MessageBoxes.h"
#include "Numbers.h"
#include "PriceRefresh.h"
#include "WeightBuckets.h"
#include "WindowShape.h"

#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>

#include <stdexcept>

namespace gemvalo {

namespace {

// The design's colour word 333333 for the price figures: red 21, green 22, blue 5.
const QColor kPriceColour(21, 22, 5);
// Timer2Timer alternates the saving label between these two colours; a label in any colour but
// this red turns red on the next tick.
const QColor kSavingRed(255, 0, 0);
const QColor kSavingMaroon(128, 0, 0);

// Serves as both width and height of the corner ellipse, so the corners are as wide as they are
// high.
constexpr int kWindowCornerEllipse = 12;
// The speed imgMainMouseMove gives back to the marquee after imgLEDMouseMove has stopped it with
// 0.
constexpr int kMarqueeScrollSpeed = 100;

QString fromService(const std::string& text)
{
    // The length is passed along, so a zero byte inside the text does not cut it short. The bytes
    // are read as UTF-8, the same encoding toStdString writes in toService.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string toService(const QString& text)
{
    return text.toStdString();
}

QString gradeCode(const GradeScale& scale, int position)
{
    // A string_view need not end in a zero byte, so its size has to go with the pointer.
    const std::string_view code = scale.at(position).code;
    return QString::fromLatin1(code.data(), static_cast<qsizetype>(code.size()));
}

// The design places each clarity digit just right of its letters for the desktop's narrow face;
// with a wider face the digit moves right as far as the letters need, bold included, so it never
// covers them and does not move when the grade turns bold.
void keepDigitsBesideLetters(const std::vector<TextLabel*>& letters,
                             const std::vector<TextLabel*>& digits)
{
    // Both lists hold one entry per grade and share the row index. A grade without a digit has
    // null there, but its letters entry must exist.
    for (std::size_t row = 0; row < letters.size(); ++row) {
        if (!digits[row])
            continue;
        // Measures with a bold copy, leaving the label's own font as it is. With letters at x 100
        // and a bold width of 18, a digit at 112 moves to 118, while one at 120 stays.
        QFont bold = letters[row]->font();
        bold.setBold(true);
        const int lettersRight =
            letters[row]->x() + QFontMetrics(bold).horizontalAdvance(letters[row]->text());
        if (digits[row]->x() < lettersRight)
            digits[row]->move(lettersRight, digits[row]->y());
    }
}

// The start-up steps that store one text of the service, in the order they are asked.
struct TextSetting {
    // A member-function pointer: LoadServiceSettings calls it on the service object and stores the
    // converted result in the window field paired with it below.
    std::string (GemvaloServiceSoap::*ask)();
    QString TfrmMain::*field;
};

} // namespace

void registerMainWindowOptions(InvocationRegistry& registry)
{
    registry.registerInvokeOptions(kGemvaloServiceSoapIid, InvokeOption::Document);
}

QIcon programIcon()
{
    QIcon icon;
    // Several sizes go into one icon, so Qt can pick a close match for each place that shows it
    // instead of scaling a single picture.
    for (int size : {16, 32, 48})
        icon.addFile(QStringLiteral(":/icon/gemvalo-%1.png").arg(size), QSize(size, size));
    return icon;
}

TfrmMain::TfrmMain(const std::string& serviceUrl, QWidget* parent)
    : QWidget(parent), HTTPRIO1(invocationRegistry())
{
    installFontSubstitutes();
    // Creates the child widgets, so the font sizes, the marquee set-up and the label lookups below
    // must follow it.
    setupUi(this);
    applyDesignFontSizes(this);
    setWindowFlag(Qt::FramelessWindowHint);
    setWindowIcon(programIcon());
    // The window has no caption bar; the task bar names it by the application's title.
    setWindowTitle(QString::fromUtf8(TApplication::kTitle));
    applyMarqueeFace(ChLed1);
    ChLed1->finishLoading();

    // The three grade lists are as long as their scales, so one slider position indexes the
    // picture, the grade and its labels alike.
    imglstColor = PictureList::fromFolder(QStringLiteral(":/lists/color"), colorScale().count());
    imglstClarity =
        PictureList::fromFolder(QStringLiteral(":/lists/clarity"), clarityScale().count());
    imgLstCut = PictureList::fromFolder(QStringLiteral(":/lists/cut"), cutScale().count());
    imgLstCarat = PictureList::fromFolder(QStringLiteral(":/lists/carat"), kCaratPictureCount);

    Timer1 = new WindowTimer(this);
    Timer1->setInterval(300);
    Timer2 = new WindowTimer(this);
    Timer2->setInterval(300);
    Timer3 = new WindowTimer(this);
    // Stays off until trkCutChange starts it; Timer3Timer switches it off again after the cut
    // picture is shown.
    Timer3->setEnabled(false);
    Timer4 = new WindowTimer(this);
    // The choice is checked every two seconds, so several slider moves between two ticks lead to
    // one query, for the last choice.
    Timer4->setInterval(2000);

    // A label name that the design lacks throws out of the constructor here, before the service is
    // called.
    m_colorLabels = FindScaleLabels(colorScale());
    m_clarityLabels = FindScaleLabels(clarityScale());
    // Comes after the design's font sizes are applied, because it measures the letters with their
    // fonts.
    keepDigitsBesideLetters(m_clarityLabels.letters, m_clarityLabels.digits);
    m_cutLabels = FindScaleLabels(cutScale());

    // Has to precede FormCreate, which already calls the service through HTTPRIO1.
    HTTPRIO1.setUrl(serviceUrl);
    m_drag = new WindowDrag(this);

    // FormCreate sets the ranges of the carat slider and the field. Since BindEvents follows it, a
    // change signal raised by that does not run the handlers while the settings are still loading.
    FormCreate(this);
    BindEvents();
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::BindEvents()
{
    // The changed signals carry no sender, so each lambda passes its widget on. Naming this as
    // context ends the connection when the window is destroyed.
    connect(trkColor, &TrackBar::changed, this, [this] { trkColorChange(trkColor); });
    connect(trkClarity, &TrackBar::changed, this, [this] { trkClarityChange(trkClarity); });
    connect(trkCut, &TrackBar::changed, this, [this] { trkCutChange(trkCut); });
    connect(trkCarat, &TrackBar::changed, this, [this] { trkCaratChange(trkCarat); });
    connect(SpnTotal, &SpinField::changed, this, [this] { SpnTotalChange(SpnTotal); });
    connect(Timer1, &WindowTimer::timeout, this, [this] { Timer1Timer(Timer1); });
    connect(Timer2, &WindowTimer::timeout, this, [this] { Timer2Timer(Timer2); });
    connect(Timer3, &WindowTimer::timeout, this, [this] { Timer3Timer(Timer3); });
    connect(Timer4, &WindowTimer::timeout, this, [this] { Timer4Timer(Timer4); });

    using Click = void (TfrmMain::*)(QObject*);
    using Move = void (TfrmMain::*)(QObject*, Qt::KeyboardModifiers, int, int);
    // One row of the table below: which picture, and the handlers for its click and pointer move.
    // A null handler leaves that signal unconnected.
    struct PictureEvents {
        PictureBox* Ui::TfrmMain::*picture;
        Click click;
        Move move;
    };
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
    };
    for (const PictureEvents& events : kPictureEvents) {
        // Turns the row's member pointer into this window's widget. The lambdas copy the picture
        // and handler pointers, because these locals end with the loop pass while the connections
        // live on.
        PictureBox* picture = this->*events.picture;
        if (const Click click = events.click)
            connect(picture, &PictureBox::clicked, this, [=, this] { (this->*click)(picture); });
        if (const Move move = events.move)
            connect(picture, &PictureBox::mouseMove, this,
                    [=, this](Qt::KeyboardModifiers shift, QPoint at) {
                        (this->*move)(picture, shift, at.x(), at.y());
                    });
    }
    // Kept out of the table because mouseDown also carries the button. No other picture is
    // connected to it, so a press starts a window drag on imgMain alone.
    connect(imgMain, &PictureBox::mouseDown, this,
            [this](Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint at) {
                imgMainMouseDown(imgMain, button, shift, at.x(), at.y());
            });
}

TfrmMain::ScaleLabels TfrmMain::FindScaleLabels(const GradeScale& scale) const
{
    // An empty name means the grade has no such label and gives null; a name that matches no
    // direct child of the window throws, so a wrong design shows at start-up rather than at the
    // first slider move.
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
    // Each grade adds an entry to both lists, null included, which keeps the row numbers of
    // letters, digits and scale in step.
    for (const Grade& grade : scale.grades) {
        labels.letters.push_back(label(grade.lettersLabel));
        labels.digits.push_back(label(grade.digitLabel));
    }
    return labels;
}

QString TfrmMain::SelectGrade(const GradeScale& scale, const ScaleLabels& labels, int position)
{
    // Visits every row, so the grade chosen before loses its bold without having to be remembered.
    // Going from row 2 to row 5 clears 2 and sets 5 in one pass.
    for (int row = 0; row < scale.count(); ++row) {
        labels.letters[row]->setBold(row == position);
        if (labels.digits[row])
            labels.digits[row]->setBold(row == position);
    }
    return gradeCode(scale, position);
}

void TfrmMain::ShowServiceFailure()
{
    showMessage({QString::fromUtf8(kServiceFailureText), QString::fromUtf8(kServiceFailureCaption),
                 MessageIcon::Information});
}

// Runs inside the constructor and relies on the picture lists, the widgets and the service address
// being in place.
void TfrmMain::FormCreate(QObject*)
{
    lblMarketDiamondPrice->setColor(kPriceColour);
    lblQuenlorDiamondPrice->setColor(kPriceColour);
    // Cleared before loading, so a failed load leaves it false and RefreshPrices returns without
    // asking for prices.
    FServiceReady = false;
    ApplyWindowRegion(this, rect());
    // No slider handler is connected yet, so the starting pictures are copied here. The cut
    // picture appears directly, without the light animation of Timer3.
    imglstColor.copyTo(trkColor->position(), *imgColor);
    imglstClarity.copyTo(trkClarity->position(), *imgClarity);
    imgLstCut.copyTo(trkCut->position(), *imgCut);
    imgLstCarat.copyTo(trkCarat->position(), *imgCarat);
    LoadServiceSettings();
}

void TfrmMain::ApplyWindowRegion(QWidget* window, const QRect& rect)
{
    FWindowRegion = roundedWindowRegion(rect, kWindowCornerEllipse, kWindowCornerEllipse);
    // The mask cuts off the corners for the mouse as well as for drawing: clicks there go to
    // whatever lies behind the window.
    window->setMask(FWindowRegion);
}

void TfrmMain::showEvent(QShowEvent* event)
{
    // Spontaneous show events come from the window system, for example on restoring a minimized
    // window. They and later shows are left out, so the window stays where the user dragged it.
    if (!m_placed && !event->spontaneous()) {
        m_placed = true;
        // Subtracting the two centres gives the top-left corner. On a 1920 by 1080 screen at the
        // origin, a 400 by 300 window goes to (959 - 199, 539 - 149), which is (760, 390).
        if (const QScreen* shown = screen())
            move(shown->geometry().center() - rect().center());
    }
    QWidget::showEvent(event);
}

void TfrmMain::LoadServiceSettings()
{
    // The current and the queried choice start out equal, so Timer4Timer has nothing to ask about
    // until a slider changes one of them.
    FColor = FQueriedColor = gradeCode(colorScale(), 0);
    FClarity = FQueriedClarity = gradeCode(clarityScale(), 0);
    FCut = FQueriedCut = gradeCode(cutScale(), 0);
    FWeight = FQueriedWeight = 0;

    static const TextSetting kTextSettings[] = {
        {&GemvaloServiceSoap::getGBWZ, &TfrmMain::FBroadcastText},
        {&GemvaloServiceSoap::getGBLink, &TfrmMain::FBroadcastLink},
        {&GemvaloServiceSoap::get4CUrl, &TfrmMain::F4CLink},
        {&GemvaloServiceSoap::getColorLink, &TfrmMain::FColorLink},
        {&GemvaloServiceSoap::getClarityLink, &TfrmMain::FClarityLink},
        {&GemvaloServiceSoap::getCutLink, &TfrmMain::FCutLink},
        {&GemvaloServiceSoap::getWeightLink, &TfrmMain::FWeightLink},
    };
    try {
        // The calls run one after another, and the first exception ends the loading. Whatever was
        // stored before it stays, so a link already loaded still opens although prices remain off.
        const float maxWeight = HTTPRIO1.getGemvaloServiceSoap()->getMaxWeight();
        // Slider and field get the same limit in their own units: the slider counts hundredths, as
        // trkCaratChange shows, and the field takes the weight itself.
        trkCarat->setMaximum(maxWeightToPosition(maxWeight));
        SpnTotal->setMaximum(maxWeight);
        for (const TextSetting& setting : kTextSettings)
            this->*setting.field = fromService((*HTTPRIO1.getGemvaloServiceSoap().*setting.ask)());
        // With an empty text the marquee and its tool tip keep what they had.
        if (!FBroadcastText.isEmpty()) {
            ChLed1->setText(FBroadcastText);
            imgLED->setToolTip(FBroadcastText);
        }
        lblCaption->setText(fromService(HTTPRIO1.getGemvaloServiceSoap()->getBTGBWZ()));
        // Must stay the last step, since it stands for every call above having succeeded.
        FServiceReady = true;
    } catch (...) {
        ShowServiceFailure();
    }
}

void TfrmMain::Timer4Timer(QObject*)
{
    // Braces build two selections in the same field order: colour, clarity, cut, weight. Dragging
    // a slider away and back between two ticks causes no query.
    if (selectionDiffers({FColor, FClarity, FCut, FWeight},
                         {FQueriedColor, FQueriedClarity, FQueriedCut, FQueriedWeight}))
        RefreshPrices();
}

void TfrmMain::RefreshPrices()
{
    // Both stay 0 when no weight is chosen, so the labels are then filled from priceFigures(0, 0)
    // without a service call.
    std::int32_t own = 0;
    std::int32_t market = 0;
    if (!FServiceReady)
        return;
    // Numbers this refresh so that an older one can tell it has been overtaken: if round 7 fails
    // and round 8 began while its message was open, 7 no longer equals m_refreshRound.
    const std::uint64_t round = ++m_refreshRound;
    if (FWeight != 0) {
        for (TextLabel* price : {lblQuenlorDiamondPrice, lblMarketDiamondPrice}) {
            price->setVisible(true);
            price->setText(QString::fromUtf8(kCalculatingText));
        }
        // Recorded before the calls, not after them. A tick during a slow call then sees no
        // difference and starts no second query, and a failed query is not repeated every two
        // seconds but waits for a new choice.
        FQueriedColor = FColor;
        FQueriedClarity = FClarity;
        FQueriedCut = FCut;
        FQueriedWeight = FWeight;
        // Local copies give both price calls the same grades, even if a slider handler replaces
        // the fields in the meantime.
        const std::string color = toService(FColor);
        const std::string clarity = toService(FClarity);
        const std::string cut = toService(FCut);
        try {
            own = HTTPRIO1.getGemvaloServiceSoap()->getQuenlorDiamondPrice(color, clarity, cut,
                                                                           FWeight);
            market = HTTPRIO1.getGemvaloServiceSoap()->getMarketDiamondPrice(color, clarity, cut,
                                                                             FWeight);
        } catch (...) {
            ShowServiceFailure();
            // The message does not hold the window: a newer refresh may have shown its
            // figures meanwhile, and this older one must not cover them.
            if (round != m_refreshRound)
                return;
        }
    }
    const PriceFigures figures = priceFigures(own, market);
    lblQuenlorDiamondPrice->setText(figures.own);
    lblMarketDiamondPrice->setText(figures.market);
    if (figures.savingShown) {
        lblYH->setVisible(true);
        lblYH->setText(figures.saving);
    } else {
        lblYH->setVisible(false);
    }
}

void TfrmMain::Timer2Timer(QObject*)
{
    // isHidden tells whether the label itself was hidden, as RefreshPrices does when there is no
    // saving; a label in a window not on screen does not count as hidden for that reason alone.
    if (lblYH->isHidden())
        return;
    lblYH->setColor(lblYH->color() == kSavingRed ? kSavingMaroon : kSavingRed);
}

// Updates picture, bold labels and FColor, but asks for no price; Timer4Timer notices the new
// value. The clarity handler works the same way.
void TfrmMain::trkColorChange(QObject*)
{
    const int position = trkColor->position();
    imglstColor.copyTo(position, *imgColor);
    FColor = SelectGrade(colorScale(), m_colorLabels, position);
}

void TfrmMain::trkClarityChange(QObject*)
{
    const int position = trkClarity->position();
    imglstClarity.copyTo(position, *imgClarity);
    FClarity = SelectGrade(clarityScale(), m_clarityLabels, position);
}

void TfrmMain::trkCutChange(QObject*)
{
    // The cut picture follows on Timer3's tick, after its light animation.
    Timer3->setEnabled(true);
    FCut = SelectGrade(cutScale(), m_cutLabels, trkCut->position());
}

void TfrmMain::trkCaratChange(QObject*)
{
    // The slider counts hundredths: position 150 gives 1.5. Dividing by 100.0 keeps the fraction
    // that an integer division would drop.
    FWeight = static_cast<float>(trkCarat->position() / 100.0);
    // May come back through SpnTotalChange when the field's text changes; that sets the slider
    // to the position it has, or once to the field's maximum, and stops there.
    SpnTotal->setValue(FWeight);
    imgCarat->setVisible(false);
    imgLstCarat.copyTo(caratPictureIndex(trkCarat->position()), *imgCarat);
    imgCarat->setVisible(true);
}

void TfrmMain::SpnTotalChange(QObject*)
{
    // The way back from field to slider, used when the user works the spin buttons; the slider's
    // own change signal then updates FWeight and the picture.
    trkCarat->setPosition(fieldValueToPosition(SpnTotal->value()));
}

void TfrmMain::imgMainMouseDown(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y)
{
    // Any button: the window moves as if its caption bar had been pressed.
    m_drag->start(imgMain, imgMain->mapToGlobal(QPoint(X, Y)));
}

// Sets all four pictures each time, so the caption looks right whatever state the pointer came
// from.
void TfrmMain::ShowCaptionButtons(const CaptionButtons& state)
{
    imgMin0->setVisible(state.min0);
    imgMin1->setVisible(state.min1);
    imgClose0->setVisible(state.close0);
    imgClose1->setVisible(state.close1);
}

void TfrmMain::imgMainMouseMove(QObject*, Qt::KeyboardModifiers, int, int)
{
    // Moving over the background is what ends a hover: the plain buttons return and the marquee
    // runs again.
    ShowCaptionButtons({.min0 = true, .min1 = false, .close0 = true, .close1 = false});
    ChLed1->setScrollSpeed(kMarqueeScrollSpeed);
}

void TfrmMain::imgMin0MouseMove(QObject*, Qt::KeyboardModifiers, int, int)
{
    // The plain picture has no click handler. Pointing at it brings up imgMin1, and that one takes
    // the click; the close button works in the same way.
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
    if (link.isEmpty())
        return;
    launchBrowser(link);
}

void TfrmMain::ShowLinkCursor(QWidget* control, const QString& link)
{
    // Checked on every move, because the links arrive from the service and may be empty.
    // unsetCursor returns to the cursor inherited from the parent.
    if (link.isEmpty())
        control->unsetCursor();
    else
        control->setCursor(Qt::PointingHandCursor);
}

void TfrmMain::Image1Click(QObject*)
{
    launchBrowser(QString::fromUtf8(settings::kHomeUrl));
}

void TfrmMain::Image2Click(QObject*)
{
    launchBrowser(F4CLink);
}

void TfrmMain::OpenChat()
{
    // The address is asked for at each click and not kept. A failure shows no message, as the
    // fallback address is opened instead.
    QString address;
    try {
        address = fromService(HTTPRIO1.getGemvaloServiceSoap()->getKfUrl());
    } catch (...) {
        address = QString::fromUtf8(settings::kChatFallbackUrl);
    }
    launchBrowser(address);
}

void TfrmMain::imgKf1Click(QObject*)
{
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
    // Holds the text still under the pointer so it can be read and clicked.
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
    // Each tick shows one of the two pictures and hides the other. Both open the chat, so a click
    // works in either phase.
    const bool first = imgKf1->isHidden();
    imgKf1->setVisible(first);
    imgKf2->setVisible(!first);
}

void TfrmMain::Timer3Timer(QObject*)
{
    // One cut change takes two ticks, starting with the flag true: the first shows the light
    // picture from imgCut0, the second the cut picture, then sets the flag for the next run and
    // stops the timer. The position is read at the second tick, so a slider moved in between still
    // gets the right picture.
    if (FCutLightPhase) {
        FCutLightPhase = false;
        imgCut->setImage(imgCut0->image());
    } else {
        imgLstCut.copyTo(trkCut->position(), *imgCut);
        FCutLightPhase = true;
        Timer3->setEnabled(false);
    }
}

} // namespace gemvalo
