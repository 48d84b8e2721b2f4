#pragma once

#include <QString>

namespace vx {

class Mainwin;

enum class Game { Unreal, Tournament };

/// The game whose mode menu is shown: Unreal while its menu sits at the top of the control panel.
Game ActiveGame(const Mainwin &form);

/// The executable path the user gave for a game, as typed in the setup panel.
QString ExecutablePath(const Mainwin &form, Game game);

/// The folder above the executable's folder, with its trailing separator; the executable's own
/// folder when there is no folder above it; empty when the path names no folder at all.
QString GameRoot(const QString &executablePath);

/// The game's folder of maps: its root followed by "maps".
QString MapsFolder(const QString &root);

/// A file in the game's folder of maps.
QString MapPath(const QString &root, const QString &fileName);

} // namespace vx
