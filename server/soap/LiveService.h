#pragma once

// The service as the requests see it: the current PriceService snapshot, replaced when the
// operator changes the database (the sqlite3 shell, say) while the server runs.

#include "server/soap/PriceService.h"
#include "server/store/Database.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace gemvalo::server {

class LiveService {
public:
    // Opens (and on first start seeds) the database and reads it; throws DatabaseError or
    // std::invalid_argument when it cannot serve from it. Then looks for changes once per
    // check interval on a thread of its own, which startThread starts (std::thread if empty).
    LiveService(const std::string& databasePath, std::string siteUrl,
                std::chrono::milliseconds checkInterval,
                const std::function<std::thread(std::function<void()>)>& startThread = {});
    ~LiveService();
    LiveService(const LiveService&) = delete;
    LiveService& operator=(const LiveService&) = delete;

    // The snapshot to answer one request from; never touches the database, so a request
    // never waits for an operator's write transaction.
    std::shared_ptr<const PriceService> current() const { return m_service.load(); }

    // The same snapshot for a request on the calling thread, without touching the count of
    // its owners that all threads share: each thread keeps the snapshot it last used and
    // takes the current one only after a change. Valid until the thread's next call.
    const PriceService& currentOnThisThread() const;

    // Looks for changes now and returns once that look is over: what was committed before
    // the call is served from then on, or refused.
    void checkNow();

private:
    void watch();
    void reloadIfChanged();
    void publish(std::shared_ptr<const PriceService> service);

    Database m_database; // used by the watching thread only, after construction
    const std::string m_siteUrl;
    const std::chrono::milliseconds m_checkInterval;
    std::int64_t m_dataVersion = 0;
    std::atomic<std::shared_ptr<const PriceService>> m_service;
    // Changes with every publish(), to a number no LiveService has used before.
    std::atomic<std::uint64_t> m_generation{0};

    std::mutex m_mutex; // guards what follows
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::uint64_t m_checksAsked = 0;
    std::uint64_t m_checksDone = 0;
    std::thread m_watcher; // last: starts once everything above is ready
};

} // namespace gemvalo::server
