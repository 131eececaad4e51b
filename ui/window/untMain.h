#pragma once

// The calculator's one window, frmMain.
//
// The sliders and the weight field write the current selection (FColor, FClarity, FCut,
// FWeight) and hand it to the price refresh m_refresh; at each tick of Timer4 it compares it with
// the last request and says whether to ask the price service, and what the price labels show
// then and when the answer lands. What the service says once at start (maximum weight, broadcast
// text, foot-note, the page addresses) is asked by LoadServiceSettings at the end of FormCreate,
// under the rules of the start-up load m_load; the window is shown at once with the design's
// settings and the answers are put in place as they land. The window alone knows whether its
// failure message is open, and tells both at each tick.
//
// No call of the service runs on the window's thread: HTTPRIO1 runs the start-up load and the
// prices on a thread of its own, and the chat icon asks on a line of its own, so a click never
// waits behind a hung price pair. Near a weight step the maker's price just below it is asked on a
// third line, m_stepRio, once the boxes show their prices, and m_step decides the quiet line under
// the saving. The window stays responsive whatever the network does; closing it aborts whatever
// call is under way.
//
// Once the start-up load has ended well, the chat line asks which versions the service serves
// (the update check m_update): a newer one shows a quiet notice in the title band, which opens
// its download page; a version the service no longer serves gets no price for the rest of the
// run, its price boxes say why and a message offers the download page. Prices wait for that
// answer, at most kPriceHold.
//
// When the service or a proxy on the way wants credentials, every line asks the user through the
// window's one prompt host m_credentials. After a Cancel the message says so, and the window asks
// nothing, the dialog included, until the user changes the selection or clicks a link or the
// chat; closing the window closes the dialog before the lines stop.
//
// The shell around the calculator: the window has no system frame; its face is the skin imgMain,
// which moves the window when pressed and puts the caption buttons back to rest when the pointer
// crosses it. The link fields open pages through the desktop's browser (BrowserLaunch), the chat
// icon asks the service for its page at each click, and Timer1 and Timer3 drive the chat icon's
// and the cut picture's animations.

#include "ui_untMain.h"

#include "controls/WindowTimer.h"
#include "ui/credentials/CredentialsPromptHost.h"
#include "ui/rules/FailureCause.h"
#include "ui/rules/Grades.h"
#include "ui/rules/PriceRefresh.h"
#include "ui/rules/Quote.h"
#include "ui/rules/StartupLoad.h"
#include "ui/rules/UpdateCheck.h"
#include "ui/rules/WeightStep.h"
#include "ui/widgets/PictureList.h"
#include "ui/window/MessageBoxes.h"
#include "ui/window/WindowDrag.h"
#include "ui/worker/ServiceWorker.h"

#include <QIcon>
#include <QRegion>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gemvalo {

class InvocationRegistry;

// The text of the failure message of every price-service call of the window.
inline constexpr const char* kServiceFailureText = "服务器或当前网络故障,请检查网络后重试!";
// The same message when the user cancelled signing in to the service or to a proxy.
inline constexpr const char* kSignInCancelledText =
    "已取消登录，未能连接价格服务。更改选择或点击链接后，将再次请您登录。";
inline constexpr const char* kServiceFailureCaption = "提示";

// This unit's part of the start-up registration: the price service's calls are written in
// document style. Must follow registerGemvaloService, as options of an unregistered interface
// are dropped.
void registerMainWindowOptions(InvocationRegistry& registry);

// The program's icon in every size it is drawn in.
QIcon programIcon();

class TfrmMain : public QWidget, public Ui::TfrmMain {
    Q_OBJECT

public:
    // Loads the design and runs FormCreate, which starts the start-up load against the price
    // service at serviceUrl; its answers land once the event loop runs. It is not shown yet.
    explicit TfrmMain(const std::string& serviceUrl, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Components of the design without a place on the screen.
    WindowTimer* Timer1 = nullptr;
    WindowTimer* Timer2 = nullptr;
    WindowTimer* Timer3 = nullptr;
    WindowTimer* Timer4 = nullptr;
    PictureList imglstColor;
    PictureList imglstClarity;
    PictureList imgLstCut;
    PictureList imgLstCarat;
    // The price service's calls of the start-up load and the price refresh, in order.
    ServiceLine* HTTPRIO1 = nullptr;

    // Handlers of the design's events.
    void FormCreate(QObject* Sender);
    void trkColorChange(QObject* Sender);
    void trkClarityChange(QObject* Sender);
    void trkCutChange(QObject* Sender);
    void trkCaratChange(QObject* Sender);
    void SpnTotalChange(QObject* Sender);
    void Timer2Timer(QObject* Sender);
    void Timer4Timer(QObject* Sender);
    void Timer1Timer(QObject* Sender);
    void Timer3Timer(QObject* Sender);
    void imgMainMouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift,
                          int X, int Y);
    void imgMainMouseMove(QObject* Sender, Qt::KeyboardModifiers Shift, int X, int Y);
    void imgMin0MouseMove(QObject* Sender, Qt::KeyboardModifiers Shift, int X, int Y);
    void imgClose0MouseMove(QObject* Sender, Qt::KeyboardModifiers Shift, int X, int Y);
    void imgMin1Click(QObject* Sender);
    void imgClose1Click(QObject* Sender);
    void Image1Click(QObject* Sender);
    void Image2Click(QObject* Sender);
    void imgKf1Click(QObject* Sender);
    void imgKf2Click(QObject* Sender);
    void imgLEDClick(QObject* Sender);
    void imgLEDMouseMove(QObject* Sender, Qt::KeyboardModifiers Shift, int X, int Y);
    void imgColorClick(QObject* Sender);
    void imgColorMouseMove(QObject* Sender, Qt::KeyboardModifiers Shift, int X, int Y);
    void imgClarityClick(QObject* Sender);
    void imgClarityMouseMove(QObject* Sender, Qt::KeyboardModifiers Shift, int X, int Y);
    void imgCutClick(QObject* Sender);
    void imgCutMouseMove(QObject* Sender, Qt::KeyboardModifiers Shift, int X, int Y);
    void imgCaratClick(QObject* Sender);
    void imgCaratMouseMove(QObject* Sender, Qt::KeyboardModifiers Shift, int X, int Y);
    void imgNewVersionClick(QObject* Sender);
    // Opens the quote's print preview of the stone whose prices the boxes show.
    void imgQuoteClick(QObject* Sender);

protected:
    void showEvent(QShowEvent* event) override;
    // Ends the window's work at once: no message stays open, no call goes on, nothing is retried.
    void closeEvent(QCloseEvent* event) override;

private:
    friend struct FrmMainAccess; // the tests read the private fields

    // The labels of one scale by position; a grade without a digit has nullptr there.
    struct ScaleLabels {
        std::vector<TextLabel*> letters;
        std::vector<TextLabel*> digits;
    };

    void ApplyWindowRegion(QWidget* window, const QRect& rect);
    // Sends the start-up load's nine calls.
    void LoadServiceSettings();

    void BindEvents();
    ScaleLabels FindScaleLabels(const GradeScale& scale) const;
    // Makes the labels of the grade at position bold and all others regular; returns its code.
    static QString SelectGrade(const GradeScale& scale, const ScaleLabels& labels, int position);
    // The failure message, unless one is open already.
    void ShowServiceFailure(FailureCause cause);
    bool FailureMessageOpen() const { return static_cast<bool>(m_closeFailureMessage); }
    void ServiceAnswered(BatchId batch, int index, const Value& value);
    void ServiceFailed(BatchId batch, const CallFailure& failure);
    void ApplySetting(int step, const Value& value);
    // Does what the start-up load asks after one of its events.
    void ApplyLoadStep(const LoadStep& step);
    void SelectionChanged();
    // Does what the price refresh asks after one of its events.
    void ApplyRefreshStep(const RefreshStep& step);
    void ShowPriceFigures(const PriceFigures& figures);
    void ShowStepLine();
    void ChatAnswered(const QString& address);
    // Does what the update check asks after one of its events.
    void ApplyUpdateAction(const UpdateAction& action);
    void ShowNewVersion(const UpdateNotice& notice);
    void ShowRetired();
    void ShowRetiredMessage(const Retirement& retirement);
    void StopService();
    Selection CurrentSelection() const { return {FColor, FClarity, FCut, FWeight}; }

    // Which of the caption buttons' four pictures are shown.
    struct CaptionButtons {
        bool min0;
        bool min1;
        bool close0;
        bool close1;
    };
    void ShowCaptionButtons(const CaptionButtons& state);
    // A picture with a service link: the hand while the link is not empty, and a click opens it.
    static void ShowLinkCursor(QWidget* control, const QString& link);
    void OpenLink(const QString& link);
    void OpenChat();
    // The user acted again: after a Cancel the load and the prices may be asked again, and a
    // credentials request shows the dialog once more.
    void UserActed();

    QString FColor;
    QString FClarity;
    QString FCut;
    float FWeight = 0;
    QString F4CLink;
    QString FBroadcastText;
    QString FBroadcastLink;
    QString FColorLink;
    QString FClarityLink;
    QString FCutLink;
    QString FWeightLink;
    bool FCutLightPhase = false;
    QRegion FWindowRegion;

    ScaleLabels m_colorLabels;
    ScaleLabels m_clarityLabels;
    ScaleLabels m_cutLabels;

    // The chat page's address is asked here, beside HTTPRIO1.
    ServiceLine* m_chatRio = nullptr;
    CredentialsPromptHost* m_credentials = nullptr; // every line asks through it
    bool m_chatPending = false;                     // the chat page's address is asked
    // The maker's price below a weight step is asked here, so it never holds up the prices.
    ServiceLine* m_stepRio = nullptr;
    WeightStep m_step; // the line under the saving
    // The start-up load's rules and state; its ready() stands for the service-ready field
    // (FServiceReady): no price is asked before.
    StartupLoad m_load;
    // The price refresh's rules and state; the last selection it asked stands for the last-request
    // fields.
    PriceRefresh m_refresh;
    // Which versions the service serves; asked on the chat line once the load has ended well.
    UpdateCheck m_update;
    WindowTimer* m_updateHold = nullptr; // ends the prices' wait for the update check
    QString m_downloadLink;              // the notice's page
    // What the price boxes show and for which stone; the quote link is offered from it.
    std::optional<QuotedStone> m_quoted;
    void ShowQuoteLink();
    MessageCloser m_closeFailureMessage; // set while the failure message is open
    MessageCloser m_closeRetiredMessage; // set while the message of a retired version is open
    WindowDrag* m_drag = nullptr;
    bool m_placed = false; // centred on the screen at the first show
};

} // namespace gemvalo
