// The window and the price service on loopback.
//
// WindowCreation: the window made and its start-up load landed, against the reference service
// (a child process on a free port with a fresh database).
//
// RefreshStall: how long the window's event loop stands still while prices are asked of a
// service that answers after 200 ms: a 5 ms timer runs throughout, and its longest lateness over
// 50 refreshes (ticks driven directly) is the stall, goal under 20 ms. Beside it, in the same
// run, the same calls made synchronously on the bench's event-loop thread, as the window once
// made them; the counter sync_over_worker is the ratio of the two longest stalls. The medians of
// each refresh's longest stall go beside them.
//
// AbortLatency: how long ServiceLine::stop() takes while a call hangs in its transfer (the
// service holds the answer), until stop() has joined the line's thread. Goal: under 5 ms at the
// median. The transfer's poll is left at its default, so the figure is the wake-up's.

#include "service/client/HttpRio.h"
#include "service/soap/GemvaloService.h"
#include "service/soap/InvocationRegistry.h"
#include "settings/BuildSettings.h"
#include "tests/ui/ScriptedService.h"
#include "ui/window/Application.h"
#include "ui/window/MessageBoxes.h"
#include "ui/window/untMain.h"
#include "ui/worker/ServiceWorker.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace gemvalo;
using namespace std::chrono_literals;

class ReferenceService {
public:
    ReferenceService()
    {
        if (!m_dataDir.isValid())
            throw std::runtime_error("no temporary folder for the service's database");
        m_process.setProgram(QStringLiteral(GEMVALO_SERVER));
        m_process.setArguments({"--port", "0", "--db", m_dataDir.filePath("prices.db"),
                                "--namespace", settings::kServiceNamespace});
        m_process.start();
        QByteArray output;
        while (!output.contains('\n') && m_process.waitForReadyRead(10'000))
            output += m_process.readAllStandardOutput();
        if (!output.startsWith("listening "))
            throw std::runtime_error("the reference service did not start: " +
                                     output.toStdString());
        m_port = output.mid(10).trimmed().toInt();
    }
    ~ReferenceService()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5'000))
            m_process.kill();
    }

    std::string url() const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) +
               "/WebServices/GemvaloService.asmx?WSDL";
    }

private:
    QTemporaryDir m_dataDir;
    QProcess m_process;
    int m_port = 0;
};

ReferenceService& service()
{
    static ReferenceService running;
    return running;
}

// Any message box means a call failed, which would make the figures meaningless.
struct FailureWatch {
    int failures = 0;
    MessagePresenter previous = setMessagePresenter([this](const Message&, MessageClosed) {
        ++failures;
        return MessageCloser([] {});
    });
    ~FailureWatch() { setMessagePresenter(std::move(previous)); }
};

// Runs the event loop until the condition holds, without sleeping between events as
// QTest::qWaitFor does, which would read as stalls.
bool runUntil(const std::function<bool()>& condition)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > 20'000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

const QString kCalculating = QString::fromUtf8(kCalculatingText);

bool pricesShown(const TfrmMain& window)
{
    const QString own = window.lblQuenlorDiamondPrice->text();
    return !own.isEmpty() && own != kCalculating;
}

void WindowCreation(benchmark::State& state)
{
    const std::string url = service().url();
    FailureWatch watch;
    for (auto _ : state) {
        auto window = std::make_unique<TfrmMain>(url);
        // The load has landed once the foot-note, its last answer, stands.
        const QString designFootNote = window->lblCaption->text();
        if (!runUntil([&] { return window->lblCaption->text() != designFootNote; })) {
            state.SkipWithError("the start-up load did not land");
            break;
        }
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
    if (watch.failures)
        state.SkipWithError("a service call failed");
}
BENCHMARK(WindowCreation)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The longest lateness of a 5 ms timer while `work` runs to its end in the event loop.
class StallMeter {
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kPeriodMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last - kPeriodMs * 1'000'000);
            m_last = now;
        });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_timer.start();
    }
    // The longest lateness since the last lap, in milliseconds.
    double lap() { return double(std::exchange(m_longest, 0)) / 1e6; }
    void stop() { m_timer.stop(); }

private:
    static constexpr int kPeriodMs = 5;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

constexpr int kRefreshes = 50;

void RefreshStall(benchmark::State& state)
{
    test::ScriptedService slow(settings::kServiceNamespace);
    FailureWatch watch;
    auto window = std::make_unique<TfrmMain>(slow.url());
    if (!runUntil([&] { return window->lblCaption->text() == QStringLiteral("*价格仅供参考"); })) {
        state.SkipWithError("the start-up load did not land");
        return;
    }
    window->trkCarat->setPosition(30);
    slow.delay("", 200ms);
    HttpRio proxy(invocationRegistry());
    proxy.setUrl(slow.url());
    StallMeter meter;
    // The longest stall of each refresh.
    std::vector<double> worker;
    std::vector<double> synchronous;
    int cut = 0;
    for (auto _ : state) {
        meter.start();
        for (int refresh = 0; refresh < kRefreshes; ++refresh) {
            cut = cut == 4 ? 3 : 4;
            window->trkCut->setPosition(cut);
            QTimer::singleShot(0, window.get(), [&] { window->Timer4Timer(window->Timer4); });
            if (!runUntil([&] { return window->lblQuenlorDiamondPrice->text() == kCalculating; }) ||
                !runUntil([&] { return pricesShown(*window); })) {
                state.SkipWithError("a refresh did not land");
                return;
            }
            worker.push_back(meter.lap());
        }
        meter.stop();

        state.PauseTiming();
        meter.start();
        for (int refresh = 0; refresh < kRefreshes; ++refresh) {
            bool done = false;
            // Later than the meter's next tick, so that two refreshes never run back to back
            // without a tick between them.
            QTimer::singleShot(20, [&] {
                for (const char* operation : {"getQuenlorDiamondPrice", "getMarketDiamondPrice"}) {
                    const std::array<Value, 4> stone{std::string("K"), std::string("SI2"),
                                                     std::string(refresh % 2 ? "EX" : "VG"), 0.3f};
                    proxy.getGemvaloServiceSoap();
                    benchmark::DoNotOptimize(proxy.invoke(*findOperation(operation), stone));
                }
                done = true;
            });
            runUntil([&] { return done; });
            synchronous.push_back(meter.lap());
        }
        meter.stop();
        state.ResumeTiming();
    }
    window.reset();
    // The longest of all, the goal's figure; the median shows what a machine busy with other
    // work adds to it.
    const auto longest = [](const std::vector<double>& stalls) {
        return *std::max_element(stalls.begin(), stalls.end());
    };
    const auto median = [](std::vector<double> stalls) {
        std::nth_element(stalls.begin(), stalls.begin() + stalls.size() / 2, stalls.end());
        return stalls[stalls.size() / 2];
    };
    state.counters["worker_stall_ms"] = longest(worker);
    state.counters["worker_median_ms"] = median(worker);
    state.counters["sync_stall_ms"] = longest(synchronous);
    state.counters["sync_median_ms"] = median(synchronous);
    state.counters["sync_over_worker"] = longest(synchronous) / longest(worker);
    if (watch.failures)
        state.SkipWithError("a service call failed");
}
BENCHMARK(RefreshStall)->Unit(benchmark::kMillisecond)->Iterations(1);

constexpr int kStops = 50;

double millisecondsOf(std::chrono::steady_clock::duration span)
{
    return std::chrono::duration<double, std::milli>(span).count();
}

void AbortLatency(benchmark::State& state)
{
    std::vector<double> stops;
    for (auto _ : state) {
        for (int stop = 0; stop < kStops; ++stop) {
            // A service of its own each time: a held answer keeps one of its threads.
            test::ScriptedService service(settings::kServiceNamespace);
            service.hold("getGBWZ");
            ServiceLine line(invocationRegistry(), service.url());
            const std::size_t before = service.calls().size();
            line.send({{"getGBWZ", {}, {}}});
            for (int wait = 0; wait < 1000 && service.calls().size() == before; ++wait)
                std::this_thread::sleep_for(1ms);
            if (service.calls().size() == before) {
                state.SkipWithError("the call never reached the service");
                return;
            }
            // Past the connection's own 200 ms timer, so that only the wake-up ends the wait.
            std::this_thread::sleep_for(250ms);
            const auto started = std::chrono::steady_clock::now();
            line.stop();
            stops.push_back(millisecondsOf(std::chrono::steady_clock::now() - started));
        }
    }
    std::sort(stops.begin(), stops.end());
    state.counters["median_ms"] = stops[stops.size() / 2];
    state.counters["max_ms"] = stops.back();
}
BENCHMARK(AbortLatency)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    registerGemvaloService(invocationRegistry(), settings::kServiceNamespace);
    registerMainWindowOptions(invocationRegistry());
    TApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
