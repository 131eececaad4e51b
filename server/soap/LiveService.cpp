/*
 * Keeps an immutable price snapshot in step with a database. The constructor loads the first one,
 * then a watcher thread wakes at each interval or on request, compares the database's version and
 * publishes a new snapshot when it differs. Requests read the snapshot through atomics, while the
 * mutex covers the stop flag and the check counters. The database itself is used without the lock,
 * since after construction only the watcher touches it.
 */
#include "server/soap/LiveService.h"

#include <algorithm>
#include <iostream>

namespace gemvalo::server {
namespace {

// Shared by all LiveService objects, so that a thread's kept snapshot can never pass for
// another service's.
std::atomic<std::uint64_t> nextGeneration{1};

} // namespace

LiveService::LiveService(const std::string& databasePath, std::string siteUrl,
                         std::chrono::milliseconds checkInterval,
                         const std::function<std::thread(std::function<void()>)>& startThread)
    : m_database(databasePath), m_siteUrl(std::move(siteUrl)),
      m_checkInterval(std::max(checkInterval, std::chrono::milliseconds(1)))
{
    // Read before the data: a commit between the two steps shows up as a new version at the next
    // check, whereas the other order would miss it.
    m_dataVersion = m_database.dataVersion();
    publish(std::make_shared<const PriceService>(m_database.load(), m_siteUrl));
    if (startThread)
        m_watcher = startThread([this] { watch(); });
    else
        m_watcher = std::thread([this] { watch(); });
}

LiveService::~LiveService()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_watcher.join();
}

void LiveService::publish(std::shared_ptr<const PriceService> service)
{
    m_service.store(std::move(service));
    // Stored after the snapshot, with release order: a thread that sees the new generation also
    // finds the new snapshot or a later one.
    m_generation.store(nextGeneration.fetch_add(1, std::memory_order_relaxed),
                       std::memory_order_release);
}

const PriceService& LiveService::currentOnThisThread() const
{
    struct Kept {
        std::uint64_t generation = 0;
        std::shared_ptr<const PriceService> service;
    };
    thread_local Kept kept;
    const std::uint64_t generation = m_generation.load(std::memory_order_acquire);
    if (kept.generation != generation) {
        // Loaded after the generation: at least as new as the snapshot it names.
        kept.service = m_service.load();
        kept.generation = generation;
    }
    return *kept.service;
}

void LiveService::checkNow()
{
    std::unique_lock lock(m_mutex);
    const std::uint64_t ticket = ++m_checksAsked;
    m_wake.notify_all();
    m_wake.wait(lock, [&] { return m_checksDone >= ticket || m_stopping; });
}

void LiveService::watch()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        m_wake.wait_for(lock, m_checkInterval,
                        [&] { return m_stopping || m_checksAsked > m_checksDone; });
        if (m_stopping)
            break;
        // Every check asked for until now is answered by this one, which starts later.
        const std::uint64_t asked = m_checksAsked;
        lock.unlock();
        reloadIfChanged();
        lock.lock();
        // Set to the count taken before the check, not the present one: a caller that asked while
        // the lock was free has a higher ticket and gets another check.
        m_checksDone = asked;
        m_wake.notify_all();
    }
}

void LiveService::reloadIfChanged()
{
    try {
        const std::int64_t version = m_database.dataVersion();
        if (version == m_dataVersion)
            return;
        // Noted before the load, so data that is refused is reported once and tried again only
        // when the version next changes.
        m_dataVersion = version;
        publish(std::make_shared<const PriceService>(m_database.load(), m_siteUrl));
        std::cerr << "gemvalo-server: database change applied\n";
    } catch (const std::exception& error) {
        std::cerr << "gemvalo-server: database change not applied, still serving the previous "
                     "data: "
                  << error.what() << '\n';
    }
}

} // namespace gemvalo::server
