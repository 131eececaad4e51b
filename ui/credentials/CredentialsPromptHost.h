#pragma once

// The window's side of the credentials prompt. The transport asks on a service line's thread; the
// host hands the request to the window's thread, shows the credentials dialog there, and the
// asking thread waits for the answer. The window's thread never waits for a line.
//
// One dialog at a time: a second request waits until the first is answered. A Cancel is the
// user's answer for every request until the user acts again (resume()), so the failure message
// and the dialog never follow one another in a loop. A wait also ends when its call is aborted,
// and closeAll() ends every wait at once for a window that closes.

#include "service/credentials/Credentials.h"
#include "ui/credentials/CredentialsDialog.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace gemvalo {

class CredentialsPromptHost : public QObject {
    Q_OBJECT

public:
    // Lives on the window's thread; the dialogs are window-modal on the window.
    explicit CredentialsPromptHost(QWidget* window);
    // Closes all.
    ~CredentialsPromptHost() override;

    // For any thread but the window's: asks the user and waits. Answers nothing at once on the
    // window's thread, after a Cancel until resume(), and after closeAll(). The prompt may outlive
    // the host; it answers nothing then.
    CredentialsPrompt prompt() const;

    // The user acted again: the next request shows the dialog.
    void resume();
    // Closes the dialog, answers every waiting request with nothing, and shows no dialog again.
    void closeAll();

    // The dialog on screen, or null.
    CredentialsDialog* dialog() const { return m_dialog; }

private:
    struct Shared;
    struct Waiting;

    // On the window's thread.
    void show(const std::shared_ptr<Waiting>& waiting, const CredentialsRequest& request);
    void dismiss(const std::shared_ptr<Waiting>& waiting);

    std::shared_ptr<Shared> m_shared;
    QWidget* m_window = nullptr;
    QPointer<CredentialsDialog> m_dialog;
    std::shared_ptr<Waiting> m_shown; // whose answer the dialog gives
};

} // namespace gemvalo
