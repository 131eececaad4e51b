// Starts the program, watches the screen until a pixel of its window shows the expected colour,
// and then, with nobody touching it, measures the processor time it takes over some seconds.
// Prints the time from start to first paint in milliseconds and the idle load in per cent of one
// core (not measured when SECONDS is 0); ends the program at the end.
//
// usage: first-paint-probe X Y RRGGBB SECONDS PROGRAM [ARGUMENTS...]

#include <QColor>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QThread>

#include <unistd.h>

#include <cstdio>
#include <optional>

namespace {

// User and system time of a process so far, in clock ticks.
std::optional<long long> processorTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    // Fields after the command name, which may hold spaces: state is field 3, utime 14, stime 15.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return std::nullopt;
    return fields[11].toLongLong() + fields[12].toLongLong();
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 6) {
        std::fprintf(stderr,
                     "usage: first-paint-probe X Y RRGGBB SECONDS PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    const int x = arguments[1].toInt();
    const int y = arguments[2].toInt();
    const QColor expected(QStringLiteral("#") + arguments[3]);
    const int seconds = arguments[4].toInt();
    QScreen* screen = QGuiApplication::primaryScreen();
    const auto shown = [&] {
        const QImage pixel = screen->grabWindow(0, x, y, 1, 1).toImage();
        return !pixel.isNull() && QColor(pixel.pixel(0, 0)) == expected;
    };
    if (shown()) {
        std::fprintf(stderr, "first-paint-probe: the colour is on the screen already\n");
        return 2;
    }

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer clock;
    clock.start();
    program.start(arguments[5], arguments.mid(6));
    if (!program.waitForStarted(10'000)) {
        std::fprintf(stderr, "first-paint-probe: %s did not start\n", qPrintable(arguments[5]));
        return 1;
    }
    while (!shown()) {
        if (clock.elapsed() > 30'000 || program.state() == QProcess::NotRunning) {
            std::fprintf(stderr, "first-paint-probe: no first paint\n");
            return 1;
        }
        QThread::msleep(2);
    }
    std::printf("start to first paint: %lld ms\n", static_cast<long long>(clock.elapsed()));
    std::fflush(stdout);
    if (seconds <= 0) {
        program.terminate();
        if (!program.waitForFinished(5'000))
            program.kill();
        return 0;
    }

    // Let the start settle (the first price timer ticks), then measure.
    QThread::sleep(1);
    const auto before = processorTicks(program.processId());
    QElapsedTimer idle;
    idle.start();
    QThread::sleep(seconds);
    const auto after = processorTicks(program.processId());
    const double elapsed = idle.nsecsElapsed() / 1e9;
    if (!before || !after) {
        std::fprintf(stderr, "first-paint-probe: the program ended\n");
        return 1;
    }
    const double used = double(*after - *before) / double(sysconf(_SC_CLK_TCK));
    std::printf("idle over %.1f s: %.2f s of processor time, %.2f %% of one core\n", elapsed, used,
                100.0 * used / elapsed);

    program.terminate();
    if (!program.waitForFinished(5'000))
        program.kill();
    return 0;
}
