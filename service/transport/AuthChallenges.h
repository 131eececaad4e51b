#pragma once

// What a service or a proxy offers when it demands credentials, read from its
// WWW-Authenticate or Proxy-Authenticate headers: the schemes (Basic, Digest, NTLM,
// Negotiate, ...) and the realm it names.

#include <string>
#include <string_view>
#include <vector>

namespace gemvalo {

struct AuthChallenges {
    std::vector<std::string> schemes; // in lower case, in the order offered
    std::string realm;                // the first realm named, as sent

    bool offers(std::string_view scheme) const;
};

// Each header value may hold several challenges, separated by commas.
AuthChallenges readChallenges(const std::vector<std::string>& headerValues);

} // namespace gemvalo
