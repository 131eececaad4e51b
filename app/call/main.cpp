// gemvalo-call URL NAMESPACE OPERATION [ARG...]: calls one operation of the price service
// and prints its result, a list one item a line. The support tool for "no prices appear".

#include "app/call/Utf8Console.h"
#include "service/client/HttpRio.h"
#include "service/contract/ServiceErrors.h"
#include "service/soap/InvocationRegistry.h"
#include "service/soap/SoapMessage.h"
#include "service/transport/SystemProxy.h"
#include "settings/BuildSettings.h"
#include "settings/Version.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace gemvalo;

constexpr std::string_view kUsage = "Usage: gemvalo-call URL NAMESPACE OPERATION [ARG...]\n";

int usage(const char* message)
{
    std::cerr << message << '\n' << kUsage << "Try 'gemvalo-call --help' for more.\n";
    return 2;
}

// The help, with every operation of the contract and its parameters.
std::string helpText()
{
    std::string text(kUsage);
    text += "Calls one operation of the Gemvalo price service at URL, whose XML namespace is\n"
            "NAMESPACE, with the arguments ARG, and prints its result: a list one item a line.\n"
            "It is the support tool for a window that shows no prices.\n"
            "\n"
            "On a failure it prints the failure kind (transport failure, server fault,\n"
            "unreadable answer or conversion failure) and the message on standard error and\n"
            "exits with status 1; wrong arguments exit with status 2. Like the window, it\n"
            "gives up connecting after 5 s and a call after 15 s.\n"
            "\n"
            "Like the window, it goes through the proxy that the environment variables\n"
            "http_proxy, https_proxy or all_proxy name (no_proxy lists the hosts that go\n"
            "direct); without them, on Windows, through the proxy of the user's Internet\n"
            "settings (manual, setup script or automatic detection). It says on standard\n"
            "error which proxy it used and why, never with credentials.\n"
            "\n"
            "The window calls the service at the URL\n"
            "  ";
    text += std::string(settings::kServiceUrl) + "\nwith the NAMESPACE " +
            settings::kServiceNamespace + ".\n";
    text += "\n"
            "OPERATION is one of those below; each takes its arguments in the order shown,\n"
            "as NAME:TYPE, and its result has the type after the arrow.\n"
            "\n"
            "Operations:\n";
    for (const Operation& operation : serviceOperations()) {
        text += "  " + std::string(operation.name) + " ";
        for (const Parameter& p : operation.parameters)
            text += " " + std::string(p.name) + ":" + std::string(xsTypeName(p.type));
        text += " -> " + std::string(xsTypeName(operation.result)) + "\n";
    }
    text += "\n"
            "Options:\n"
            "  -h, --help     print this help and exit\n"
            "      --version  print the version and exit\n"
            "\n"
            "Examples:\n"
            "With url and ns set to the window's URL and NAMESPACE, as above.\n"
            "\n"
            "  $ gemvalo-call \"$url\" \"$ns\" getMaxWeight\n"
            "  $ gemvalo-call \"$url\" \"$ns\" getMarketDiamondPrice F VS1 EX 0.3\n";
    return text;
}

std::optional<Value> parseArgument(const Parameter& parameter, std::string_view text)
{
    const char* end = text.data() + text.size();
    switch (parameter.type) {
    case XsType::String: return std::string(text);
    case XsType::Float: {
        float value = 0;
        auto res = std::from_chars(text.data(), end, value);
        if (res.ec != std::errc() || res.ptr != end)
            return std::nullopt;
        return value;
    }
    case XsType::Int: {
        std::int32_t value = 0;
        auto res = std::from_chars(text.data(), end, value);
        if (res.ec != std::errc() || res.ptr != end)
            return std::nullopt;
        return value;
    }
    case XsType::StringArray: return std::nullopt;
    }
    return std::nullopt;
}

// Shortest text that reads back as the same 32-bit float.
std::string floatText(float value)
{
    if (!std::isfinite(value))
        return formatFloat(value);
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

void print(const Value& result)
{
    if (const auto* s = std::get_if<std::string>(&result))
        std::cout << *s << '\n';
    else if (const auto* f = std::get_if<float>(&result))
        std::cout << floatText(*f) << '\n';
    else if (const auto* i = std::get_if<std::int32_t>(&result))
        std::cout << *i << '\n';
    else
        for (const std::string& item : std::get<ArrayOfString>(result))
            std::cout << item << '\n';
}

} // namespace

int main(int argc, char** argv)
{
    const Utf8Console console(argc, argv);
    const std::vector<std::string>& args = console.arguments();
    if (args.size() >= 2) {
        const std::string_view first = args[1];
        if (first == "--help" || first == "-h") {
            std::cout << helpText();
            return std::cout.flush() ? 0 : 1;
        }
        if (first == "--version") {
            std::cout << version::versionText("gemvalo-call");
            return std::cout.flush() ? 0 : 1;
        }
    }
    if (args.size() < 4)
        return usage("missing arguments");
    const std::string& url = args[1];
    const std::string& serviceNamespace = args[2];
    const Operation* operation = findOperation(args[3]);
    if (!operation)
        return usage(("unknown operation '" + args[3] + "'").c_str());

    const std::size_t given = args.size() - 4;
    if (given != operation->parameters.size()) {
        std::string expected = std::string(operation->name) + " takes";
        if (operation->parameters.empty())
            expected += " no arguments";
        for (const Parameter& p : operation->parameters)
            expected += " " + std::string(p.name) + ":" + std::string(xsTypeName(p.type));
        return usage(expected.c_str());
    }
    std::vector<Value> arguments;
    for (std::size_t i = 0; i < given; ++i) {
        const Parameter& p = operation->parameters[i];
        std::optional<Value> value = parseArgument(p, args[4 + i]);
        if (!value)
            return usage(("'" + args[4 + i] + "' is not a valid " +
                          std::string(xsTypeName(p.type)) + " for " + std::string(p.name))
                             .c_str());
        arguments.push_back(std::move(*value));
    }

    InvocationRegistry& registry = invocationRegistry();
    registerGemvaloService(registry, serviceNamespace);
    registry.registerInvokeOptions(kGemvaloServiceSoapIid, InvokeOption::Document);

    HttpRio rio(registry);
    // Which proxy the call went through, so that an administrator can check a shop's setting.
    struct SayProxy {
        const HttpRio& rio;
        ~SayProxy()
        {
            const ProxyChoice& choice = rio.proxyChoice();
            if (!choice.source.empty())
                std::cerr << "proxy: " << (choice.proxy.empty() ? "none" : choice.proxy) << " ("
                          << choice.source << ")\n";
        }
    } sayProxy{rio};
    try {
        rio.setUrl(url);
        rio.setProxyLookup(systemProxyLookup());
        rio.getGemvaloServiceSoap();
        print(rio.invoke(*operation, arguments));
        return 0;
    } catch (const TransportError& e) {
        std::cerr << "transport failure: " << e.what() << '\n';
    } catch (const ServerFault& e) {
        std::cerr << "server fault: " << e.what() << '\n';
        if (!e.faultCode().empty())
            std::cerr << "fault code: " << e.faultCode() << '\n';
        if (!e.faultActor().empty())
            std::cerr << "fault actor: " << e.faultActor() << '\n';
        if (!e.faultDetail().empty())
            std::cerr << "fault detail: " << e.faultDetail() << '\n';
    } catch (const UnreadableAnswer& e) {
        std::cerr << "unreadable answer: " << e.what() << '\n';
    } catch (const ConversionError& e) {
        std::cerr << "conversion failure: " << e.what() << '\n';
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << '\n';
    }
    return 1;
}
