#pragma once

// The window as the tables of the window's rules see it: what it does, one line an action, and the
// two things it keeps for the rules as it does in earnest: the ids of the batches it sent, and its
// one failure message, open until the user closes it.

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace gemvalo::test {

class WindowLog {
public:
    void record(std::string action) { m_done.push_back(std::move(action)); }
    // Sends a batch; its id is new for each batch, with other batches between, as a service line
    // gives them.
    std::uint64_t send(std::string action)
    {
        record(std::move(action));
        m_sent.push_back(10 * (m_sent.size() + 1));
        return m_sent.back();
    }
    // The batches sent, counted from 1; 0 for the last one. 0 before any was sent.
    std::uint64_t batch(int sent) const
    {
        if (m_sent.empty())
            return 0;
        return sent ? m_sent.at(sent - 1) : m_sent.back();
    }

    // The failure message, unless one is open already; `text` names which.
    void failureMessage(std::string text = "message")
    {
        record(m_messageOpen ? "message already open" : std::move(text));
        m_messageOpen = true;
    }
    void messageClosed()
    {
        if (std::exchange(m_messageOpen, false))
            record("message closed");
    }
    bool messageOpen() const { return m_messageOpen; }

    const std::vector<std::string>& done() const { return m_done; }

private:
    std::vector<std::string> m_done;
    std::vector<std::uint64_t> m_sent;
    bool m_messageOpen = false;
};

// A row of such a table: the events fed in order, and what the window did.
template <typename Event> struct EventRow {
    const char* name;
    std::vector<Event> events;
    std::vector<std::string> done;
};

template <typename Event> void PrintTo(const EventRow<Event>& row, std::ostream* out)
{
    *out << row.name;
}

} // namespace gemvalo::test
