#pragma once

// A main window against the scripted service, with the message boxes caught, and a look at the
// window's private fields. The service's answers land through the event loop, so the tests wait
// for them, with a bound, instead of finding them in place when a handler returns.

#include "service/soap/GemvaloService.h"
#include "service/soap/InvocationRegistry.h"
#include "settings/BuildSettings.h"
#include "tests/ui/ScriptedService.h"
#include "ui/rules/PriceRefresh.h"
#include "ui/window/MessageBoxes.h"
#include "ui/window/untMain.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace gemvalo {

struct FrmMainAccess {
    const TfrmMain& f;

    QString color() const { return f.FColor; }
    QString clarity() const { return f.FClarity; }
    QString cut() const { return f.FCut; }
    float weight() const { return f.FWeight; }
    Selection queried() const { return f.m_refresh.asked(); }
    bool serviceReady() const { return f.m_load.ready(); }
    bool settingsPending() const { return f.m_load.pending(); }
    bool pricesPending() const { return f.m_refresh.pending(); }
    bool chatPending() const { return f.m_chatPending; }
    bool updatePending() const { return f.m_update.pending(); }
    bool stepPending() const { return f.m_step.pending(); }
    const ServiceLine& chatLine() const { return *f.m_chatRio; }
    bool cutLightPhase() const { return f.FCutLightPhase; }
    QRegion windowRegion() const { return f.FWindowRegion; }
    std::vector<QString> texts() const
    {
        return {f.FBroadcastText, f.FBroadcastLink, f.F4CLink,    f.FColorLink,
                f.FClarityLink,   f.FCutLink,       f.FWeightLink};
    }
};

namespace test {

// The message boxes shown while the window works; each stays "open" until the test closes it as
// the user would, or the program closes it.
class CaughtMessages {
public:
    CaughtMessages()
    {
        m_previous = setMessagePresenter([this](const Message& message, MessageClosed closed) {
            const std::size_t index = m_shown.size();
            m_shown.push_back({message, std::move(closed), true});
            return [this, index] { m_shown[index].open = false; };
        });
    }
    ~CaughtMessages() { setMessagePresenter(std::move(m_previous)); }

    std::vector<Message> all() const
    {
        std::vector<Message> messages;
        for (const Shown& shown : m_shown)
            messages.push_back(shown.message);
        return messages;
    }
    int count() const { return static_cast<int>(m_shown.size()); }
    int openCount() const
    {
        return static_cast<int>(
            std::count_if(m_shown.begin(), m_shown.end(), [](const Shown& s) { return s.open; }));
    }
    // The user presses OK on every open message.
    void closeAll()
    {
        for (std::size_t i = 0; i < m_shown.size(); ++i) {
            if (!m_shown[i].open)
                continue;
            m_shown[i].open = false;
            if (m_shown[i].closed)
                m_shown[i].closed();
        }
    }

private:
    struct Shown {
        Message message;
        MessageClosed closed;
        bool open;
    };
    MessagePresenter m_previous;
    std::vector<Shown> m_shown;
};

inline void registerServiceOnce()
{
    static const bool registered = [] {
        registerGemvaloService(invocationRegistry(), settings::kServiceNamespace);
        registerMainWindowOptions(invocationRegistry());
        return true;
    }();
    (void)registered;
}

class WindowTest : public testing::Test {
protected:
    WindowTest() { registerServiceOnce(); }

    // The window once its start-up load has ended, well or not.
    TfrmMain& open(const std::string& url = {})
    {
        window = std::make_unique<TfrmMain>(url.empty() ? service.url() : url);
        settle();
        return *window;
    }
    FrmMainAccess fields() const { return {*window}; }

    // Runs the event loop until the condition holds; false when it did not within the bound.
    static bool waitFor(const std::function<bool()>& condition)
    {
        return QTest::qWaitFor(condition, 10'000);
    }
    // Runs the event loop until no call of the window is under way.
    void settle()
    {
        EXPECT_TRUE(waitFor([this] {
            return !fields().settingsPending() && !fields().pricesPending() &&
                   !fields().chatPending() && !fields().updatePending() && !fields().stepPending();
        })) << "a call of the window did not end";
    }
    // One tick of the price timer, and its answers.
    void tick()
    {
        window->Timer4Timer(window->Timer4);
        settle();
    }
    // Runs the event loop until the service has had this many calls.
    void waitForCalls(std::size_t count)
    {
        EXPECT_TRUE(waitFor([&] { return service.calls().size() >= count; }))
            << "the service had " << service.calls().size() << " calls, not " << count;
    }

    ScriptedService service{settings::kServiceNamespace};
    CaughtMessages messages;
    std::unique_ptr<TfrmMain> window;
};

// The update check's calls, asked once the load has ended well.
inline const std::vector<std::string>& updateOperations()
{
    static const std::vector<std::string> operations{"getLastAllowUserVersion", "getDownUrl",
                                                     "getVersion"};
    return operations;
}

inline const std::vector<std::string>& startupOperations()
{
    static const std::vector<std::string> operations{
        "getMaxWeight",   "getGBWZ",    "getGBLink",     "get4CUrl",  "getColorLink",
        "getClarityLink", "getCutLink", "getWeightLink", "getBTGBWZ",
    };
    return operations;
}

// The calls up to a load that ended well, then the update check's.
inline std::vector<std::string> thenUpdateCheck(std::vector<std::string> calls)
{
    calls.insert(calls.end(), updateOperations().begin(), updateOperations().end());
    return calls;
}

} // namespace test
} // namespace gemvalo
