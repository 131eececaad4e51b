#pragma once

// The credentials dialog driven as the user would: found among the windows, its fields filled and
// its buttons clicked.

#include "ui/credentials/CredentialsDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <vector>

namespace gemvalo::test {

inline std::vector<CredentialsDialog*> shownCredentialsDialogs()
{
    std::vector<CredentialsDialog*> shown;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<CredentialsDialog*>(window); dialog && dialog->isVisible())
            shown.push_back(dialog);
    return shown;
}

// The one dialog on screen once it is there; null when none came.
inline CredentialsDialog* waitForCredentialsDialog()
{
    if (!QTest::qWaitFor([] { return !shownCredentialsDialogs().empty(); }, 10'000))
        return nullptr;
    const std::vector<CredentialsDialog*> shown = shownCredentialsDialogs();
    return shown.size() == 1 ? shown.front() : nullptr;
}

inline QLineEdit* field(CredentialsDialog& dialog, const char* name)
{
    return dialog.findChild<QLineEdit*>(QLatin1String(name));
}

inline void clickButton(CredentialsDialog& dialog, QDialogButtonBox::StandardButton which)
{
    QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(which), Qt::LeftButton);
}

inline void typeCredentials(CredentialsDialog& dialog, const QString& userName,
                            const QString& password)
{
    // As typed, undo history included; QTest's key clicks know only ASCII.
    field(dialog, "userName")->insert(userName);
    field(dialog, "password")->insert(password);
    clickButton(dialog, QDialogButtonBox::Ok);
}

inline void cancel(CredentialsDialog& dialog)
{
    clickButton(dialog, QDialogButtonBox::Cancel);
}

} // namespace gemvalo::test
