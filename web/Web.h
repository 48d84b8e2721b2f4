#pragma once

#include <QString>

namespace vx {

class Mainwin;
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

void OnMapSiteClick(Mainwin &form, Services &services);    ///< "DudiDoze Maps" and "Gaming Links"
void OnJoinServerClick(Mainwin &form, Services &services); ///< "Join Server"

/// Puts an internet shortcut NAME.url to the address on the user's desktop, replacing one of
/// that name. Raises 76 when there is no desktop folder and 75 when it cannot be written.
void MakeDesktopShortcut(const QString &name, const QString &address);

/// Connects the links, the join and the hidden shortcut writer to the window.
void connectWeb(Mainwin &form, Services &services);

} // namespace vx
