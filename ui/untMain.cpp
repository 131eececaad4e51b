#include "untMain.h"

#include "DesignFonts.h"
#include "InvocationRegistry.h"
#include "MessageBoxes.h"
#include "Numbers.h"
#include "PriceRefresh.h"
#include "WeightBuckets.h"

#include <QGuiApplication>
#include <QPainterPath>

#include <stdexcept>

namespace gemvalo {

namespace {

// The design's colour word 333333 for the price figures: red 21, green 22, blue 5.
const QColor kPriceColour(21, 22, 5);
const QColor kSavingRed(255, 0, 0);
const QColor kSavingMaroon(128, 0, 0);

constexpr int kWindowCornerEllipse = 12;

QString fromService(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string toService(const QString& text)
{
    return text.toStdString();
}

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
    for (std::size_t row = 0; row < letters.size(); ++row) {
        if (!digits[row])
            continue;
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
    std::string (GemvaloServiceSoap::*ask)();
    QString TfrmMain::*field;
};

} // namespace

void registerMainWindowOptions(InvocationRegistry& registry)
{
    registry.registerInvokeOptions(kGemvaloServiceSoapIid, InvokeOption::Document);
}

TfrmMain::TfrmMain(const std::string& serviceUrl, QWidget* parent)
    : QWidget(parent), HTTPRIO1(invocationRegistry())
{
    installFontSubstitutes();
    setupUi(this);
    applyDesignFontSizes(this);
    setWindowFlag(Qt::FramelessWindowHint);
    // The window has no caption bar; the task bar names it by the application's title.
    if (!QGuiApplication::applicationDisplayName().isEmpty())
        setWindowTitle(QGuiApplication::applicationDisplayName());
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
    Timer3 = new WindowTimer(this);
    Timer3->setEnabled(false);
    Timer4 = new WindowTimer(this);
    Timer4->setInterval(2000);

    m_colorLabels = FindScaleLabels(colorScale());
    m_clarityLabels = FindScaleLabels(clarityScale());
    keepDigitsBesideLetters(m_clarityLabels.letters, m_clarityLabels.digits);
    m_cutLabels = FindScaleLabels(cutScale());

    HTTPRIO1.setUrl(serviceUrl);

    FormCreate(this);
    BindEvents();
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::BindEvents()
{
    connect(trkColor, &TrackBar::changed, this, [this] { trkColorChange(trkColor); });
    connect(trkClarity, &TrackBar::changed, this, [this] { trkClarityChange(trkClarity); });
    connect(trkCut, &TrackBar::changed, this, [this] { trkCutChange(trkCut); });
    connect(trkCarat, &TrackBar::changed, this, [this] { trkCaratChange(trkCarat); });
    connect(SpnTotal, &SpinField::changed, this, [this] { SpnTotalChange(SpnTotal); });
    connect(Timer2, &WindowTimer::timeout, this, [this] { Timer2Timer(Timer2); });
    connect(Timer4, &WindowTimer::timeout, this, [this] { Timer4Timer(Timer4); });
}

TfrmMain::ScaleLabels TfrmMain::FindScaleLabels(const GradeScale& scale) const
{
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

void TfrmMain::FormCreate(QObject*)
{
    lblMarketDiamondPrice->setColor(kPriceColour);
    lblQuenlorDiamondPrice->setColor(kPriceColour);
    FServiceReady = false;
    ApplyWindowRegion(this, rect());
    imglstColor.copyTo(trkColor->position(), *imgColor);
    imglstClarity.copyTo(trkClarity->position(), *imgClarity);
    imgLstCut.copyTo(trkCut->position(), *imgCut);
    imgLstCarat.copyTo(trkCarat->position(), *imgCarat);
    LoadServiceSettings();
}

void TfrmMain::ApplyWindowRegion(QWidget* window, const QRect& rect)
{
    QPainterPath outline;
    outline.addRoundedRect(rect, kWindowCornerEllipse / 2.0, kWindowCornerEllipse / 2.0);
    FWindowRegion = QRegion(outline.toFillPolygon().toPolygon());
    window->setMask(FWindowRegion);
}

void TfrmMain::LoadServiceSettings()
{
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
        const float maxWeight = HTTPRIO1.getGemvaloServiceSoap()->getMaxWeight();
        trkCarat->setMaximum(maxWeightToPosition(maxWeight));
        SpnTotal->setMaximum(maxWeight);
        for (const TextSetting& setting : kTextSettings)
            this->*setting.field = fromService((*HTTPRIO1.getGemvaloServiceSoap().*setting.ask)());
        if (!FBroadcastText.isEmpty()) {
            ChLed1->setText(FBroadcastText);
            imgLED->setToolTip(FBroadcastText);
        }
        lblCaption->setText(fromService(HTTPRIO1.getGemvaloServiceSoap()->getBTGBWZ()));
        FServiceReady = true;
    } catch (...) {
        ShowServiceFailure();
    }
}

void TfrmMain::Timer4Timer(QObject*)
{
    if (selectionDiffers({FColor, FClarity, FCut, FWeight},
                         {FQueriedColor, FQueriedClarity, FQueriedCut, FQueriedWeight}))
        RefreshPrices();
}

void TfrmMain::RefreshPrices()
{
    std::int32_t own = 0;
    std::int32_t market = 0;
    if (!FServiceReady)
        return;
    const std::uint64_t round = ++m_refreshRound;
    if (FWeight != 0) {
        for (TextLabel* price : {lblQuenlorDiamondPrice, lblMarketDiamondPrice}) {
            price->setVisible(true);
            price->setText(QString::fromUtf8(kCalculatingText));
        }
        FQueriedColor = FColor;
        FQueriedClarity = FClarity;
        FQueriedCut = FCut;
        FQueriedWeight = FWeight;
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
    if (lblYH->isHidden())
        return;
    lblYH->setColor(lblYH->color() == kSavingRed ? kSavingMaroon : kSavingRed);
}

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
    trkCarat->setPosition(fieldValueToPosition(SpnTotal->value()));
}

} // namespace gemvalo
