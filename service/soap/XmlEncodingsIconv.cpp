#include "service/soap/XmlEncodings.h"

namespace gemvalo {

// libxml2 reads every encoding the system's iconv knows, GB2312 among them.
void registerXmlEncodings()
{}

} // namespace gemvalo
