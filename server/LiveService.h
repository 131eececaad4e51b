#pragma once

// The service as the requests see it: the current PriceService snapshot, replaced when the
// operator changes the database (the sqlite3 shell, say) while the server runs.

#include "Database.h"
#include "PriceService.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace gemvalo::server {

class LiveService {
public:
    // Opens (and on first start seeds) the database and reads it; throws DatabaseError or
    // std::invalid_argument when it cannot serve from it.
    LiveService(const std::string& databasePath, std::string siteUrl,
                std::chrono::milliseconds checkInterval);

    // The snapshot to answer one request from. Looks for changes at most once per check
    // interval, on the calling thread; a change that does not load is reported on stderr
    // and the previous snapshot stays in force.
    std::shared_ptr<const PriceService> current();

private:
    void reloadIfChanged();

    Database m_database;
    const std::string m_siteUrl;
    const std::chrono::steady_clock::duration m_checkInterval;
    std::mutex m_reloadMutex; // guards m_database and m_dataVersion
    std::int64_t m_dataVersion = 0;
    std::atomic<std::chrono::steady_clock::rep> m_nextCheck{0};
    std::atomic<std::shared_ptr<const PriceService>> m_service;
};

} // namespace gemvalo::server
