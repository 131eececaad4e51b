#include "service/transport/SystemProxy.h"

namespace gemvalo {

// The desktop's own proxy settings are not read here: the environment variables are the
// convention, and libcurl reads them itself.
ProxyLookup systemProxyLookup()
{
    return {};
}

} // namespace gemvalo
