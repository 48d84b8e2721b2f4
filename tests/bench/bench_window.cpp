// The real program against a bare Qt window (bare_window.cpp) on the same X display, in one run:
//   bench_window startup  time from the process start to the window being mapped, and peak
//                         memory; medians of interleaved runs, with and without games installed
//   bench_window idle     processor time while nothing happens: the program with the setup panel
//                         out of view and in view, the bare window without and with a 1 ms timer
// $VXP_BENCH_BEFORE may name another build of the program to measure beside this one.
// Every program is given a private session bus, as a desktop gives it one: without a bus, the
// D-Bus library tries to launch one on each start, a cost no desktop user pays. dbus-daemon
// must be installed for that; $VXP_BENCH_NO_BUS=1 measures without a bus.
// Needs $VXP_TEST_DISPLAY or $DISPLAY (tools/test's private display, or Xvfb with a window
// manager). Prints figures; asserts nothing. Each program runs in a sandbox of its own.
#include "Sandbox.h"
#include "X11Probe.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <poll.h>
#include <string>
#include <unistd.h>

#include <X11/Xlib.h>
#include <vector>

using namespace std::chrono_literals;
using vx::test::X11Probe;

namespace {

// $VXP_BENCH_RUNS interleaved runs (default 7); more settle the medians on a busy machine.
int runCount()
{
    bool ok = false;
    const int runs = qEnvironmentVariableIntValue("VXP_BENCH_RUNS", &ok);
    return ok && runs > 0 ? runs : 7;
}
const QString kProgramTitle = QStringLiteral("Vantorix Pro");
const QString kBareTitle = QStringLiteral("Bare Qt window");

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

long statusField(qint64 pid, const char *field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::strlen(field)));
    }
    return -1;
}

// Processor time used so far, user and system, in seconds.
double cpuSeconds(qint64 pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i)
        fields >> skip;
    double user = 0, system = 0;
    fields >> user >> system;
    return (user + system) / double(sysconf(_SC_CLK_TCK));
}

struct Started {
    QProcess *process;
    double mappedMs;
};

// A session bus of the bench's own, for as long as the bench runs.
class PrivateSessionBus {
public:
    PrivateSessionBus()
    {
        if (qEnvironmentVariableIntValue("VXP_BENCH_NO_BUS") == 1)
            return;
        const QString address = QStringLiteral("unix:path=") + m_folder.home() + QStringLiteral("/bus");
        m_daemon.setStandardErrorFile(QProcess::nullDevice()); // it complains of its file limit
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                        QStringLiteral("--address=") + address, QStringLiteral("--print-address=1")});
        // The daemon prints its address once it listens.
        if (m_daemon.waitForStarted(5000) && m_daemon.waitForReadyRead(5000))
            m_address = address;
    }
    ~PrivateSessionBus()
    {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
    const QString &address() const { return m_address; }

private:
    vx::test::Sandbox m_folder;
    QProcess m_daemon;
    QString m_address;
};

class Bench {
public:
    Bench(X11Probe &probe, QString display) : m_probe(probe), m_display(std::move(display))
    {
        // Told of every window mapped on the screen, without asking: polling would compete with
        // the program for the processor.
        m_x = XOpenDisplay(m_display.toLocal8Bit().constData());
        XSelectInput(m_x, DefaultRootWindow(m_x), SubstructureNotifyMask);
        XSync(m_x, False);
    }
    ~Bench() { XCloseDisplay(m_x); }

    // Waits for the next window of the screen to be mapped, up to a limit.
    bool waitForMap(const QElapsedTimer &since)
    {
        const int fd = ConnectionNumber(m_x);
        while (since.elapsed() < 15000) {
            while (XPending(m_x)) {
                XEvent event;
                XNextEvent(m_x, &event);
                if (event.type == MapNotify && !event.xmap.override_redirect)
                    return true;
            }
            pollfd waiting{fd, POLLIN, 0};
            ::poll(&waiting, 1, 100);
        }
        return false;
    }

    Started start(const QString &program, const QStringList &arguments, const QString &title,
                  const vx::test::Sandbox &sandbox)
    {
        while (XPending(m_x)) { // what came before this start does not count
            XEvent event;
            XNextEvent(m_x, &event);
        }
        auto *process = new QProcess;
        QProcessEnvironment env = sandbox.environment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        if (!m_bus.address().isEmpty())
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(sandbox.home());
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        QElapsedTimer timer;
        timer.start();
        process->start(program, arguments);
        waitForMap(timer);
        const double mappedMs = double(timer.nsecsElapsed()) / 1e6;
        X11Probe::waitUntil([&] { return m_probe.countWindows(title) > 0; }, 15s); // it was this one
        return {process, mappedMs};
    }

    static void stop(QProcess *process)
    {
        process->kill();
        process->waitForFinished(5000);
        delete process;
    }

    bool hasBus() const { return !m_bus.address().isEmpty(); }

    X11Probe &m_probe;
    QString m_display;
    Display *m_x = nullptr;
    PrivateSessionBus m_bus;
};

void startup(Bench &bench)
{
    vx::test::Sandbox plain;
    vx::test::writeFile(plain.configHome() + QStringLiteral("/VantorixPro/VantorixPro.ini"),
                        "[Settings]\nWPL=Yes\n");
    vx::test::Sandbox installed;
    vx::test::writeFile(installed.configHome() + QStringLiteral("/VantorixPro/VantorixPro.ini"),
                        "[Settings]\nWPL=Yes\n");
    const QString binary =
        installed.dataHome() + QStringLiteral("/OldUnreal/UnrealTournament/System64/ut-bin-amd64");
    vx::test::writeFile(binary, "#!/bin/sh\n");
    QFile::setPermissions(binary, QFile::permissions(binary) | QFile::ExeOwner);
    vx::test::Sandbox bare;

    struct Row {
        const char *what;
        QString program;
        QStringList arguments;
        QString title;
        const vx::test::Sandbox *sandbox;
        std::vector<double> ms, peakKiB;
    } rows[] = {
        {"bare Qt window", QStringLiteral(VXP_BARE_WINDOW), {}, kBareTitle, &bare, {}, {}},
        {"bare window with text",
         QStringLiteral(VXP_BARE_WINDOW),
         {QStringLiteral("--text")},
         kBareTitle,
         &bare,
         {},
         {}},
        {"program, no games", QStringLiteral(VXP_BINARY), {}, kProgramTitle, &plain, {}, {}},
        {"program, a game found", QStringLiteral(VXP_BINARY), {}, kProgramTitle, &installed, {}, {}},
    };
    std::vector<Row> all(std::begin(rows), std::end(rows));
    // Another build of the program, such as an older one, measured in the same run.
    const QString before = qEnvironmentVariable("VXP_BENCH_BEFORE");
    if (!before.isEmpty())
        all.push_back({"program, other build", before, {}, kProgramTitle, &plain, {}, {}});
    const int runs = runCount();
    for (int run = 0; run < runs; ++run) {
        for (Row &row : all) {
            const Started started = bench.start(row.program, row.arguments, row.title, *row.sandbox);
            row.ms.push_back(started.mappedMs);
            ::usleep(300000); // whatever it does right after showing counts toward its peak
            row.peakKiB.push_back(double(statusField(started.process->processId(), "VmHWM:")));
            Bench::stop(started.process);
        }
    }
    std::printf("start-up to the mapped window, medians of %d interleaved runs, %s:\n", runs,
                bench.hasBus() ? "with a private session bus" : "with no session bus");
    const double bareMs = median(all[0].ms), bareKiB = median(all[0].peakKiB);
    for (const Row &row : all)
        std::printf("  %-22s %7.1f ms (%.2f times the bare window), peak memory %7.0f KiB (%.2f times)\n",
                    row.what, median(row.ms), median(row.ms) / bareMs, median(row.peakKiB),
                    median(row.peakKiB) / bareKiB);
}

double idleSeconds(qint64 pid, std::chrono::milliseconds span)
{
    const double before = cpuSeconds(pid);
    ::usleep(useconds_t(std::chrono::microseconds(span).count()));
    return cpuSeconds(pid) - before;
}

void idle(Bench &bench, X11Probe &probe)
{
    constexpr auto kSpan = 5s;
    vx::test::Sandbox sandbox;
    vx::test::writeFile(sandbox.configHome() + QStringLiteral("/VantorixPro/VantorixPro.ini"),
                        "[Settings]\nWPL=Yes\n");
    std::printf("processor time over %lld s of idling:\n", static_cast<long long>(kSpan.count()));
    for (const bool timer : {false, true}) {
        const Started bare =
            bench.start(QStringLiteral(VXP_BARE_WINDOW),
                        timer ? QStringList{QStringLiteral("--timer")} : QStringList{}, kBareTitle, sandbox);
        ::usleep(1000000);
        std::printf("  bare Qt window%-22s %6.3f s\n", timer ? ", 1 ms timer" : "",
                    idleSeconds(bare.process->processId(), kSpan));
        Bench::stop(bare.process);
    }
    const QString before = qEnvironmentVariable("VXP_BENCH_BEFORE");
    if (!before.isEmpty()) {
        const Started other = bench.start(before, {}, kProgramTitle, sandbox);
        ::usleep(1000000);
        std::printf("  other build, setup out of view   %6.3f s\n",
                    idleSeconds(other.process->processId(), kSpan));
        Bench::stop(other.process);
    }
    const Started program = bench.start(QStringLiteral(VXP_BINARY), {}, kProgramTitle, sandbox);
    ::usleep(1000000);
    std::printf("  program, setup panel out of view %6.3f s\n",
                idleSeconds(program.process->processId(), kSpan));
    const auto window = probe.waitForWindow(kProgramTitle, 5s);
    if (window) {
        const QPoint origin = probe.geometry(*window).topLeft();
        probe.click(origin + QPoint(275, 124)); // "Options..."
        ::usleep(500000);
        probe.click(origin + QPoint(240, 175)); // "Vantorix Setup"
        ::usleep(1000000);
        std::printf("  program, setup panel in view     %6.3f s\n",
                    idleSeconds(program.process->processId(), kSpan));
    }
    Bench::stop(program.process);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString display = qEnvironmentVariable("VXP_TEST_DISPLAY");
    if (display.isEmpty())
        display = qEnvironmentVariable("DISPLAY");
    X11Probe probe(display);
    if (!probe.valid()) {
        std::fprintf(stderr, "bench_window: no X display (VXP_TEST_DISPLAY or DISPLAY)\n");
        return 1;
    }
    Bench bench(probe, display);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("startup");
    if (mode == QLatin1String("idle"))
        idle(bench, probe);
    else
        startup(bench);
    return 0;
}
