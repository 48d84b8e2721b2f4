#include "App.h"

#include "DownloadInstaller.h"
#include "Events.h"
#include "LibraryWindow.h"
#include "Mainwin.h"
#include "MainwinView.h"
#include "MapIndex.h"
#include "MasterList.h"
#include "Model.h"
#include "ServerListWindow.h"
#include "Services.h"
#include "Settings.h"
#include "Startup.h"
#include "Web.h"
#include "Wiring.h"

#include <QApplication>
#include <QTimer>

namespace vx {

App::App(Mainwin &form, Model &model, Services &services, ServerQuery &query, SearchRoots roots,
         QObject *parent)
    : QObject(parent), m_form(form), m_model(model), m_services(services), m_roots(std::move(roots)),
      m_installer(std::make_unique<DownloadInstaller>(model, services)), m_query(query)
{
    showModel(m_form, m_model);
    connectMainwin(m_form, m_model, m_services, query, m_roots,
                   {[this] { openLibrary(); }, [this] { openServers(); }, [this] { chooseFilesToInstall(); }});
    connect(&m_form, &Mainwin::filesDropped, this, &App::installFiles);
    connect(m_installer.get(), &DownloadInstaller::folderContentsChanged, this, [this] {
        if (m_library && m_library->isVisible())
            m_library->reload();
    });
    connect(&m_form, &Mainwin::unloading, this, [this] {
        // The other windows go with the classic one, which keeps the settings.
        if (m_library && m_library->isVisible())
            m_library->close();
        if (m_servers && m_servers->isVisible())
            m_servers->close();
        if (m_loaded)
            runEvent(m_services.dialogs,
                     [this] { UnloadMainwin(m_form, m_model, m_services, m_terminatePending); });
    });
    m_services.processes.setEarlyExitHandler([this](const EarlyExit &exit) {
        if (m_terminatePending)
            m_services.dialogs.printError(exit.message());
        else
            m_services.dialogs.message(exit.message());
    });
}

App::~App()
{
    m_services.processes.setEarlyExitHandler({});
}

void App::openLibrary()
{
    if (!m_loaded)
        return;
    if (!m_library) {
        m_library = std::make_unique<LibraryWindow>(m_model, m_services, MapIndex::defaultPath());
        m_library->restoreLayout(
            QByteArray::fromBase64(m_services.settings
                                       .read(settings::kApplication, settings::kSection,
                                             settings::kLibraryLayout.name, settings::kLibraryLayout.fallback)
                                       .toLatin1()));
        connect(m_library.get(), &LibraryWindow::installMapsRequested, this, &App::chooseFilesToInstall);
        connect(m_library.get(), &LibraryWindow::filesDropped, this, &App::installFiles);
        connect(m_library.get(), &LibraryWindow::closed, this, [this] {
            m_services.settings.save(settings::kApplication, settings::kSection,
                                     settings::kLibraryLayout.name,
                                     QString::fromLatin1(m_library->saveLayout().toBase64()));
        });
    } else if (m_library->isVisible()) {
        m_library->reload(); // opening the window is the time to read the game's folders again
    }
    m_library->setWindowState(m_library->windowState() & ~Qt::WindowMinimized);
    m_library->show();
    m_library->raise();
    m_library->activateWindow();
}

void App::openServers()
{
    if (!m_loaded)
        return;
    if (!m_servers) {
        // The masters are looked up at each refresh: the setting, else the game's own ini file.
        auto masters = [this] {
            const QString setting = m_services.settings.read(settings::kApplication, settings::kSection,
                                                             settings::kMasters.name, settings::kMasters.fallback);
            const MasterGame game =
                m_model.activeGame() == Game::Unreal ? MasterGame::Unreal : MasterGame::Tournament;
            return configuredMasters(setting, m_model.folders().iniFile(), game);
        };
        m_servers = std::make_unique<ServerListWindow>(m_model, m_services, masters);
        m_servers->restoreLayout(
            QByteArray::fromBase64(m_services.settings
                                       .read(settings::kApplication, settings::kSection,
                                             settings::kServersLayout.name, settings::kServersLayout.fallback)
                                       .toLatin1()));
        connect(m_servers.get(), &ServerListWindow::closed, this, [this] {
            m_services.settings.save(settings::kApplication, settings::kSection, settings::kServersLayout.name,
                                     QString::fromLatin1(m_servers->saveLayout().toBase64()));
        });
    }
    m_servers->setWindowState(m_servers->windowState() & ~Qt::WindowMinimized);
    m_servers->show();
    m_servers->raise();
    m_servers->activateWindow();
}

void App::openJoinBox(const QString &address)
{
    if (!m_loaded)
        return;
    bringBack();
    runEvent(m_services.dialogs, [&] {
        OnJoinServerClick(m_model, m_services, m_query, m_form, {address, [this] { openServers(); }});
    });
}

void App::installFiles(const QStringList &files)
{
    if (!m_loaded || files.isEmpty())
        return;
    m_installer->install(files);
}

void App::chooseFilesToInstall()
{
    if (m_loaded)
        m_installer->chooseAndInstall();
}

bool App::start()
{
    m_loading = true;
    bool keepRunning = true;
    runEvent(m_services.dialogs, [&] { keepRunning = LoadMainwin(m_form, m_model, m_services, m_roots); });
    m_loading = false;
    if (!keepRunning)
        return false;
    m_loaded = true;
    // Only the one running program gets here: an install a kill cut short is its to undo.
    m_installer->undoInterruptedInstalls();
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
