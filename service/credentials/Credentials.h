#pragma once

// Who asked for credentials and what the user gave: the types the transport shares with the
// prompt that asks the user and the store that keeps them for a run. Nothing here reaches the
// network, so the prompt can name credentials without the transport.

#include <atomic>
#include <functional>
#include <optional>
#include <string>

namespace gemvalo {

// Wipes its own texts when it goes, moved-from leftovers included (see wipe()). Copies made of
// them elsewhere (libcurl's copies of its options, the dialog's texts) are not wiped by this.
struct Credentials {
    std::string userName;
    std::string password;

    ~Credentials();
};

// Overwrites every byte of the text's buffer and empties it. Bytes the string left behind in a
// buffer it no longer owns (after growing) are out of its reach.
void wipe(std::string& text);

enum class CredentialsAsker { Server, Proxy };

// What the server or a proxy on the way asked credentials for, as a prompt shows it. Nothing
// here is a secret; the texts from the other side (realm) are as it sent them.
struct CredentialsRequest {
    std::string url; // the service address of the call
    CredentialsAsker asker = CredentialsAsker::Server;
    std::string host;  // the service's host, or the proxy's
    int port = 0;      // the proxy's port; 0 for the service
    std::string realm; // may be empty
    // The password would travel unencrypted: it goes with Basic (the only typed scheme
    // offered) over plain http.
    bool unencrypted = false;
    // Credentials given before for this asker and realm were just refused and dropped.
    bool refused = false;
    // Set once the call is aborted (the window closes): a prompt that waits returns nothing.
    const std::atomic<bool>* aborted = nullptr;
};

// Returns the credentials the user gave, or nothing when the user cancelled. Called on the
// calling thread of the transport.
using CredentialsPrompt = std::function<std::optional<Credentials>(const CredentialsRequest&)>;

} // namespace gemvalo
