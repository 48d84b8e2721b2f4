#pragma once

#include "Game.h"
#include "Mainwin.h"

#include <vector>

namespace vx {

/// A game label of the drop panel: which menu it shows and what the status line says.
struct GameChoice {
    Label *MainwinControls::*label;
    Game game;
    const char *status;
    bool clearsDate;
};

/// A mode label of a mode menu: the map pattern it lists and what the status line says.
struct ModeChoice {
    Label *MainwinControls::*label;
    Game game;
    const char *pattern;
    const char *status;
};

const std::vector<GameChoice> &gameChoices();
const std::vector<ModeChoice> &modeChoices();

/// The labels "Map Information" of the two mode menus.
inline constexpr Label *MainwinControls::*kMapInformationLabels[] = {
    &MainwinControls::unrealMapInformation, &MainwinControls::tournamentMapInformation};

} // namespace vx
