/*
 * Runs a small SOAP service on the loopback address that gives scripted answers and remembers what
 * it was asked. A request passes the path check, then the authorization check, and only then is it
 * recorded and answered by respond. A queued one-time answer goes before the standing one, and an
 * operation with neither gets a fault. Tests change the script while requests are being handled,
 * so the script, the call record and the counters are used under one mutex. Held answers wait on a
 * condition variable until release or destruction.
 */
#include "tests/ui/ScriptedService.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <regex>
#include <stdexcept>
#include <thread>

namespace gemvalo::test {

namespace {

// Works character by character, so the ampersands it inserts are not escaped again. Quotes stay as
// they are, because the result is used only as element text.
std::string escapeXml(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

// Inserts the body as it is; callers must have escaped the text in it.
std::string envelope(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
           "<soap:Body>" +
           body + "</soap:Body></soap:Envelope>";
}

} // namespace

ScriptedService::ScriptedService(std::string serviceNamespace, int port)
    : m_namespace(std::move(serviceNamespace))
{
    // Standing answers that let a window load completely without further scripting; a test
    // replaces only those it cares about.
    m_answers = {
        {"getMaxWeight", ScriptedReply::value("5.99")},
        {"getGBWZ", ScriptedReply::value("今日特惠：一克拉起九五折")},
        {"getGBLink", ScriptedReply::value("http://pages.example/broadcast")},
        {"get4CUrl", ScriptedReply::value("http://pages.example/4c")},
        {"getColorLink", ScriptedReply::value("http://pages.example/color")},
        {"getClarityLink", ScriptedReply::value("http://pages.example/clarity")},
        {"getCutLink", ScriptedReply::value("http://pages.example/cut")},
        {"getWeightLink", ScriptedReply::value("http://pages.example/weight")},
        {"getBTGBWZ", ScriptedReply::value("*价格仅供参考")},
        {"getQuenlorDiamondPrice", ScriptedReply::value("8000")},
        {"getMarketDiamondPrice", ScriptedReply::value("10000")},
        // Versions that announce and retire nothing.
        {"getLastAllowUserVersion", ScriptedReply::value("1.0")},
        {"getDownUrl", ScriptedReply::value("http://pages.example/download")},
        {"getVersion", ScriptedReply::value("1.0")},
    };
    // Whatever the server throws on construction, the caller gets the same exception with one
    // fixed message.
    try {
        m_server = std::make_unique<ScriptedServer>(port);
    } catch (const std::exception&) {
        throw std::runtime_error("the scripted service cannot listen");
    }
    m_server->setRecording(false);
    // The handler keeps a pointer to this object, so the service must stay at its address while
    // the server lives.
    m_server->setHandler([this](const RecordedRequest& request) {
        const std::string line = request.requestLine();
        // The space or question mark ends the path, so a longer name with the same beginning gets
        // a 404, as does any method other than POST.
        if (!line.starts_with("POST /WebServices/GemvaloService.asmx ") &&
            !line.starts_with("POST /WebServices/GemvaloService.asmx?"))
            return Action::reply(httpResponse(404, "Not Found", "text/plain", ""));
        // Comes before the operation is looked at, so a refused request is not recorded and uses
        // up no queued answer.
        if (std::optional<Action> challenge = challenged(request))
            return *challenge;
        std::string action = request.header("SOAPAction").value_or("");
        // The size check keeps a single quote character from counting as both opening and closing
        // quote.
        if (action.size() >= 2 && action.front() == '"' && action.back() == '"')
            action = action.substr(1, action.size() - 2);
        // Keeps what follows the last slash. Without a slash, rfind gives npos, adding 1 wraps to
        // 0, and the whole text is the operation.
        std::string operation = action.substr(action.rfind('/') + 1);
        bool waits = false;
        {
            std::lock_guard lock(m_mutex);
            waits = m_held[operation] || m_delays.contains("") || m_delays.contains(operation);
        }
        if (!waits)
            return respond(operation, request.body);
        // An answer that waits does so on a thread of its own, so it keeps no other call back.
        return Action::later([this, operation = std::move(operation), body = request.body] {
            return respond(operation, body);
        });
    });
}

// Held answers are woken before the server goes; otherwise they would wait for a release that can
// no longer come. The server is reset here, while the mutex and maps its handler uses still exist.
// Stopping ends a hold but does not shorten a delay.
ScriptedService::~ScriptedService()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_released.notify_all();
    m_server.reset();
}

std::string ScriptedService::url() const
{
    return "http://127.0.0.1:" + std::to_string(port()) + "/WebServices/GemvaloService.asmx?WSDL";
}

// Returns a 401 reply, or nothing when the request may pass. With no authorization set every
// request passes; otherwise the header must equal the expected text exactly, and a missing header
// counts as wrong.
std::optional<Action> ScriptedService::challenged(const RecordedRequest& request)
{
    std::lock_guard lock(m_mutex);
    if (m_authorization.empty() || request.header("Authorization") == m_authorization)
        return std::nullopt;
    ++m_challenges;
    return Action::reply(httpResponse(401, "Unauthorized", "text/html", "<html>login</html>",
                                      "WWW-Authenticate: Basic realm=\"" + m_realm + "\"\r\n"));
}

// Records the call and picks its reply before any waiting. A held call is therefore already
// visible in calls(), and a later answer() does not change what it will get.
Action ScriptedService::respond(const std::string& operation, const std::string& body)
{
    ServiceCall call{operation, {}};
    // Matches elements without attributes or children whose closing tag repeats the name, which
    // picks the parameters out of the envelope around them. If a name occurs twice, the last value
    // stays.
    static const std::regex parameter("<(\\w+)>([^<]*)</\\1>");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), parameter);
         it != std::sregex_iterator(); ++it)
        call.arguments[(*it)[1]] = (*it)[2];

    // Stays a failure when neither a queued nor a standing answer exists for the operation.
    ScriptedReply reply = ScriptedReply::failure();
    std::chrono::milliseconds wait{0};
    {
        std::unique_lock lock(m_mutex);
        m_calls.push_back(std::move(call));
        auto& next = m_nextAnswers[operation];
        if (!next.empty()) {
            reply = next.front();
            next.pop_front();
        } else if (auto standing = m_answers.find(operation); standing != m_answers.end()) {
            reply = standing->second;
        }
        // Waiting gives up the mutex, so other calls and release() can go on. The condition is
        // checked again after each wake-up, since notify_all wakes every waiter.
        m_released.wait(lock, [&] { return m_stopping || !m_held[operation]; });
        // The operation's own delay is looked up last, so it replaces the general one instead of
        // adding to it. Delays are read after the hold ends, so one set meanwhile still counts.
        for (const std::string& delayed : {std::string(), operation})
            if (auto found = m_delays.find(delayed); found != m_delays.end())
                wait = found->second;
    }
    // Sleeps outside the locked block, so a slow answer does not block the others or the test.
    std::this_thread::sleep_for(wait);
    const char* contentType = "text/xml; charset=utf-8";
    if (reply.fault)
        return Action::reply(httpResponse(500, "Internal Server Error", contentType,
                                          envelope("<soap:Fault><faultcode>soap:Server</faultcode>"
                                                   "<faultstring>scripted failure of " +
                                                   operation + "</faultstring></soap:Fault>")));
    // The result element is named after the operation: getCutLink answers with getCutLinkResult
    // inside getCutLinkResponse.
    return Action::reply(
        httpResponse(200, "OK", contentType,
                     envelope("<" + operation + "Response xmlns=\"" + m_namespace + "\"><" +
                              operation + "Result>" + escapeXml(reply.result) + "</" + operation +
                              "Result></" + operation + "Response>")));
}

// Sets the standing answer, which is given any number of times until replaced.
void ScriptedService::answer(const std::string& operation, ScriptedReply reply)
{
    std::lock_guard lock(m_mutex);
    m_answers[operation] = std::move(reply);
}

// Adds a one-time answer; several for one operation are used in the order they were added, before
// the standing one.
void ScriptedService::answerNext(const std::string& operation, ScriptedReply reply)
{
    std::lock_guard lock(m_mutex);
    m_nextAnswers[operation].push_back(std::move(reply));
}

// Calls to this operation wait from now on, until release().
void ScriptedService::hold(const std::string& operation)
{
    std::lock_guard lock(m_mutex);
    m_held[operation] = true;
}

// Lifts the holds on all operations at once; there is no release for a single one.
void ScriptedService::release()
{
    {
        std::lock_guard lock(m_mutex);
        m_held.clear();
    }
    m_released.notify_all();
}

// Takes effect with the next request checked, also in the middle of a test, and leaves the count
// of challenges as it is.
void ScriptedService::requireAuthorization(std::string authorization, std::string realm)
{
    std::lock_guard lock(m_mutex);
    m_authorization = std::move(authorization);
    m_realm = std::move(realm);
}

void ScriptedService::delay(const std::string& operation, std::chrono::milliseconds wait)
{
    std::lock_guard lock(m_mutex);
    m_delays[operation] = wait;
}

// Returns a copy taken under the lock, so a test can walk through it while further calls arrive.
std::vector<ServiceCall> ScriptedService::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

int ScriptedService::challenges() const
{
    std::lock_guard lock(m_mutex);
    return m_challenges;
}

std::vector<std::string> ScriptedService::operationsCalled() const
{
    std::vector<std::string> operations;
    for (const ServiceCall& call : calls())
        operations.push_back(call.operation);
    return operations;
}

// Forgets the recorded calls only; answers, holds, delays and the count of challenges stay.
void ScriptedService::clearCalls()
{
    std::lock_guard lock(m_mutex);
    m_calls.clear();
}

// Binds to port 0 so that the system picks a free port, and reads its number before the acceptor
// closes on return. Nothing of this function listens there afterwards.
int closedPort()
{
    namespace ip = boost::asio::ip;
    boost::asio::io_context io;
    ip::tcp::acceptor bound(io, ip::tcp::endpoint(ip::address_v4::loopback(), 0));
    return bound.local_endpoint().port();
}

} // namespace gemvalo::test
