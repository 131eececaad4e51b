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

// Shows a message with a single OK button and returns once it is closed. The box has no owner
// window and blocks nothing: the program's timers and windows go on working while it is open,
// so a caller must expect its own handlers to run again before this returns.
void showMessage(const Message& message);

using MessagePresenter = std::function<void(const Message&)>;

// Replaces how messages are shown; an empty presenter restores the message box. Returns the
// presenter that was in force.
MessagePresenter setMessagePresenter(MessagePresenter presenter);

} // namespace gemvalo
