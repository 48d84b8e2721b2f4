#pragma once

#include <QString>

namespace vx {

class Clock;
class Mainwin;
struct GameChoice;
struct ModeChoice;
struct Services;

/// Shows a game's mode menu and empties the list, keeping its folder.
void OnGameLabelClick(Mainwin &form, const GameChoice &choice);
/// Lists a mode's maps from the game's folder of maps.
void OnModeLabelClick(Mainwin &form, const ModeChoice &choice);
/// Tells how to start the selected map and shows its date and size.
void OnMapListClick(Mainwin &form, Services &services);
/// Starts the active game on the selected map.
void OnMapListDblClick(Mainwin &form, Services &services);
/// Reports the selected map's note file, or that it has none.
void OnMapInformationClick(Mainwin &form, Services &services);

/// The command line of a map launch: the executable and the map's file name, each in quotes
/// when it holds a space. Raises 52 for an executable path that no command line can carry whole:
/// one with a double quote and a space, or beginning with a double quote.
QString mapLaunchCommand(const QString &executablePath, const QString &mapFileName);

/// Connects the map browser's handlers to the window's controls.
void connectMapBrowser(Mainwin &form, Services &services);

} // namespace vx
