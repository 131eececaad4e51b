// The window as gemvalo starts it, calling the price service at the address given instead of
// the one built in: for the end-to-end tests of a service that is reached over https.
//
// usage: addressed-window URL

#include "service/soap/GemvaloService.h"
#include "service/soap/InvocationRegistry.h"
#include "settings/BuildSettings.h"
#include "ui/window/Application.h"
#include "ui/window/untMain.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: addressed-window URL\n");
        return 2;
    }
    gemvalo::registerGemvaloService(gemvalo::invocationRegistry(),
                                    gemvalo::settings::kServiceNamespace);
    gemvalo::registerMainWindowOptions(gemvalo::invocationRegistry());
    int applicationArgc = 1;
    char* applicationArgv[] = {argv[0], nullptr};
    gemvalo::TApplication application(applicationArgc, applicationArgv);
    gemvalo::TfrmMain frmMain(argv[1]);
    frmMain.show();
    return application.exec();
}
