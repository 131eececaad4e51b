#pragma once

#include <QString>

namespace gemvalo {

// True when the address's scheme (the text before its first colon) is http or https, letters in
// any case. Nothing is trimmed: " http://..." has the scheme " http" and is no web address.
bool isWebAddress(const QString& address);

} // namespace gemvalo
