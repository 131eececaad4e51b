#pragma once

// A lookup that hangs until the test lets it go, as one that waits for a resolver or a network
// that never answers. A hang is bounded (10 s), so that a test whose code waits for the lookup
// fails instead of hanging.

#include <condition_variable>
#include <mutex>

namespace gemvalo::test {

class HangingLookup {
public:
    // From the lookup's thread: hangs while the gate is closed, as it is at first.
    void hang();
    // Waits until a lookup hangs; false when none did within 5 s.
    bool waitUntilHanging();
    // Opens the gate for every lookup, hanging or to come, and waits until the hanging ones have
    // returned.
    void open();
    // Lookups from now on hang again.
    void close();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_hanging = 0;
    bool m_open = false;
};

} // namespace gemvalo::test
