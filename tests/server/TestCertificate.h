#pragma once

// Throw-away self-signed certificates for the server's TLS: an EC P-256 key and a certificate for
// 127.0.0.1 with the common name the test chooses, written as PEM files.

#include <filesystem>
#include <string>

namespace gemvalo::server::test {

// Writes a new key and its certificate; throws std::runtime_error when OpenSSL cannot.
void writeSelfSigned(const std::filesystem::path& certificateFile,
                     const std::filesystem::path& keyFile, const std::string& commonName);

} // namespace gemvalo::server::test
