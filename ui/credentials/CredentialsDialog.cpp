/*
 * Builds the dialog from the given texts, leaving out the optional lines that are empty, and
 * delivers the answer from done(). OK goes through accept(), Cancel and closing the window through
 * reject(), and both end in done(). Reading the fields, emptying the password and running the
 * callback therefore happen in one place and in a fixed order.
 */
#include "ui/credentials/CredentialsDialog.h"

#include <QByteArray>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QVBoxLayout>

#include <utility>

namespace gemvalo {

namespace {

constexpr int kMinimumWidth = 380;

// Text from the other side passes through these labels too, so none of them reads markup.
QLabel* textLine(const QString& text, const char* name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

CredentialsDialog::CredentialsDialog(const CredentialsTexts& texts, Answered answered,
                                     QWidget* parent)
    : QDialog(parent), m_answered(std::move(answered))
{
    setWindowTitle(QString::fromUtf8(kCredentialsTitle));
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(kMinimumWidth);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(textLine(texts.asker, "asker", this));
    if (!texts.realm.isEmpty())
        layout->addWidget(textLine(texts.realm, "realm", this));
    if (!texts.refused.isEmpty()) {
        QLabel* refused = textLine(texts.refused, "refused", this);
        // Red that stands out from the window's background, light or dark.
        QPalette red = refused->palette();
        // Lightness runs from 0 to 255: a window colour of (30, 30, 30) has 30 and gets the light
        // red, a white one has 255 and gets the dark red.
        const bool darkBackground = red.color(QPalette::Window).lightness() < 128;
        red.setColor(QPalette::WindowText,
                     darkBackground ? QColor(255, 120, 120) : QColor(176, 0, 0));
        refused->setPalette(red);
        layout->addWidget(refused);
    }

    // Has no parent yet; addLayout() below hands it to the dialog's layout, which then owns it.
    auto* fields = new QFormLayout;
    m_userName = new QLineEdit(this);
    m_userName->setObjectName(QStringLiteral("userName"));
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setEchoMode(QLineEdit::Password);
    fields->addRow(QString::fromUtf8(kUserNameLabel), m_userName);
    fields->addRow(QString::fromUtf8(kPasswordLabel), m_password);
    layout->addLayout(fields);

    if (!texts.warning.isEmpty()) {
        auto* warning = new QHBoxLayout;
        auto* icon = new QLabel(this);
        const int size = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
        icon->setPixmap(
            style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(size, size));
        // Keeps the icon beside the first line when the warning wraps over several.
        icon->setAlignment(Qt::AlignTop);
        warning->addWidget(icon);
        // The stretch factor 1 gives the text the width that the icon leaves.
        warning->addWidget(textLine(texts.warning, "warning", this), 1);
        layout->addLayout(warning);
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QString::fromUtf8(kCredentialsOk));
    buttons->button(QDialogButtonBox::Cancel)->setText(QString::fromUtf8(kCredentialsCancel));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    m_userName->setFocus();
}

void CredentialsDialog::done(int result)
{
    // Stays empty for any result other than Accepted.
    std::optional<Credentials> answer;
    if (result == Accepted) {
        try {
            QByteArray password = m_password->text().toUtf8();
            // Runs when the try block is left, also when building the answer throws. By then a
            // finished answer holds its own copy, so the zeros do not reach it.
            const auto wipe = qScopeGuard([&password] { password.fill('\0'); });
            answer = Credentials{m_userName->text().toStdString(), password.toStdString()};
        } catch (...) {
            // Out of memory: the answer is nothing, as for a Cancel.
        }
    }
    // setText, not clear(): clear() keeps the removed text in the field's undo history.
    m_password->setText(QString());
    // The member is emptied before the call, so a second done(), even one made from inside the
    // callback, finds nothing to run and the answer is given once.
    if (Answered answered = std::exchange(m_answered, nullptr))
        answered(std::move(answer));
    // Comes last because it hides the dialog and emits finished(): whoever listens there finds the
    // answer delivered and the password field empty.
    QDialog::done(result);
}

} // namespace gemvalo
