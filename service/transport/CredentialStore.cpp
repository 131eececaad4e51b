/*
 * Looks up, replaces and drops credentials in one map, under a mutex held only for each such step
 * and not while the user is asked.
 */
#include "service/transport/CredentialStore.h"

namespace gemvalo {

std::string CredentialStore::keyOf(const CredentialsRequest& request)
{
    // HttpTransport compares a proxy's key with the start that an empty realm gives, so the realm
    // must stay last, behind its space.
    if (request.asker == CredentialsAsker::Proxy)
        return "proxy " + request.host + ":" + std::to_string(request.port) + " " + request.realm;
    return "service " + request.host + " " + request.realm;
}

std::optional<CredentialStore::Kept> CredentialStore::find(const std::string& key) const
{
    const std::lock_guard lock(m_mutex);
    const auto it = m_credentials.find(key);
    if (it == m_credentials.end())
        return std::nullopt;
    return it->second;
}

std::uint64_t CredentialStore::remember(const std::string& key, const Credentials& credentials)
{
    const std::lock_guard lock(m_mutex);
    Kept& kept = m_credentials[key];
    // Emptied first, so that a buffer the copy outgrows goes back wiped.
    wipe(kept.credentials.userName);
    wipe(kept.credentials.password);
    kept.credentials = credentials;
    // One counter serves all keys, so forget() frees no number for reuse: if two lines were
    // refused with 3 and one has stored 4 since, the other's forget of 3 leaves 4 alone.
    kept.generation = ++m_lastGeneration;
    return kept.generation;
}

void CredentialStore::forget(const std::string& key, std::uint64_t generation)
{
    const std::lock_guard lock(m_mutex);
    const auto it = m_credentials.find(key);
    if (it == m_credentials.end() || it->second.generation != generation)
        return;
    m_credentials.erase(it);
}

CredentialStore& sharedCredentialStore()
{
    static CredentialStore store;
    return store;
}

} // namespace gemvalo
