// gemvalo-call URL NAMESPACE OPERATION [ARG...]: calls one operation of the price service
// and prints its result, a list one item a line. The support tool for "no prices appear".

#include "app/call/Utf8Console.h"
#include "app/cli/HelpFormatter.h"
#include "service/client/HttpRio.h"
#include "service/contract/ServiceErrors.h"
#include "service/soap/InvocationRegistry.h"
#include "service/soap/SoapMessage.h"
#include "service/text/AsciiText.h"
#include "service/transport/SystemProxy.h"
#include "settings/BuildSettings.h"
#include "settings/Version.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace {

using namespace gemvalo;

// Wrong arguments: the text, shown with the usage.
class BadArguments : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "Usage: gemvalo-call URL NAMESPACE OPERATION [ARG...]", from the operands the command line
// reads.
std::string usageLine(const CLI::App& app)
{
    std::string line = "Usage: " + app.get_name();
    for (const CLI::Option* operand : app.get_options()) {
        // The flags -h and --version are in the same list; the usage line names operands alone.
        if (!operand->get_positional())
            continue;
        std::string name = operand->get_name();
        // ARG is bound to a vector, so it takes more than one item and becomes "ARG..."; as it is
        // not required, the next step makes it "[ARG...]".
        if (operand->get_items_expected_max() > 1)
            name += "...";
        line += " " + (operand->get_required() ? name : "[" + name + "]");
    }
    return line + "\n";
}

// The help, with every operation of the contract and its parameters.
class HelpLayout : public HelpFormatter {
public:
    HelpLayout() { column_width(17); }

    // Replaces CLI11's whole layout, so the name and the mode it passes go unused. readCommandLine
    // reaches this through app.help().
    std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override
    {
        std::string text = usageLine(*app);
        text +=
            "Calls one operation of the Gemvalo price service at URL, whose XML namespace is\n"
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
            "Like the window, it trusts for https what the system trusts. After the result of\n"
            "an https call it says on standard error what it talked to: the TLS version and\n"
            "the subject and issuer of the service's certificate.\n"
            "\n"
            "The window calls the service at the URL\n"
            "  ";
        // The same constants app/main.cpp gives the window, so the help follows when the built-in
        // address changes.
        text += std::string(settings::kServiceUrl) + "\nwith the NAMESPACE " +
                settings::kServiceNamespace + ".\n";
        text += "\n"
                "OPERATION is one of those below; each takes its arguments in the order shown,\n"
                "as NAME:TYPE, and its result has the type after the arrow.\n"
                "\n"
                "Operations:\n";
        // Taken from the contract's own table, so an operation added there appears here without a
        // change to this text.
        for (const Operation& operation : serviceOperations()) {
            text += "  " + std::string(operation.name) + " ";
            for (const Parameter& p : operation.parameters)
                text += " " + std::string(p.name) + ":" + std::string(xsTypeName(p.type));
            text += " -> " + std::string(xsTypeName(operation.result)) + "\n";
        }
        text += "\nOptions:\n";
        // The operands are left out here: the usage line and the text above already cover them.
        for (const CLI::Option* option : app->get_options())
            if (option->nonpositional())
                text += make_option(option, false);
        text += "\n"
                "Examples:\n"
                "With url and ns set to the window's URL and NAMESPACE, as above.\n"
                "\n"
                "  $ gemvalo-call \"$url\" \"$ns\" getMaxWeight\n"
                "  $ gemvalo-call \"$url\" \"$ns\" getMarketDiamondPrice F VS1 EX 0.3\n";
        return text;
    }
};

// Turns one word of the command line into a value of the parameter's type, or returns nothing
// where the word does not fit it; readArguments then reports the word. A string is taken as it
// stands, even empty, while an empty number is refused.
std::optional<Value> parseArgument(const Parameter& parameter, std::string_view text)
{
    const char* end = text.data() + text.size();
    switch (parameter.type) {
    case XsType::String: return std::string(text);
    case XsType::Float: {
        float value = 0;
        auto res = std::from_chars(text.data(), end, value);
        // The number must fill the whole word: for "0.3x" from_chars succeeds but stops at the x,
        // so only the comparison with end refuses it. A value out of range comes back as an error
        // code. from_chars ignores the locale, so the decimal sign is a point everywhere, and it
        // accepts "inf" and "nan".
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
    // A list cannot be given as one word, so an operation with such a parameter cannot be called
    // from here.
    case XsType::StringArray: return std::nullopt;
    }
    return std::nullopt;
}

// Shortest text that reads back as the same 32-bit float.
std::string floatText(float value)
{
    // Infinities and NaN get formatFloat's spelling instead of the "inf" and "nan" of to_chars.
    if (!std::isfinite(value))
        return formatFloat(value);
    // The shortest form of a float needs at most 9 significant digits, with sign, point and
    // exponent about 15 characters, so 32 always suffice and the error code needs no check. 0.3f
    // gives "0.3", not "0.300000012".
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

// Tries the single values first and takes what is left as a list; an empty list prints nothing at
// all.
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

// What the command line names: the service and the operation with its arguments.
struct Call {
    std::string url;
    std::string serviceNamespace;
    // Not owned: points to what findOperation returned. It is set in each Call that
    // readCommandLine returns, so main dereferences it without a check.
    const Operation* operation = nullptr;
    // One value for each parameter, in the operation's order.
    std::vector<Value> arguments;
};

// The arguments after the operation, read by its parameters' types.
std::vector<Value> readArguments(const Operation& operation, const std::vector<std::string>& texts)
{
    // Checked before anything is read, because the loop below uses one index for both the words
    // and the parameters. The message spells out what was expected: a stray word after
    // getMaxWeight gives "getMaxWeight takes no arguments".
    if (texts.size() != operation.parameters.size()) {
        std::string expected = std::string(operation.name) + " takes";
        if (operation.parameters.empty())
            expected += " no arguments";
        for (const Parameter& p : operation.parameters)
            expected += " " + std::string(p.name) + ":" + std::string(xsTypeName(p.type));
        throw BadArguments(expected);
    }
    std::vector<Value> arguments;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const Parameter& p = operation.parameters[i];
        std::optional<Value> value = parseArgument(p, texts[i]);
        if (!value)
            throw BadArguments("'" + texts[i] + "' is not a valid " +
                               std::string(xsTypeName(p.type)) + " for " + std::string(p.name));
        arguments.push_back(std::move(*value));
    }
    return arguments;
}

// Reads the command line (the program's name first). Returns the exit status where the program
// ends with it: after the help, the version or the report of wrong arguments.
std::variant<Call, int> readCommandLine(const std::vector<std::string>& args)
{
    CLI::App app("", "gemvalo-call");
    app.formatter(std::make_shared<HelpLayout>());
    // Options come first; from the URL on every word is an operand, so that a string argument
    // may begin with a dash.
    app.positionals_at_end();
    // An unknown option is named in this program's words below.
    app.allow_extras();
    // Either flag makes parse() throw, CallForHelp or CallForVersion, which the outer handlers
    // below turn into an exit status. That is why both work without the required operands.
    app.set_help_flag("-h,--help", "print this help and exit");
    app.set_version_flag("--version", version::versionText("gemvalo-call"),
                         "print the version and exit");
    Call call;
    std::string operationName;
    std::vector<std::string> texts;
    // CLI11 keeps references to these variables and fills them during parse(), so they must
    // outlive it. The order of registration is the order in which the operands are read and in
    // which usageLine shows them.
    app.add_option("URL", call.url)->required();
    app.add_option("NAMESPACE", call.serviceNamespace)->required();
    app.add_option("OPERATION", operationName)->required();
    app.add_option("ARG", texts);

    // Prints on standard output and gives the exit status: 0 once the text is flushed, 1 where it
    // could not be written.
    const auto answer = [](const std::string& text) {
        std::cout << text;
        return std::cout.flush() ? 0 : 1;
    };
    // Two levels, because an exception thrown in a handler is not seen by the other handlers of
    // the same try. The inner one turns CLI11's errors into BadArguments; the outer one reports
    // those, together with the ones thrown after parsing.
    try {
        try {
            // CLI11 reads the words last first, without the program's name.
            std::vector<std::string> words(args.begin() + (args.empty() ? 0 : 1), args.end());
            std::reverse(words.begin(), words.end());
            app.parse(words);
        } catch (const CLI::Success&) {
            // Help and version requests are also ParseErrors in CLI11, so they must be passed on
            // before the general handler below takes them for mistakes.
            throw;
        } catch (const CLI::RequiredError&) {
            // Also a ParseError, so it too has to be caught before the general one.
            throw BadArguments("missing arguments");
        } catch (const CLI::ParseError& error) {
            throw BadArguments(error.what());
        }
        // allow_extras lets parse() succeed with words it does not know and keeps them here.
        // Without this check a mistyped option would be silently dropped and the call made anyway.
        if (const std::vector<std::string> unknown = app.remaining(); !unknown.empty())
            throw BadArguments("unknown option " + unknown.front());
        call.operation = findOperation(operationName);
        if (!call.operation)
            throw BadArguments("unknown operation '" + operationName + "'");
        call.arguments = readArguments(*call.operation, texts);
        return call;
    } catch (const CLI::CallForHelp&) {
        return answer(app.help());
    } catch (const CLI::CallForVersion& text) {
        // The exception's text is the version text given to set_version_flag.
        return answer(text.what());
    } catch (const BadArguments& error) {
        std::cerr << error.what() << '\n'
                  << usageLine(app) << "Try 'gemvalo-call --help' for more.\n";
        return 2;
    }
}

// "tls: TLSv1.3, certificate CN=prices.example.com from CN=Example CA"; the version is left out
// where the system's TLS library does not say it.
std::string tlsLine(const TlsSession& tls)
{
    // Builds the line from what is known: with no version and the subject CN=a it reads "tls:
    // certificate CN=a". The issuer is shown only along with a subject.
    std::string line = "tls: " + tls.version;
    if (!tls.subject.empty()) {
        line += (tls.version.empty() ? "" : ", ") + std::string("certificate ") + tls.subject;
        if (!tls.issuer.empty())
            line += " from " + tls.issuer;
    }
    return line;
}

} // namespace

int main(int argc, char** argv)
{
    // Comes first and lives until main returns, so everything below prints while the console reads
    // UTF-8, and each return gives the console its own code page back.
    const Utf8Console console(argc, argv);
    std::variant<Call, int> commandLine = readCommandLine(console.arguments());
    // A status instead of a Call means the answer is already printed and nothing is to be called.
    if (const int* status = std::get_if<int>(&commandLine))
        return *status;
    // These names refer into commandLine, which therefore has to stay alive and unchanged until
    // the call is over.
    const auto& [url, serviceNamespace, operation, arguments] = std::get<Call>(commandLine);

    InvocationRegistry& registry = invocationRegistry();
    // The namespace is the one from the command line, not the built-in one the window registers,
    // so this has to wait until the arguments are read.
    registerGemvaloService(registry, serviceNamespace);
    registry.registerInvokeOptions(kGemvaloServiceSoapIid, InvokeOption::Document);

    HttpRio rio(registry);
    // Which proxy the call went through, so that an administrator can check a shop's setting.
    struct SayProxy {
        const HttpRio& rio;
        // Runs when main is left, after the result or the failure message, so the proxy is named
        // in both cases. sayProxy is declared after rio and so destroyed before it, which keeps
        // the reference valid here.
        ~SayProxy()
        {
            // With an empty source nothing is printed; a source without a proxy means a direct
            // connection and prints "none" with that source.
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
        if (startsWithIgnoreCase(url, "https://") && !rio.tlsSession().empty())
            std::cerr << tlsLine(rio.tlsSession()) << '\n';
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
        // Stays last: handlers are tried in order, and this one would take any failure derived
        // from std::exception before its kind could be named.
        std::cerr << "error: " << e.what() << '\n';
    }
    // Each handler above ends here, so every reported failure gives the same status.
    return 1;
}
