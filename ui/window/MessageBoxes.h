#pragma once

// Every message box of the program goes through here, so a test can watch them instead of a
// person closing them.

#include <QFont>
#include <QString>

#include <functional>
#include <optional>

namespace gemvalo {

inline constexpr const char* kMessageOkText = "确定";
inline constexpr const char* kMessageCloseText = "关闭";

enum class MessageIcon { Information, Error };

// A button beside the message's close button that does something, after which the message
// closes as well.
struct MessageAction {
    QString text;
    std::function<void()> run;
};

struct Message {
    QString text;
    QString caption;
    MessageIcon icon = MessageIcon::Information;
    // Without an action the message has one button, OK; with one, the action and Close.
    std::optional<MessageAction> action = std::nullopt;
    // The face of the window the message speaks for, whose Chinese faces stand behind it: a
    // system's own message face may have no Chinese glyphs (Wine's has none).
    std::optional<QFont> font = std::nullopt;
};

// Runs once the user has closed a message.
using MessageClosed = std::function<void()>;
// Closes a message that is still open, as the program does when it ends; the message's
// MessageClosed does not run then.
using MessageCloser = std::function<void()>;

// Shows a message and returns at once; what follows its closing goes in
// `closed`. The box has no owner window and holds nothing: the program's timers and windows go on
// working while it is open, and it does not keep the program running once the main window has
// closed.
MessageCloser showMessage(const Message& message, MessageClosed closed = {});

using MessagePresenter = std::function<MessageCloser(const Message&, MessageClosed)>;

// Replaces how messages are shown; an empty presenter restores the message box. Returns the
// presenter that was in force.
MessagePresenter setMessagePresenter(MessagePresenter presenter);

} // namespace gemvalo
