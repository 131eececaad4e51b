// Feeds arbitrary bytes, as a server may put them in its certificate's subject or issuer, to the
// reading of a certificate's name for the terminal: it may not crash, and what it returns holds no
// control character.

#include "service/transport/TlsSession.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string read = gemvalo::readableCertificateName(
        std::string_view(reinterpret_cast<const char*>(data), size));
    for (const char c : read) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            std::abort();
    }
    if (read.size() > size)
        std::abort();
    return 0;
}
