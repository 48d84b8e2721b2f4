/*
 * Holds two constant tables that tie the game and mode labels to their game, their status text
 * and, for modes, the file pattern to list.
 */
#include "ModeTable.h"

namespace vx {

const std::vector<GameChoice> &gameChoices()
{
    using C = MainwinControls;
    // The first column points to a member of MainwinControls, so the table exists without a
    // window; applying it to a controls object gives the label.
    static const std::vector<GameChoice> table = {
        {&C::unrealMaps, Game::Unreal, "Unreal Maps Selected", false},
        {&C::tournamentMaps, Game::Tournament, "Unreal Tournament Maps Selected", true},
    };
    return table;
}

const std::vector<ModeChoice> &modeChoices()
{
    using C = MainwinControls;
    // A pattern alone does not identify a row: DM*.unr and CTF*.unr stand under both games.
    static const std::vector<ModeChoice> table = {
        {&C::unrealDeathMatch, Game::Unreal, "DM*.unr", "Unreal Death Match Selected"},
        {&C::unrealDarkMatch, Game::Unreal, "DK*.unr", "Unreal Dark Match Selected"},
        {&C::unrealCaptureTheFlag, Game::Unreal, "CTF*.unr", "Unreal Capture The Flag Selected"},
        {&C::tournamentDeathMatch, Game::Tournament, "DM*.unr", "Tournament Death Match Selected"},
        {&C::tournamentAssault, Game::Tournament, "AS*.unr", "Tournament Assault Match Selected"},
        {&C::tournamentCaptureTheFlag, Game::Tournament, "CTF*.unr", "Tournament CTF Match Selected"},
        {&C::tournamentDomination, Game::Tournament, "DOM*.unr", "Tournament Domination Match Selected"},
    };
    return table;
}

} // namespace vx
