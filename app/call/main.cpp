// gemvalo-call URL NAMESPACE OPERATION [ARG...]: calls one operation of the price service
// and prints its result, a list one item a line. The support tool for "no prices appear".

#include "HttpRio.h"
#include "InvocationRegistry.h"
#include "ServiceErrors.h"
#include "SoapMessage.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace gemvalo;

int usage(const char* message)
{
    std::cerr << message << "\nusage: gemvalo-call URL NAMESPACE OPERATION [ARG...]\n";
    return 2;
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
    if (argc < 4)
        return usage("missing arguments");
    const std::string url = argv[1];
    const std::string serviceNamespace = argv[2];
    const Operation* operation = findOperation(argv[3]);
    if (!operation)
        return usage(("unknown operation '" + std::string(argv[3]) + "'").c_str());

    const std::size_t given = static_cast<std::size_t>(argc - 4);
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
        std::optional<Value> value = parseArgument(p, argv[4 + i]);
        if (!value)
            return usage(("'" + std::string(argv[4 + i]) + "' is not a valid " +
                          std::string(xsTypeName(p.type)) + " for " + std::string(p.name))
                             .c_str());
        arguments.push_back(std::move(*value));
    }

    InvocationRegistry& registry = invocationRegistry();
    registerGemvaloService(registry, serviceNamespace);
    registry.registerInvokeOptions(kGemvaloServiceSoapIid, InvokeOption::Document);

    try {
        HttpRio rio(registry);
        rio.setUrl(url);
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
