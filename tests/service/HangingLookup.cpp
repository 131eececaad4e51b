/*
 * One mutex, one condition variable, a flag and a count of the threads inside make a gate at which
 * a lookup's thread and the test's thread wait for each other.
 */
#include "tests/service/HangingLookup.h"

#include <chrono>

namespace gemvalo::test {

using namespace std::chrono_literals;

void HangingLookup::hang()
{
    std::unique_lock lock(m_mutex);
    ++m_hanging;
    m_changed.notify_all();
    m_changed.wait_for(lock, 10s, [this] { return m_open; });
    --m_hanging;
    // Wakes open(), which waits for the count to reach zero.
    m_changed.notify_all();
}

bool HangingLookup::waitUntilHanging()
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, 5s, [this] { return m_hanging > 0; });
}

void HangingLookup::open()
{
    std::unique_lock lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
    m_changed.wait_for(lock, 10s, [this] { return m_hanging == 0; });
}

void HangingLookup::close()
{
    const std::lock_guard lock(m_mutex);
    m_open = false;
}

} // namespace gemvalo::test
