#pragma once

#include "GameSearch.h"

#include <QObject>
#include <QStringList>

#include <memory>

namespace vx {

class DownloadInstaller;
class LibraryWindow;
class ServerListWindow;
class Mainwin;
class Model;
class ServerQuery;
struct Services;

/// Drives the window's life: Load, show, the close and terminate requests, Unload. The window
/// shows `model` from the start.
class App final : public QObject {
    Q_OBJECT
public:
    /// `roots`: where Load looks for installed games; `query`: the join box's server question.
    App(Mainwin &form, Model &model, Services &services, ServerQuery &query, SearchRoots roots,
        QObject *parent = nullptr);
    ~App() override;

    /// Runs Load and shows the window. False when this instance must end at once.
    bool start();
    /// A terminate signal: the window unloads as if closed. An open message box is answered
    /// first, and before Load has finished the unload waits for it, so nothing half-loaded is saved.
    /// From then on failures go to standard error: nothing waits on a message box.
    void terminate();
    /// Another instance asked for the window: show, restore and raise it.
    void bringBack();
    /// Opens the map library (made on first use), or brings it to the front.
    void openLibrary();
    /// The map library's window, once it has been opened.
    LibraryWindow *library() const { return m_library.get(); }
    /// Opens the server list (made on first use), or brings it to the front.
    void openServers();
    ServerListWindow *servers() const { return m_servers.get(); }
    /// Opens the join box with `address` asked (an "unreal://" link), the window brought back.
    void openJoinBox(const QString &address);

    /// Installs these files into the active game (dropped, chosen or handed over), the window
    /// brought back.
    void installFiles(const QStringList &files);
    /// "Install Maps...": the chooser of files, then the install.
    void chooseFilesToInstall();
    DownloadInstaller &installer() { return *m_installer; }

    bool loaded() const { return m_loaded; }

private:
    Mainwin &m_form;
    Model &m_model;
    Services &m_services;
    SearchRoots m_roots;
    bool m_loading = false;
    bool m_loaded = false;
    bool m_terminatePending = false;
    std::unique_ptr<LibraryWindow> m_library;
    std::unique_ptr<ServerListWindow> m_servers;
    std::unique_ptr<DownloadInstaller> m_installer;
    ServerQuery &m_query;
};

} // namespace vx
