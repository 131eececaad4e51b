/*
 * Hands out price data as read-only snapshots. When a check is due, the thread calling current()
 * compares the database's version with the last one seen and swaps in a newly loaded service if it
 * differs.
 */
#include "LiveService.h"

#include <iostream>

namespace gemvalo::server {

LiveService::LiveService(const std::string& databasePath, std::string siteUrl,
                         std::chrono::milliseconds checkInterval)
    : m_database(databasePath), m_siteUrl(std::move(siteUrl)), m_checkInterval(checkInterval)
{
    // Read before the load: a change landing between the two then shows up as a new version at the
    // next check.
    m_dataVersion = m_database.dataVersion();
    m_service = std::make_shared<const PriceService>(m_database.load(), m_siteUrl);
}

std::shared_ptr<const PriceService> LiveService::current()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    if (now >= m_nextCheck.load(std::memory_order_relaxed))
        reloadIfChanged();
    return m_service.load();
}

void LiveService::reloadIfChanged()
{
    // One thread looks; the others answer from the snapshot they have meanwhile.
    std::unique_lock lock(m_reloadMutex, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    m_nextCheck = (std::chrono::steady_clock::now() + m_checkInterval).time_since_epoch().count();
    try {
        const std::int64_t version = m_database.dataVersion();
        if (version == m_dataVersion)
            return;
        // Stored before the load, so a version that fails to load is not tried again until the
        // database changes once more.
        m_dataVersion = version;
        m_service = std::make_shared<const PriceService>(m_database.load(), m_siteUrl);
        std::cerr << "gemvalo-server: database change applied\n";
    } catch (const std::exception& error) {
        std::cerr << "gemvalo-server: database change not applied, still serving the previous "
                     "data: "
                  << error.what() << '\n';
    }
}

} // namespace gemvalo::server
