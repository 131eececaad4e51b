#include "ui/credentials/CredentialsPromptHost.h"

#include "ui/credentials/CredentialsDialog.h"
#include "ui/credentials/CredentialsTexts.h"

#include <QThread>
#include <QWidget>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace gemvalo {

namespace {

// How often a waiting request looks at its call's abort flag, which sets no one's condition.
constexpr std::chrono::milliseconds kAbortPoll{50};

} // namespace

// One request whose answer the dialog gives, shown or about to be.
struct CredentialsPromptHost::Waiting {
    std::optional<Credentials> answer;
    bool answered = false;
    // The asking thread stopped waiting (its call was aborted): no answer is a Cancel then.
    bool abandoned = false;
};

// What the asking threads and the window's thread share; the prompts keep it after the host.
struct CredentialsPromptHost::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    const QThread* windowThread = nullptr;
    CredentialsPromptHost* host = nullptr; // null once closed
    bool cancelled = false;
    bool busy = false; // a request has the dialog, shown or on its way

    bool closed() const { return host == nullptr; }
    std::optional<Credentials> ask(const CredentialsRequest& request);
};

std::optional<Credentials> CredentialsPromptHost::Shared::ask(const CredentialsRequest& request)
{
    if (QThread::currentThread() == windowThread)
        return std::nullopt;
    const auto aborted = [&] { return request.aborted && request.aborted->load(); };

    std::unique_lock lock(mutex);
    while (busy && !closed() && !cancelled && !aborted())
        changed.wait_for(lock, kAbortPoll);
    if (closed() || cancelled || aborted())
        return std::nullopt;

    auto waiting = std::make_shared<Waiting>();
    CredentialsRequest shown = request;
    shown.aborted = nullptr; // the flag belongs to the asking thread's call
    // Posted under the lock: closeAll() clears `host` under it before the host goes.
    CredentialsPromptHost* target = host;
    busy = QMetaObject::invokeMethod(
        target, [target, waiting, shown] { target->show(waiting, shown); }, Qt::QueuedConnection);
    if (!busy)
        return std::nullopt;

    while (!waiting->answered && !closed()) {
        if (aborted()) {
            waiting->abandoned = true;
            target = host;
            QMetaObject::invokeMethod(
                target, [target, waiting] { target->dismiss(waiting); }, Qt::QueuedConnection);
            return std::nullopt;
        }
        changed.wait_for(lock, kAbortPoll);
    }
    if (!waiting->answered)
        return std::nullopt;
    return std::move(waiting->answer);
}

CredentialsPromptHost::CredentialsPromptHost(QWidget* window)
    : QObject(window), m_shared(std::make_shared<Shared>()), m_window(window)
{
    m_shared->windowThread = thread();
    m_shared->host = this;
}

CredentialsPromptHost::~CredentialsPromptHost()
{
    closeAll();
}

CredentialsPrompt CredentialsPromptHost::prompt() const
{
    return [shared = m_shared](const CredentialsRequest& request) { return shared->ask(request); };
}

void CredentialsPromptHost::resume()
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->cancelled = false;
}

void CredentialsPromptHost::closeAll()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->host = nullptr;
    }
    if (m_dialog)
        m_dialog->reject();
    m_shared->changed.notify_all();
}

void CredentialsPromptHost::show(const std::shared_ptr<Waiting>& waiting,
                                 const CredentialsRequest& request)
{
    // Runs from the event queue: whatever fails here answers nothing and goes no further.
    try {
        {
            std::lock_guard lock(m_shared->mutex);
            if (m_shared->closed())
                return;
            if (waiting->abandoned) {
                m_shared->busy = false;
                m_shared->changed.notify_all();
                return;
            }
        }
        const CredentialsTexts texts = credentialsTexts(request);
        auto* dialog = new CredentialsDialog(
            texts,
            [this, shared = m_shared, waiting](std::optional<Credentials> answer) {
                {
                    std::lock_guard lock(shared->mutex);
                    if (!answer && !waiting->abandoned && !shared->closed())
                        shared->cancelled = true;
                    waiting->answer = std::move(answer);
                    waiting->answered = true;
                    shared->busy = false;
                }
                shared->changed.notify_all();
                m_dialog = nullptr;
                m_shown.reset();
            },
            m_window);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // The window's face, with the Chinese faces behind it: a system's own dialog face may
        // have no Chinese glyphs of its own (Wine's has none).
        if (m_window)
            dialog->setFont(m_window->font());
        m_dialog = dialog;
        m_shown = waiting;
        dialog->open();
    } catch (...) {
        {
            std::lock_guard lock(m_shared->mutex);
            waiting->answered = true;
            m_shared->busy = false;
        }
        m_shared->changed.notify_all();
    }
}

void CredentialsPromptHost::dismiss(const std::shared_ptr<Waiting>& waiting)
{
    if (m_dialog && m_shown == waiting)
        m_dialog->reject();
}

} // namespace gemvalo
