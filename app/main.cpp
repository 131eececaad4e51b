#include "Application.h"
#include "BuildSettings.h"
#include "GemvaloService.h"
#include "InvocationRegistry.h"
#include "untMain.h"

int main(int argc, char** argv)
{
    // The window's start-up load calls the service, so the registration comes first.
    gemvalo::registerGemvaloService(gemvalo::invocationRegistry(),
                                    gemvalo::settings::kServiceNamespace);
    gemvalo::registerMainWindowOptions(gemvalo::invocationRegistry());

    gemvalo::TApplication application(argc, argv);
    gemvalo::TfrmMain frmMain(gemvalo::settings::kServiceUrl);
    frmMain.show();
    return application.exec();
}
