#pragma once

// The dialog in which the user gives a user name and password to the price service or to a proxy
// on the way. It shows the lines of CredentialsTexts as plain text and hands its answer on once,
// as it closes. Then its password field is empty, with no undo step that brings the text back,
// and the one copy the dialog made on the way is overwritten; the answer's copy is the
// receiver's, and the memory in which Qt's field kept the text is freed without being
// overwritten.

#include "service/credentials/Credentials.h"
#include "ui/credentials/CredentialsTexts.h"

#include <QDialog>

#include <functional>
#include <optional>

class QLineEdit;

namespace gemvalo {

class CredentialsDialog : public QDialog {
    Q_OBJECT

public:
    // Runs once, as the dialog closes: with what was typed after OK, with nothing after Cancel or
    // any other close. Must not throw.
    using Answered = std::function<void(std::optional<Credentials>)>;

    // Window-modal on the parent's window; shown by the caller.
    CredentialsDialog(const CredentialsTexts& texts, Answered answered, QWidget* parent = nullptr);

    void done(int result) override;

private:
    QLineEdit* m_userName = nullptr;
    QLineEdit* m_password = nullptr;
    Answered m_answered;
};

} // namespace gemvalo
