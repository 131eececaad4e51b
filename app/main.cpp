#include "app/InformationOutput.h"
#include "service/soap/GemvaloService.h"
#include "service/soap/InvocationRegistry.h"
#include "settings/BuildSettings.h"
#include "settings/Version.h"
#include "ui/window/Application.h"
#include "ui/window/untMain.h"

#include <string>
#include <string_view>

namespace {

std::string helpText()
{
    return std::string(
               "Usage: gemvalo [OPTION]\n"
               "Opens the Gemvalo diamond price calculator. Choose the four C grades of a loose\n"
               "diamond in the window (colour, clarity, cut and carat weight), and within two\n"
               "seconds it shows the market price and the seller's suggested price in yuan,\n"
               "asked from the price service, with the saving between them. The window's texts\n"
               "are in Simplified Chinese.\n"
               "\n"
               "At start the window asks the service for the maximum weight, the broadcast text\n"
               "and its links; it keeps no settings of its own. The service's address is built\n"
               "in:\n"
               "  ") +
           gemvalo::settings::kServiceUrl +
           "\n"
           "Any other argument is ignored.\n"
           "\n"
           "Options:\n"
           "  -h, --help     print this help and exit\n"
           "      --version  print the version and exit\n";
}

// The answer to --help or --version, whichever comes first; empty without either.
std::string informationAsked(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h")
            return helpText();
        if (argument == "--version")
            return gemvalo::version::versionText("gemvalo");
    }
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    // Answered before anything of the window exists, so that both work without a desktop.
    if (const std::string information = informationAsked(argc, argv); !information.empty())
        return gemvalo::showInformation(information) ? 0 : 1;

    // The window's start-up load calls the service, so the registration comes first.
    gemvalo::registerGemvaloService(gemvalo::invocationRegistry(),
                                    gemvalo::settings::kServiceNamespace);
    gemvalo::registerMainWindowOptions(gemvalo::invocationRegistry());

    // The program takes nothing else from its command line, Qt's own options included.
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
