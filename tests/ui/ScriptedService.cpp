#include "ScriptedService.h"

#include <httplib.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <stdexcept>

namespace gemvalo::test {

namespace {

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

std::string envelope(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
           "<soap:Body>" +
           body + "</soap:Body></soap:Envelope>";
}

} // namespace

ScriptedService::ScriptedService(std::string serviceNamespace, int port)
    : m_namespace(std::move(serviceNamespace)), m_server(std::make_unique<httplib::Server>())
{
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
    };
    m_server->Post("/WebServices/GemvaloService.asmx",
                   [this](const httplib::Request& request, httplib::Response& response) {
                       std::string action = request.get_header_value("SOAPAction");
                       if (action.size() >= 2 && action.front() == '"' && action.back() == '"')
                           action = action.substr(1, action.size() - 2);
                       const std::string operation = action.substr(action.rfind('/') + 1);
                       int status = 200;
                       const std::string body = respond(operation, request.body, status);
                       response.status = status;
                       response.set_content(body, "text/xml; charset=utf-8");
                   });
    m_server->set_tcp_nodelay(true);
    if (port > 0)
        m_port = m_server->bind_to_port("127.0.0.1", port) ? port : -1;
    else
        m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("the scripted service cannot listen");
    m_thread = std::thread([this] {
        m_server->listen_after_bind();
        m_listenEnded = true;
    });
    // stop() is ignored until the accept loop runs, so a service stopped before then would
    // never end: wait until it runs, or has given up.
    while (!m_server->is_running() && !m_listenEnded)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!m_server->is_running()) {
        m_thread.join();
        throw std::runtime_error("the scripted service does not accept connections");
    }
}

ScriptedService::~ScriptedService()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_released.notify_all();
    m_server->stop();
    m_thread.join();
}

std::string ScriptedService::url() const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + "/WebServices/GemvaloService.asmx?WSDL";
}

std::string ScriptedService::respond(const std::string& operation, const std::string& body,
                                     int& status)
{
    ServiceCall call{operation, {}};
    static const std::regex parameter("<(\\w+)>([^<]*)</\\1>");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), parameter);
         it != std::sregex_iterator(); ++it)
        call.arguments[(*it)[1]] = (*it)[2];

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
        m_released.wait(lock, [&] { return m_stopping || !m_held[operation]; });
        for (const std::string& delayed : {std::string(), operation})
            if (auto found = m_delays.find(delayed); found != m_delays.end())
                wait = found->second;
    }
    std::this_thread::sleep_for(wait);
    if (reply.fault) {
        status = 500;
        return envelope("<soap:Fault><faultcode>soap:Server</faultcode>"
                        "<faultstring>scripted failure of " +
                        operation + "</faultstring></soap:Fault>");
    }
    return envelope("<" + operation + "Response xmlns=\"" + m_namespace + "\"><" + operation +
                    "Result>" + escapeXml(reply.result) + "</" + operation + "Result></" +
                    operation + "Response>");
}

void ScriptedService::answer(const std::string& operation, ScriptedReply reply)
{
    std::lock_guard lock(m_mutex);
    m_answers[operation] = std::move(reply);
}

void ScriptedService::answerNext(const std::string& operation, ScriptedReply reply)
{
    std::lock_guard lock(m_mutex);
    m_nextAnswers[operation].push_back(std::move(reply));
}

void ScriptedService::hold(const std::string& operation)
{
    std::lock_guard lock(m_mutex);
    m_held[operation] = true;
}

void ScriptedService::release()
{
    {
        std::lock_guard lock(m_mutex);
        m_held.clear();
    }
    m_released.notify_all();
}

void ScriptedService::delay(const std::string& operation, std::chrono::milliseconds wait)
{
    std::lock_guard lock(m_mutex);
    m_delays[operation] = wait;
}

std::vector<ServiceCall> ScriptedService::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

std::vector<std::string> ScriptedService::operationsCalled() const
{
    std::vector<std::string> operations;
    for (const ServiceCall& call : calls())
        operations.push_back(call.operation);
    return operations;
}

void ScriptedService::clearCalls()
{
    std::lock_guard lock(m_mutex);
    m_calls.clear();
}

int closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

} // namespace gemvalo::test
