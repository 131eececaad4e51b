#include "tests/service/ScriptedServer.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <stdexcept>

namespace gemvalo {
namespace {

using test::Action;
using test::httpResponse;

struct ToolResult {
    int exitCode;
    std::string out;
    std::string err;
};

// Lines end as the system ends them: "\r\n" on Windows.
std::string text(QByteArray bytes)
{
    return bytes.replace("\r\n", "\n").toStdString();
}

// Arguments and output as UTF-8 bytes, which is what the tool promises on every system.
ToolResult runTool(const std::vector<std::string>& args)
{
    QStringList arguments;
    for (const std::string& a : args)
        arguments << QString::fromStdString(a);
    QProcess tool;
    tool.start(QStringLiteral(GEMVALO_CALL_PATH), arguments);
    if (!tool.waitForFinished(30000))
        throw std::runtime_error("gemvalo-call did not finish: " +
                                 tool.errorString().toStdString());
    return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1,
            text(tool.readAllStandardOutput()), text(tool.readAllStandardError())};
}

std::string reply(std::string_view result)
{
    return httpResponse(200, "OK", "text/xml",
                        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                        "<soap:Body><R><r>" +
                            std::string(result) + "</r></R></soap:Body></soap:Envelope>");
}

class CallTool : public testing::Test {
protected:
    ToolResult call(const std::vector<std::string>& rest)
    {
        std::vector<std::string> args{server.url(), "http://gemvalo.example/"};
        args.insert(args.end(), rest.begin(), rest.end());
        return runTool(args);
    }
    test::ScriptedServer server;
};

TEST_F(CallTool, PrintsResultsOneItemALine)
{
    server.script(Action::reply(reply("<string>K</string><string>J</string>")));
    server.script(Action::reply(reply("42")));
    server.script(Action::reply(reply("http://gemvalo.example/4c")));

    ToolResult r = call({"getColors"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "K\nJ\n");
    EXPECT_EQ(call({"getBTGBTime"}).out, "42\n");
    EXPECT_EQ(call({"get4CUrl"}).out, "http://gemvalo.example/4c\n");
}

// The printed text must read back as the same 32-bit value the service sent.
TEST_F(CallTool, PrintsFloatsAsTheShortestTextOfTheSameFloat)
{
    server.script(Action::reply(reply("5.99")));
    server.script(Action::reply(reply("0.300000011920929")));
    server.script(Action::reply(reply("16777217")));
    EXPECT_EQ(call({"getMaxWeight"}).out, "5.99\n");
    EXPECT_EQ(call({"getMaxWeight"}).out, "0.3\n");
    EXPECT_EQ(call({"getMaxWeight"}).out, "16777216\n");
}

TEST_F(CallTool, SendsArgumentsByTheirParameterTypes)
{
    server.script(Action::reply(reply("12800")));
    ToolResult r = call({"getMarketDiamondPrice", "F", "VS1", "EX", "0.3"});
    EXPECT_EQ(r.out, "12800\n") << r.err;
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_NE(server.requests()[0].body.find("<colorName>F</colorName><clarityName>VS1"
                                             "</clarityName><cutName>EX</cutName><weight>"
                                             "0.300000011920929</weight>"),
              std::string::npos);
}

// Chinese text both ways: a style name from the command line goes out as UTF-8 in the request,
// and a broadcast text comes out as UTF-8, in a console as through a pipe.
TEST_F(CallTool, PassesChineseTextAsUtf8)
{
    server.script(Action::reply(reply("3.5")));
    server.script(Action::reply(reply("今日特惠：一克拉起九五折")));
    ToolResult r = call({"getDefaultWeight", "戒指", "铂金"});
    EXPECT_EQ(r.out, "3.5\n") << r.err;
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_NE(server.requests()[0].body.find("<styleTypeName>戒指</styleTypeName>"
                                             "<metalTypeName>铂金</metalTypeName>"),
              std::string::npos)
        << server.requests()[0].body;
    EXPECT_EQ(call({"getGBWZ"}).out, "今日特惠：一克拉起九五折\n");
}

TEST_F(CallTool, FailureGivesKindAndMessageOnStandardError)
{
    server.script(Action::reply(httpResponse(404, "Not Found", "text/html", "gone")));
    ToolResult r = call({"getMaxWeight"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    // Direct, whether because nothing names a proxy or because the system's settings say so.
    EXPECT_EQ(r.err.substr(0, r.err.find("proxy: none (direct")),
              "transport failure: Not Found (404) - '" + server.url() + "'\n");

    server.script(Action::reply(reply("abc")));
    r = call({"getMaxWeight"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.substr(0, r.err.find("proxy: none (direct")),
              "conversion failure: 'abc' is not a valid floating point value\n");
}

TEST_F(CallTool, SaysWhichProxyItUsedWithoutItsCredentials)
{
    server.script(Action::reply(reply("5.99")));
    qputenv("http_proxy", QByteArray::fromStdString("http://shop:secret@127.0.0.1:" +
                                                    std::to_string(server.port())));
    const ToolResult r = runTool({"http://gemvalo.invalid/WebServices/GemvaloService.asmx?WSDL",
                                  "http://gemvalo.example/", "getMaxWeight"});
    qunsetenv("http_proxy");
    EXPECT_EQ(r.out, "5.99\n") << r.err;
    EXPECT_EQ(r.err, "proxy: http://127.0.0.1:" + std::to_string(server.port()) +
                         " (the environment variable http_proxy)\n");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("Proxy-Authorization"), "Basic c2hvcDpzZWNyZXQ=");
}

// libcurl cannot read a password with a slash in it and quotes the address it was given.
TEST_F(CallTool, AProxyAddressItCannotReadShowsNoPartOfItsCredentials)
{
    const std::string proxy = "http://ana:pa/ss@127.0.0.1:" + std::to_string(server.port());
    qputenv("http_proxy", QByteArray::fromStdString(proxy));
    const ToolResult r = runTool({"http://gemvalo.invalid/WebServices/GemvaloService.asmx?WSDL",
                                  "http://gemvalo.example/", "getMaxWeight"});
    qunsetenv("http_proxy");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("transport failure: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("proxy: an unreadable proxy address (the environment variable "
                         "http_proxy)"),
              std::string::npos)
        << r.err;
    for (const char* secret : {"pa/ss", "ana:pa", "pa/"})
        EXPECT_EQ(r.err.find(secret), std::string::npos) << secret << " in " << r.err;
    EXPECT_EQ(server.connectionsAccepted(), 0);
}

TEST_F(CallTool, RejectsUnknownOperationsAndWrongArguments)
{
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"getPrice"},
                                               {"getMaxWeight", "1"},
                                               {"getMarketDiamondPrice", "F", "VS1", "EX", "x"}}) {
        ToolResult r = call(args);
        EXPECT_EQ(r.exitCode, 2) << args[0];
        EXPECT_NE(r.err.find("Usage: gemvalo-call URL NAMESPACE OPERATION [ARG...]"),
                  std::string::npos);
    }
    EXPECT_EQ(server.connectionsAccepted(), 0);
}

// Options come before the URL; an unknown one is named with the usage, and what follows the
// URL is always an operand, however it begins.
TEST_F(CallTool, NamesUnknownOptionsAndTakesEverythingAfterTheUrlAsOperands)
{
    const std::string usage = "Usage: gemvalo-call URL NAMESPACE OPERATION [ARG...]\n"
                              "Try 'gemvalo-call --help' for more.\n";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases{
        {{"--colour", server.url(), "http://gemvalo.example/", "getMaxWeight"},
         "unknown option --colour\n"},
        {{"-x", server.url(), "http://gemvalo.example/", "getMaxWeight"}, "unknown option -x\n"},
        {{server.url(), "http://gemvalo.example/"}, "missing arguments\n"},
        {{server.url(), "http://gemvalo.example/", "getMaxWeight", "--help"},
         "getMaxWeight takes no arguments\n"},
        {{server.url(), "http://gemvalo.example/", "getMaxWeight", "--version"},
         "getMaxWeight takes no arguments\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        ToolResult r = runTool(c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.message + usage);
    }
    EXPECT_EQ(server.connectionsAccepted(), 0);

    server.script(Action::reply(reply("3.5")));
    ToolResult r = call({"getDefaultWeight", "-h", "--version"});
    EXPECT_EQ(r.out, "3.5\n") << r.err;
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_NE(server.requests()[0].body.find("<styleTypeName>-h</styleTypeName>"
                                             "<metalTypeName>--version</metalTypeName>"),
              std::string::npos)
        << server.requests()[0].body;
}

} // namespace
} // namespace gemvalo
