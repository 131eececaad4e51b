/*
 * Measures what one scroll step of the marquee costs, on a shown and on a hidden window. Each run
 * builds a window with the marquee set up, finds the timer inside it and raises the timer's signal
 * by hand, so no iteration waits for the scroll interval. The QApplication has to exist before the
 * first widget, so main creates it before it runs the benchmarks.
 */
#include "controls/ChLed.h"

#include <QApplication>

#include <benchmark/benchmark.h>

using gemvalo::TChLed;
using gemvalo::WindowTimer;

namespace {

// The main window's marquee with the broadcast text, scrolling on a shown window (or hidden,
// which leaves out the copy to the screen).
struct MainWindowMarquee {
    QWidget window;
    // Owned by window, which deletes it as its child.
    TChLed* led = new TChLed(&window);

    explicit MainWindowMarquee(bool shown)
    {
        window.resize(648, 638);
        led->setGeometry(22, 81, 607, 49);
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(11);
        led->setFont(font);
        led->setText(QStringLiteral("欢迎使用钻石价格计算器，祝您选购愉快！"));
        led->setTextAlign(TChLed::alScroll);
        led->setCellSize(2);
        led->setBorderWidth(0);
        led->setForeColor(Qt::white);
        led->setShadowColor(QColor(64, 64, 64));
        led->setScrollSpeed(100);
        led->finishLoading();
        if (shown)
            window.show();
        // Delivers the events pending from the set-up and from show(), so that they do not fall
        // into the first measured step.
        QCoreApplication::processEvents();
    }
};

void ScrollStep(benchmark::State& state)
{
    MainWindowMarquee marquee(state.range(0) != 0);
    WindowTimer* timer = marquee.led->findChild<WindowTimer*>();
    for (auto _ : state)
        emit timer->timeout();
    benchmark::DoNotOptimize(marquee.led->scrollOffset());
}
BENCHMARK(ScrollStep)->ArgName("shown")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Without a platform chosen by the caller, Qt draws off screen and needs no display; set the
    // variable to measure a real one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
