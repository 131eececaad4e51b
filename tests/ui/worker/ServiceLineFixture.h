/*
 * Turns the answers and failures of a ServiceLine into strings in one vector, so that a test
 * checks content and order with a single comparison. A test calls open() first, since line is null
 * until then, and sends its batches next. It then waits either with the event loop running or
 * without it.
 */
#pragma once

// A service line on its own against the scripted service, with what it reports as text.

#include "service/soap/InvocationRegistry.h"
#include "settings/BuildSettings.h"
#include "tests/ui/ScriptedService.h"
#include "ui/worker/ServiceWorker.h"

#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace gemvalo::test {

class Line : public testing::Test {
protected:
    void open(const std::string& url, TransportTimeouts timeouts = {})
    {
        line = std::make_unique<ServiceLine>(invocationRegistry(), url, nullptr, timeouts);
        // Without a context object the lambda runs directly in the thread that emits the signal;
        // reports has no lock, so that has to be the test's own thread.
        QObject::connect(line.get(), &ServiceLine::answered,
                         [this](BatchId batch, int index, const Value& value) {
                             reports.push_back(said(batch, index) + describe(value));
                         });
        QObject::connect(line.get(), &ServiceLine::failed,
                         [this](BatchId batch, int index, const CallFailure&) {
                             reports.push_back(said(batch, index) + "failed");
                         });
    }
    static std::string said(BatchId batch, int index)
    {
        // Batch 3, index 1 gives "3.1 "; the space at the end lets the result be appended
        // directly.
        return std::to_string(batch) + "." + std::to_string(index) + " ";
    }
    static std::string describe(const Value& value)
    {
        if (const auto* text = std::get_if<std::string>(&value))
            return *text;
        // QString::number keeps six significant digits, so 5.99f reads "5.99", where
        // std::to_string would give "5.990000".
        if (const auto* number = std::get_if<float>(&value))
            return QString::number(*number).toStdString();
        return "?";
    }
    static std::vector<gemvalo::ServiceCall> calls(std::initializer_list<const char*> operations)
    {
        std::vector<gemvalo::ServiceCall> batch;
        for (const char* operation : operations)
            batch.push_back({operation, {}, {}});
        return batch;
    }
    bool waitForReports(std::size_t count)
    {
        // Returns as soon as the count is reached, so a test that must rule out further reports
        // has to wait a little longer.
        return QTest::qWaitFor([&] { return reports.size() >= count; }, 10'000);
    }
    // Waits for the service's calls without running the event loop, so that what the line has
    // reported meanwhile stays queued.
    bool waitForCallsQueued(std::size_t count)
    {
        // 1000 rounds of 10 ms give up after about 10 s.
        for (int wait = 0; wait < 1000; ++wait) {
            if (service.calls().size() >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // How long stop() takes.
    std::chrono::steady_clock::duration timedStop()
    {
        const auto started = std::chrono::steady_clock::now();
        line->stop();
        return std::chrono::steady_clock::now() - started;
    }

    // Declared before line and so destroyed after it: the service is still there while the line is
    // torn down.
    ScriptedService service{settings::kServiceNamespace};
    std::unique_ptr<ServiceLine> line;
    std::vector<std::string> reports;
};

} // namespace gemvalo::test
