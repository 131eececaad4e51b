// The window against the reference price service on loopback: how long its creation takes
// (design, pictures and the start-up load's nine calls), the nine calls alone, and one price
// refresh. The service runs as a child process on a free port with a fresh database.

#include "Application.h"
#include "BuildSettings.h"
#include "GemvaloService.h"
#include "InvocationRegistry.h"
#include "MessageBoxes.h"
#include "untMain.h"

#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

namespace {

using namespace gemvalo;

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
    MessagePresenter previous = setMessagePresenter([this](const Message&) { ++failures; });
    ~FailureWatch() { setMessagePresenter(std::move(previous)); }
};

void WindowCreation(benchmark::State& state)
{
    const std::string url = service().url();
    FailureWatch watch;
    for (auto _ : state) {
        auto window = std::make_unique<TfrmMain>(url);
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
    if (watch.failures)
        state.SkipWithError("a service call failed");
}
BENCHMARK(WindowCreation)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The start-up load's calls through a new proxy, as the window makes them: the first one opens
// the connection.
void StartupCalls(benchmark::State& state)
{
    const std::string url = service().url();
    for (auto _ : state) {
        HttpRio proxy(invocationRegistry());
        proxy.setUrl(url);
        benchmark::DoNotOptimize(proxy.getGemvaloServiceSoap()->getMaxWeight());
        for (auto ask : {&GemvaloServiceSoap::getGBWZ, &GemvaloServiceSoap::getGBLink,
                         &GemvaloServiceSoap::get4CUrl, &GemvaloServiceSoap::getColorLink,
                         &GemvaloServiceSoap::getClarityLink, &GemvaloServiceSoap::getCutLink,
                         &GemvaloServiceSoap::getWeightLink, &GemvaloServiceSoap::getBTGBWZ})
            benchmark::DoNotOptimize((*proxy.getGemvaloServiceSoap().*ask)());
    }
}
BENCHMARK(StartupCalls)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One tick that finds a changed cut: both prices asked and shown.
void RefreshRound(benchmark::State& state)
{
    FailureWatch watch;
    TfrmMain window(service().url());
    window.trkCarat->setPosition(30);
    int cut = 0;
    for (auto _ : state) {
        cut = cut == 4 ? 3 : 4;
        window.trkCut->setPosition(cut);
        window.Timer4Timer(window.Timer4);
    }
    if (watch.failures)
        state.SkipWithError("a service call failed");
}
BENCHMARK(RefreshRound)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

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
