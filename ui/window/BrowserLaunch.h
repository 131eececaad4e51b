#pragma once

#include <QString>

namespace gemvalo {

// True when the address's scheme (the text before its first colon) is http or https, letters in
// any case. Nothing is trimmed: " http://..." has the scheme " http" and is no web address.
bool isWebAddress(const QString& address);

// Hands a web address to the desktop, which opens it in the user's default browser. Any other
// text opens nothing. Whether the desktop manages is not reported.
void launchBrowser(const QString& address);

} // namespace gemvalo
