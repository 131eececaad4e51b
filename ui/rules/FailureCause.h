#pragma once

namespace gemvalo {

// Why a batch of the window's calls failed, as far as the window's rules and messages care.
enum class FailureCause {
    Service,         // the service or the network on the way
    SignInCancelled, // the user cancelled the credentials dialog, or a Cancel still stood
};

} // namespace gemvalo
