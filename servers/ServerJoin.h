#pragma once

#include <QString>

namespace vx {

class Model;
struct Services;

/// What the game is started with to join a server: "HOST:PORT", an IPv6 host in brackets, and
/// "?password=..." when a password is given.
QString joinArgument(const QString &host, quint16 gamePort, const QString &password = QString());

/// Starts the active game's executable with `argument` as its one argument, exactly as a map is
/// started: a native build directly, a Windows build through Wine in its prefix, in the game's
/// folder; a failure in its first seconds is explained as for maps. Raises the map start's
/// numbered errors.
void joinServer(const Model &model, Services &services, const QString &argument);

/// The desktop entry of this program, which must not be handed its own join addresses.
inline const QString kOwnDesktopEntry = QStringLiteral("vantorix.desktop");

/// Whether the join box hands its address to the desktop's "unreal" handler, as it always has:
/// only when one is registered and it is not this program. Otherwise the game is started.
bool joinThroughHandler(Services &services);

} // namespace vx
