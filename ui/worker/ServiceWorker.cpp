/*
 * Keeps slow service calls off the thread that wants their answers. send() numbers a batch and
 * posts it to the worker's event loop, where run() makes its calls one by one and emits an outcome
 * for each until one fails. Those signals cross back to the line's thread, which passes them on
 * only while m_aborted is unset. Shutdown has a fixed order: set the flag, abort the transport,
 * quit the event loop, join, and only then delete the worker.
 */
#include "ui/worker/ServiceWorker.h"

#include "service/client/HttpRio.h"
#include "service/contract/ServiceErrors.h"
#include "service/transport/SystemProxy.h"
#include "ui/rules/Numbers.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

namespace gemvalo {

namespace {

QString messageOf(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

// Runs one call; a failure of the service or of the program becomes data.
template <typename Call> std::optional<CallFailure> failureOf(Call&& call)
{
    // Handlers are tried from top to bottom, so std::exception must stay below the specific types
    // or their kinds would all become Other.
    try {
        call();
        return std::nullopt;
    } catch (const CallAborted&) {
        // An abort is no failure: it passes through to run(), which returns without a signal.
        throw;
    } catch (const TransportError& error) {
        return CallFailure{FailureKind::Transport, messageOf(error)};
    } catch (const ServerFault& error) {
        return CallFailure{FailureKind::ServerFault, messageOf(error)};
    } catch (const UnreadableAnswer& error) {
        return CallFailure{FailureKind::UnreadableAnswer, messageOf(error)};
    } catch (const ConversionError& error) {
        return CallFailure{FailureKind::Conversion, messageOf(error)};
    } catch (const ConvertError& error) {
        return CallFailure{FailureKind::Conversion, messageOf(error)};
    } catch (const std::exception& error) {
        return CallFailure{FailureKind::Other, messageOf(error)};
    } catch (...) {
        return CallFailure{FailureKind::Other, QStringLiteral("Unknown error")};
    }
}

} // namespace

ServiceWorker::ServiceWorker(InvocationRegistry& registry, const std::string& url,
                             TransportTimeouts timeouts, CredentialsPrompt prompt)
    : m_rio(std::make_unique<HttpRio>(registry))
{
    m_rio->setUrl(url);
    m_rio->setTimeouts(timeouts);
    m_rio->setProxyLookup(systemProxyLookup());
    // The transport fails a call whose prompt gave nothing like any other transport failure; the
    // worker remembers it to tell the window the sign-in was cancelled.
    if (prompt)
        prompt = [this, ask = std::move(prompt)](const CredentialsRequest& request) {
            std::optional<Credentials> answer = ask(request);
            if (!answer)
                m_promptGaveNothing = true;
            return answer;
        };
    // An empty prompt goes on unwrapped; a wrapper would look like a real prompt and throw when it
    // called the empty function.
    m_rio->setCredentialsPrompt(std::move(prompt));
}

// Defined here because the header only declares HttpRio, and unique_ptr needs the complete type to
// delete it.
ServiceWorker::~ServiceWorker() = default;

void ServiceWorker::abort()
{
    m_rio->abort();
}

void ServiceWorker::run(BatchId batch, const std::vector<ServiceCall>& calls)
{
    for (int index = 0; index < static_cast<int>(calls.size()); ++index) {
        const ServiceCall& call = calls[index];
        Value value;
        std::optional<CallFailure> failure;
        // Left set, it would turn a later call's plain transport failure into SignInCancelled.
        m_promptGaveNothing = false;
        try {
            // An unknown operation or an error from check lands in failure too, the former as
            // Other.
            failure = failureOf([&] {
                // Each call asks the proxy afresh for the interface, which applies its options.
                m_rio->getGemvaloServiceSoap();
                const Operation* operation = findOperation(call.operation);
                if (!operation)
                    throw std::logic_error("no operation " + call.operation + " in the contract");
                value = m_rio->invoke(*operation, call.arguments);
                if (call.check)
                    call.check(value);
            });
        } catch (const CallAborted&) {
            return;
        }
        if (failure) {
            if (failure->kind == FailureKind::Transport && m_promptGaveNothing)
                failure->kind = FailureKind::SignInCancelled;
            emit failed(batch, index, *failure);
            return;
        }
        // With three calls of which the second fails, the window gets answered for index 0 and
        // failed for index 1; index 2 is never made.
        emit answered(batch, index, value);
    }
}

ServiceLine::ServiceLine(InvocationRegistry& registry, const std::string& url, QObject* parent,
                         TransportTimeouts timeouts, CredentialsPrompt prompt)
    : QObject(parent), m_worker(new ServiceWorker(registry, url, timeouts, std::move(prompt)))
{
    // A QObject with a parent can't change threads, so the worker has none and the destructor
    // deletes it.
    m_worker->moveToThread(&m_thread);
    // The line's own signals pass on only what arrives before stop().
    connect(m_worker, &ServiceWorker::answered, this,
            [this](BatchId batch, int index, const Value& value) {
                // Tested on delivery, not on emission, so an answer already queued when abort()
                // comes is dropped.
                if (!m_aborted)
                    emit answered(batch, index, value);
            });
    connect(m_worker, &ServiceWorker::failed, this,
            [this](BatchId batch, int index, const CallFailure& failure) {
                if (!m_aborted)
                    emit failed(batch, index, failure);
            });
    m_thread.setObjectName(QStringLiteral("service"));
    m_thread.start();
}

ServiceLine::~ServiceLine()
{
    stop();
    delete m_worker;
}

BatchId ServiceLine::send(std::vector<ServiceCall> calls)
{
    // The first batch is 1. An aborted line still hands out a new number, but no signal will carry
    // it.
    const BatchId batch = ++m_lastBatch;
    if (m_aborted)
        return batch;
    ServiceWorker* worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker, batch, calls = std::move(calls)] { worker->run(batch, calls); },
        Qt::QueuedConnection);
    return batch;
}

void ServiceLine::abort()
{
    if (m_aborted.exchange(true))
        return;
    // quit() takes effect only once run() returns, so the call in progress has to be cut short as
    // well.
    m_worker->abort();
    m_thread.quit();
}

void ServiceLine::stop()
{
    abort();
    m_thread.wait();
}

void stopLines(std::initializer_list<ServiceLine*> lines)
{
    for (ServiceLine* line : lines)
        line->abort();
    // The abort() inside stop() now finds the flag set and returns, leaving only the join.
    for (ServiceLine* line : lines)
        line->stop();
}

} // namespace gemvalo
