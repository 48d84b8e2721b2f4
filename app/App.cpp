#include "App.h"

#include "DateTime.h"
#include "Events.h"
#include "Mainwin.h"
#include "MapBrowser.h"
#include "MapTips.h"
#include "Services.h"
#include "Setup.h"
#include "Skin.h"
#include "Startup.h"
#include "Web.h"

#include <QApplication>
#include <QTimer>

namespace vx {

App::App(Mainwin &form, Services &services, SearchRoots roots, QObject *parent)
    : QObject(parent), m_form(form), m_services(services), m_roots(std::move(roots))
{
    connectSkin(m_form, m_services);
    connectMapBrowser(m_form, m_services);
    connectMapTips(m_form);
    connectWeb(m_form, m_services);
    connectClock(m_form, m_services.clock);
    connectSetup(m_form, m_services);
    connect(&m_form, &Mainwin::unloading, this, [this] {
        if (m_loaded)
            runEvent(m_services.dialogs, [this] { UnloadMainwin(m_form, m_services, m_terminatePending); });
    });
    m_services.processes.setEarlyExitHandler([this](const EarlyExit &exit) {
        if (m_terminatePending)
            m_services.dialogs.printError(exit.message());
        else
            m_services.dialogs.message(exit.message(), kAppTitle);
    });
}

App::~App()
{
    m_services.processes.setEarlyExitHandler({});
}

bool App::start()
{
    m_loading = true;
    bool keepRunning = true;
    runEvent(m_services.dialogs, [&] { keepRunning = LoadMainwin(m_form, m_services, m_roots); });
    m_loading = false;
    if (!keepRunning)
        return false;
    m_loaded = true;
    // Before the first show, so that the window is mapped with the states already on it.
    m_services.windows.keepOffTaskbar(m_form);
    m_form.show(); // the clock ticks from now on whenever its line is in view
    if (m_terminatePending)
        QTimer::singleShot(0, &m_form, &QWidget::close);
    return true;
}

void App::terminate()
{
    m_terminatePending = true;
    // A message box holds its handler up; answer it, and close the window once the handler
    // has run to its end.
    if (QWidget *modal = QApplication::activeModalWidget()) {
        modal->close();
        QTimer::singleShot(0, this, &App::terminate);
        return;
    }
    if (m_loading)
        return; // start() closes the window once Load has finished
    if (m_loaded)
        m_form.close();
    else
        QCoreApplication::quit();
}

void App::bringBack()
{
    if (m_loaded)
        m_services.windows.bringBack(m_form);
}

} // namespace vx
