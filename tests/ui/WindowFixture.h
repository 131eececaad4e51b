/*
 * Lets a test build a TfrmMain against a scripted price service, read its private state and
 * collect its messages instead of showing them. The fixture's members start the service and catch
 * messages before open() creates the window, which talks to service.url() unless another address
 * is given. fields() dereferences the window, so it needs an open() first. Members end in reverse
 * order: the window goes while the message catcher and the service still stand.
 */
#pragma once

// A main window against the scripted service, with the message boxes caught, and a look at the
// window's private fields.

#include "BuildSettings.h"
#include "GemvaloService.h"
#include "InvocationRegistry.h"
#include "MessageBoxes.h"
#include "PriceRefresh.h"
#include "ScriptedService.h"
#include "untMain.h"

#include <gtest/gtest.h>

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
    Selection queried() const
    {
        return {f.FQueriedColor, f.FQueriedClarity, f.FQueriedCut, f.FQueriedWeight};
    }
    bool serviceReady() const { return f.FServiceReady; }
    bool cutLightPhase() const { return f.FCutLightPhase; }
    QRegion windowRegion() const { return f.FWindowRegion; }
    std::vector<QString> texts() const
    {
        return {f.FBroadcastText, f.FBroadcastLink, f.F4CLink,    f.FColorLink,
                f.FClarityLink,   f.FCutLink,       f.FWeightLink};
    }
};

namespace test {

// The message boxes shown while the window works; a test may act while one is "open".
class CaughtMessages {
public:
    CaughtMessages()
    {
        // The presenter captures this, so the object must stay in place until the destructor puts
        // the previous presenter back.
        m_previous = setMessagePresenter([this](const Message& message) {
            m_messages.push_back(message);
            if (m_whileOpen) {
                // Emptied before it runs, so a message raised by the action itself does not run it
                // again, and the action may set one for the message after.
                auto action = std::exchange(m_whileOpen, nullptr);
                action();
            }
        });
    }
    ~CaughtMessages() { setMessagePresenter(std::move(m_previous)); }

    const std::vector<Message>& all() const { return m_messages; }
    int count() const { return static_cast<int>(m_messages.size()); }
    void clear() { m_messages.clear(); }
    // Runs once inside the next message, as a user would act while the box is open.
    void whileNextIsOpen(std::function<void()> action) { m_whileOpen = std::move(action); }

private:
    MessagePresenter m_previous;
    std::vector<Message> m_messages;
    std::function<void()> m_whileOpen;
};

inline void registerServiceOnce()
{
    // A static local is initialised once per process, so later fixtures skip the registration.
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

    TfrmMain& open(const std::string& url = {})
    {
        // On a second open() the new window is built before the old one is destroyed.
        window = std::make_unique<TfrmMain>(url.empty() ? service.url() : url);
        return *window;
    }
    FrmMainAccess fields() const { return {*window}; }

    ScriptedService service{settings::kServiceNamespace};
    CaughtMessages messages;
    std::unique_ptr<TfrmMain> window;
};

inline const std::vector<std::string>& startupOperations()
{
    static const std::vector<std::string> operations{
        "getMaxWeight",   "getGBWZ",    "getGBLink",     "get4CUrl",  "getColorLink",
        "getClarityLink", "getCutLink", "getWeightLink", "getBTGBWZ",
    };
    return operations;
}

} // namespace test
} // namespace gemvalo
