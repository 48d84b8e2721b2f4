// The drop panel's slides frame by frame: when each shape change happens, on the real window
// with the real event loop, beside the same slides run without their pause and the screen's
// refresh period. Prints figures; asserts nothing. Uses $DISPLAY when set, else offscreen.
#include "Mainwin.h"
#include "Processes.h"
#include "Screen.h"
#include "Shapes.h"
#include "Slides.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <cstdio>
#include <vector>

namespace {

// The time of every move of the drop panel, which each frame makes with its shape change.
class FrameClock final : public QObject {
public:
    explicit FrameClock(QWidget &panel) { panel.installEventFilter(this); }
    void start()
    {
        m_times.clear();
        m_clock.start();
    }
    const std::vector<double> &times() const { return m_times; }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Move)
            m_times.push_back(double(m_clock.nsecsElapsed()) / 1e6);
        return false;
    }

private:
    QElapsedTimer m_clock;
    std::vector<double> m_times;
};

// The slides as they were before they were paced: events run, no pause.
class Unpaced final : public vx::Processes {
public:
    void processEvents() override { QCoreApplication::processEvents(); }
    void processEventsFor(std::chrono::microseconds) override { processEvents(); }
    bool startDetached(const QString &, const QStringList &, const QString &, const QStringList &,
                       QString *) override
    {
        return false;
    }
    bool startWatched(const QString &, const QStringList &, const QString &, const QStringList &,
                      QString *) override
    {
        return false;
    }
    vx::BriefRun startAndAwait(const QString &, const QStringList &, const QString &,
                               std::chrono::milliseconds) override
    {
        return {};
    }
};

void report(const char *what, const std::vector<double> &times)
{
    std::printf("%-22s %2zu frames, last at %6.1f ms; frame times:", what, times.size(),
                times.empty() ? 0.0 : times.back());
    for (size_t i = 0; i < times.size(); ++i)
        std::printf(" %.1f", times[i]);
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    vx::prepareApplicationForMainwin();
    QApplication app(argc, argv);
    vx::QtScreen screen;
    vx::Mainwin form(screen);
    vx::placeDropPanel(form);
    vx::shapeWindow(form);
    form.show();
    QApplication::processEvents();
    FrameClock clock(*form.ui().dropPanel);
    std::printf("platform %s, refresh %.1f Hz: one frame is %.2f ms\n",
                qPrintable(QApplication::platformName()), screen.refreshRate(),
                1000.0 / screen.refreshRate());

    vx::QtProcesses paced;
    Unpaced unpaced;
    for (int round = 0; round < 3; ++round) {
        clock.start();
        vx::SlidePanelDown(form, paced);
        report("opening, paced", clock.times());
        clock.start();
        vx::SlidePanelUp(form, paced);
        report("closing, paced", clock.times());
        clock.start();
        vx::SlidePanelDown(form, unpaced);
        report("opening, unpaced", clock.times());
        clock.start();
        vx::SlidePanelUp(form, unpaced);
        report("closing, unpaced", clock.times());
    }
    return 0;
}
