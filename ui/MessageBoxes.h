#pragma once

// Every message box of the program goes through here, so a test can watch them instead of a
// person closing them.

#include <QString>

#include <functional>

namespace gemvalo {

enum class MessageIcon { Information, Error };

struct Message {
    QString text;
    QString caption;
    MessageIcon icon = MessageIcon::Information;
};

// Runs once the user has closed a message.
using MessageClosed = std::function<void()>;
// Closes a message that is still open, as the program does when it ends; the message's
// MessageClosed does not run then.
using MessageCloser = std::function<void()>;

// Shows a message with a single OK button and returns at once; what follows its closing goes in
// `closed`. The box has no owner window and holds nothing: the program's timers and windows go on
// working while it is open, and it does not keep the program running once the main window has
// closed.
MessageCloser showMessage(const Message& message, MessageClosed closed = {});

using MessagePresenter = std::function<MessageCloser(const Message&, MessageClosed)>;

// Replaces how messages are shown; an empty presenter restores the message box. Returns the
// presenter that was in force.
MessagePresenter setMessagePresenter(MessagePresenter presenter);

} // namespace gemvalo
