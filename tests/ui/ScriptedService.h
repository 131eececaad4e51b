#pragma once

// A price service for the window's tests: listens on 127.0.0.1 on an ephemeral port, answers
// each operation with its scripted result or a SOAP fault, and records every call in order as
// it arrives. Answers can be held back until the test releases them, or delayed.

#include "tests/service/ScriptedServer.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace gemvalo::test {

struct ServiceCall {
    std::string operation;
    std::map<std::string, std::string> arguments; // parameter element name to its text
};

struct ScriptedReply {
    bool fault = false;
    std::string result; // the result element's text

    static ScriptedReply value(std::string text) { return {false, std::move(text)}; }
    static ScriptedReply failure() { return {true, {}}; }
};

class ScriptedService {
public:
    // Starts with an answer for every operation the window calls, listening on the port given or
    // on an ephemeral one; returns once it accepts connections.
    explicit ScriptedService(std::string serviceNamespace, int port = 0);
    // Releases every held answer first.
    ~ScriptedService();
    ScriptedService(const ScriptedService&) = delete;
    ScriptedService& operator=(const ScriptedService&) = delete;

    std::string url() const;
    int port() const { return m_server->port(); }

    // The answer from now on for every call of the operation.
    void answer(const std::string& operation, ScriptedReply reply);
    // Answers for the next calls of the operation, one each, before the standing answer.
    void answerNext(const std::string& operation, ScriptedReply reply);

    // From now on the answers of the operation wait until release(); its calls are recorded
    // as they arrive.
    void hold(const std::string& operation);
    // Lets every held answer go and holds nothing more.
    void release();
    // Every answer of the operation ("" for all of them) leaves after this long.
    void delay(const std::string& operation, std::chrono::milliseconds wait);
    // From now on a call without this Authorization header is answered 401 with a Basic
    // challenge for the realm, and not recorded as a call; challenges() counts them.
    void requireAuthorization(std::string authorization, std::string realm);
    int challenges() const;

    std::vector<ServiceCall> calls() const;
    std::vector<std::string> operationsCalled() const;
    void clearCalls();

private:
    std::optional<Action> challenged(const RecordedRequest& request);
    Action respond(const std::string& operation, const std::string& body);

    std::string m_namespace;
    mutable std::mutex m_mutex;
    std::map<std::string, ScriptedReply> m_answers;
    std::map<std::string, std::deque<ScriptedReply>> m_nextAnswers;
    std::vector<ServiceCall> m_calls;
    std::map<std::string, bool> m_held;
    std::map<std::string, std::chrono::milliseconds> m_delays;
    std::string m_authorization; // empty: none needed
    std::string m_realm;
    int m_challenges = 0;
    bool m_stopping = false;
    std::condition_variable m_released;
    std::unique_ptr<ScriptedServer> m_server; // last, so it ends first
};

// A port on 127.0.0.1 where nothing listens (bound once and released).
int closedPort();

} // namespace gemvalo::test
