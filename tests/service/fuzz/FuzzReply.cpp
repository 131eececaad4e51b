// Feeds arbitrary bytes to the reply reader as the answer of every result type. A reply may
// fail only with one of the service's failure kinds; anything else, or a crash, is a fault.

#include "service/contract/ServiceErrors.h"
#include "service/soap/SoapMessage.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using gemvalo::XsType;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    for (XsType type : {XsType::String, XsType::Float, XsType::Int, XsType::StringArray}) {
        try {
            gemvalo::readReply(body, type);
        } catch (const gemvalo::ServiceError&) {
        }
    }
    return 0;
}
