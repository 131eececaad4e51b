#pragma once

// Calls of the price service off the window's thread. A ServiceLine owns a thread with a worker
// on it, and the worker owns its own proxy (and so its own libcurl handles). The window hands
// the line a batch of calls; they run there one after another, and each answer, or the failure
// that ends the batch, comes back to the window's thread as a queued signal carrying plain data.
// Nothing the worker does throws on its thread or shows anything.

#include "service/contract/Operations.h"
#include "service/transport/HttpTransport.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace gemvalo {

class HttpRio;
class InvocationRegistry;

// The kinds of failure a caller may tell apart; the window tells only a cancelled sign-in from
// the rest. SignInCancelled: the service or a proxy wanted credentials and the prompt gave none
// (the user cancelled, now or before).
enum class FailureKind {
    Transport,
    ServerFault,
    UnreadableAnswer,
    Conversion,
    Other,
    SignInCancelled
};

struct CallFailure {
    FailureKind kind = FailureKind::Other;
    QString message;
};

// One call: an operation of the contract with values of its parameter types, in order.
struct ServiceCall {
    std::string operation;
    std::vector<Value> arguments;
    // Runs on the worker's thread on the answer before it is reported; an error it throws fails
    // the call, so the calls after it are not made. Must touch nothing of the window.
    std::function<void(const Value&)> check;
};

using BatchId = std::uint64_t;

// Lives on the line's thread; only ServiceLine talks to it.
class ServiceWorker : public QObject {
    Q_OBJECT

public:
    // The prompt, when given, is asked on the worker's thread when the service or a proxy wants
    // credentials; without one such a call fails.
    ServiceWorker(InvocationRegistry& registry, const std::string& url, TransportTimeouts timeouts,
                  CredentialsPrompt prompt = {});
    ~ServiceWorker() override;

    // On the worker's thread: the calls in order until one fails.
    void run(BatchId batch, const std::vector<ServiceCall>& calls);
    // From any thread: the call in progress and all later ones end without a report.
    void abort();

signals:
    void answered(gemvalo::BatchId batch, int index, const gemvalo::Value& value);
    void failed(gemvalo::BatchId batch, int index, const gemvalo::CallFailure& failure);

private:
    std::unique_ptr<HttpRio> m_rio;
    bool m_promptGaveNothing = false; // during the call under way
};

class ServiceLine : public QObject {
    Q_OBJECT

public:
    // The address is checked here: a bad one throws the transport's error at once. The prompt is
    // the worker's (see ServiceWorker).
    ServiceLine(InvocationRegistry& registry, const std::string& url, QObject* parent = nullptr,
                TransportTimeouts timeouts = {}, CredentialsPrompt prompt = {});
    // Stops the line.
    ~ServiceLine() override;

    // Queues the calls behind those sent before; returns the batch's number, new for each batch.
    BatchId send(std::vector<ServiceCall> calls);

    // Aborts the call in progress and drops the queued ones, without waiting for the thread.
    // Nothing is reported after this, not even an answer that was on its way; later sends are
    // dropped.
    void abort();
    // Aborts, then joins the thread.
    void stop();
    // From any thread.
    bool aborted() const { return m_aborted; }
    const QThread* workerThread() const { return &m_thread; }

signals:
    void answered(gemvalo::BatchId batch, int index, const gemvalo::Value& value);
    void failed(gemvalo::BatchId batch, int index, const gemvalo::CallFailure& failure);

private:
    QThread m_thread;
    ServiceWorker* m_worker = nullptr;
    BatchId m_lastBatch = 0;
    std::atomic<bool> m_aborted{false};
};

// Aborts every line, then joins them: no line waits for another's thread to end before its own
// call is aborted.
void stopLines(std::initializer_list<ServiceLine*> lines);

} // namespace gemvalo
