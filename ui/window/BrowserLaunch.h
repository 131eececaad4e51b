#pragma once

#include <QString>

namespace gemvalo {

// Hands a web address to the desktop, which opens it in the user's default browser. Any other
// text opens nothing. Whether the desktop manages is not reported.
void launchBrowser(const QString& address);

} // namespace gemvalo
