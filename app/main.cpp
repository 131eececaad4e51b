#include "Application.h"
#include "BuildSettings.h"
#include "GemvaloService.h"
#include "InvocationRegistry.h"
#include "untMain.h"

int main(int, char** argv)
{
    // The window's start-up load calls the service, so the registration comes first.
    gemvalo::registerGemvaloService(gemvalo::invocationRegistry(),
                                    gemvalo::settings::kServiceNamespace);
    gemvalo::registerMainWindowOptions(gemvalo::invocationRegistry());

    // The program takes nothing from its command line, Qt's own options included.
    int applicationArgc = 1;
    char* applicationArgv[] = {argv[0], nullptr};
    gemvalo::TApplication application(applicationArgc, applicationArgv);
    application.setWindowIcon(gemvalo::programIcon());
    // Ties the window to the installed desktop entry (menus, task bar icon).
    application.setDesktopFileName(QStringLiteral("gemvalo"));
    gemvalo::TfrmMain frmMain(gemvalo::settings::kServiceUrl);
    frmMain.show();
    return application.exec();
}
