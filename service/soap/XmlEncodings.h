#pragma once

namespace gemvalo {

// Makes the reader able to read a reply in GB2312, the encoding of the service's Chinese texts
// on its home systems, besides UTF-8 and UTF-16. Called once, after the parser is set up.
void registerXmlEncodings();

} // namespace gemvalo
