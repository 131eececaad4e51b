#pragma once

// The credentials the user gave during this run, shared by every line of the program and kept
// in memory only: never on disk, in a log or in a message. Keyed by who asked (a proxy's host
// and port, or the service's host) and the realm, so that credentials never go to another
// proxy after the network changed. Each copy the store holds or hands out is a Credentials,
// which wipes its own bytes when it is replaced, dropped or goes with the program's end.

#include "service/credentials/Credentials.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace gemvalo {

class CredentialStore {
public:
    CredentialStore() = default;
    ~CredentialStore() = default;
    CredentialStore(const CredentialStore&) = delete;
    CredentialStore& operator=(const CredentialStore&) = delete;

    // "proxy proxy.corp.example:3128 realm" or "service gemvalo.example realm".
    static std::string keyOf(const CredentialsRequest& request);

    // Each remember() gives the key's credentials a new generation, so that a line whose
    // credentials were refused forgets those, never newer ones another line got meanwhile.
    struct Kept {
        Credentials credentials;
        std::uint64_t generation = 0;
    };
    std::optional<Kept> find(const std::string& key) const;
    std::uint64_t remember(const std::string& key, const Credentials& credentials);
    void forget(const std::string& key, std::uint64_t generation);

    // Held while a line asks the user, so that one prompt is shown at a time and a line that
    // meets the same demand meanwhile takes the answer from the store.
    std::timed_mutex& promptTurn() { return m_promptTurn; }

private:
    mutable std::mutex m_mutex;
    std::map<std::string, Kept> m_credentials;
    std::uint64_t m_lastGeneration = 0;
    std::timed_mutex m_promptTurn;
};

// The program's one store.
CredentialStore& sharedCredentialStore();

} // namespace gemvalo
