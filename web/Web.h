#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace vx {

class Model;
class ServerQuery;
class Shell;
struct Services;

/// The map site both web links open: a public collection of maps for both games.
inline const QString kMapSiteAddress = QStringLiteral("https://unrealarchive.org/");
/// The maker's home page, which the desktop shortcut points to.
inline const QString kHomePageAddress = QStringLiteral("https://unrealarchive.org/");

/// Hands an address to the shell's "open"; raises 17 when the shell refuses it.
void OpenWithShell(Shell &shell, const QString &target);

/// The address that joins a game server: "unreal://" + what the user typed + "/index.unr".
QString joinAddress(const QString &server);

void OnMapSiteClick(Services &services); ///< "DudiDoze Maps" and "Gaming Links"
/// What the join box opens with, beyond the classic box.
struct JoinBoxRequest {
    /// The address asked at opening (an "unreal://" link given to the program); empty: the
    /// classic default.
    QString address;
    /// Opens the server list; when set, the box offers "Servers...", which closes it and calls this.
    std::function<void()> openServers;
};

/// "Join Server": the window is out of view while the join box asks for a server; the box's
/// status line asks the typed server through `query`. OK hands the address to the desktop's
/// "unreal" handler when another program is registered for it, else starts the game on it.
void OnJoinServerClick(Model &model, Services &services, ServerQuery &query, QWidget &window,
                       const JoinBoxRequest &request = {});

/// Joins a typed server by starting the active game with "HOST:PORT"; raises 52 when the text
/// names no server.
void JoinByStartingGame(Model &model, Services &services, const QString &server);

/// Puts an internet shortcut NAME.url to the address on the user's desktop, replacing one of
/// that name. Raises 76 when there is no desktop folder and 75 when it cannot be written.
void MakeDesktopShortcut(const QString &name, const QString &address);

} // namespace vx
