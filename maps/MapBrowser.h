#pragma once

#include "Modes.h"

#include <QString>

#include <span>

class QWidget;

namespace vx {

class Model;
struct Services;

/// A game choice of the drop panel: the game whose menu it shows, what the status line says, and
/// whether it clears the date line.
struct GameChoice {
    Game game;
    const char *status;
    bool clearsDate;
};

/// A mode choice of a mode menu: the mode whose maps it lists and what the status line says.
struct ModeChoice {
    Mode mode;
    const char *status;
};

/// The choice that shows a game: "Unreal Maps" and "Unreal Tournament Maps".
const GameChoice &gameChoice(Game game);
/// The modes of both menus as the classic window offers them.
std::span<const ModeChoice> modeChoices();
/// The choice of a game's mode, by the mode's place in the game's menu.
const ModeChoice &modeChoice(Game game, int place);

/// Shows a game's mode menu and empties the list, keeping its folder.
void OnGameLabelClick(Model &model, const GameChoice &choice);
/// Lists a mode's maps from the game's folder of maps. When the folder cannot be listed the
/// error is raised and the list, its mode and the status stay as they were.
void OnModeLabelClick(Model &model, const ModeChoice &choice);
/// Tells how to start the chosen map and shows its date and size.
void OnMapListClick(Model &model, Services &services);
/// Starts the active game on the chosen map.
void OnMapListDblClick(Model &model, Services &services);
/// Reports the chosen map's note file, or that it has none; the window is out of view while
/// the second is said.
void OnMapInformationClick(Model &model, Services &services, QWidget &window);

/// The file of a map the classic list shows: from the folder the list found it in when it lists
/// the game's folders, else in the active game's maps folder.
QString chosenMapFile(const Model &model, const QString &name);

/// Starts the active game on a map of its maps folder, as a double click on the map does; an
/// empty name starts the game with no map.
void launchMap(const Model &model, Services &services, const QString &mapFileName);

} // namespace vx
