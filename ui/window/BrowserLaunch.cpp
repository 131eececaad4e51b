/*
 * Passes an address to QDesktopServices only if isWebAddress accepts it, and otherwise returns
 * silently.
 */
#include "ui/window/BrowserLaunch.h"

#include "ui/rules/WebAddress.h"

#include <QDesktopServices>
#include <QUrl>

namespace gemvalo {

void launchBrowser(const QString& address)
{
    if (!isWebAddress(address))
        return;
    QDesktopServices::openUrl(QUrl(address));
}

} // namespace gemvalo
