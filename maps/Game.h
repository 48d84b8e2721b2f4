#pragma once

#include <QString>

namespace vx {

class Mainwin;

enum class Game { Unreal, Tournament };

/// Where the two mode menus stand. The Unreal menu's Tops are twips inside the control panel;
/// the Tournament menu's are pixels inside the window. The game whose menu is shown is the
/// active one: Unreal while its menu's Top is below kUnrealMenuActiveBelow.
namespace menu {
inline constexpr int kUnrealShown = 0;
inline constexpr int kTournamentShown = 20;
inline constexpr int kHidden = 5000;
inline constexpr int kUnrealMenuActiveBelow = 50;
} // namespace menu

/// The game whose mode menu is shown: Unreal while its menu sits at the top of the control panel.
Game activeGame(const Mainwin &form);

/// Shows one game's mode menu and puts the other's out of view.
void showModeMenu(Mainwin &form, Game game);

/// The executable path the user gave for a game, as typed in the setup panel.
QString executablePath(const Mainwin &form, Game game);

/// The folder above the executable's folder, with its trailing separator; the executable's own
/// folder when there is no folder above it; empty when the path names no folder at all.
QString gameRoot(const QString &executablePath);

/// The game's folder of maps: its root followed by "maps".
QString mapsFolder(const QString &root);

/// A file in the game's folder of maps.
QString mapFilePath(const QString &root, const QString &fileName);

/// A Linux path as the file on disk spells it (the maps folder may be "Maps", not "maps"); any
/// other path as the user wrote it.
QString pathAsOnDisk(const QString &path);

} // namespace vx
