#include "ModeTable.h"

namespace vx {

const std::vector<GameChoice> &gameChoices()
{
    static const std::vector<GameChoice> table = {
        {4, Game::Unreal, "Unreal Maps Selected", false},
        {5, Game::Tournament, "Unreal Tournament Maps Selected", true},
    };
    return table;
}

const std::vector<ModeChoice> &modeChoices()
{
    static const std::vector<ModeChoice> table = {
        {6, Game::Unreal, "DM*.unr", "Unreal Death Match Selected"},
        {7, Game::Unreal, "DK*.unr", "Unreal Dark Match Selected"},
        {8, Game::Unreal, "CTF*.unr", "Unreal Capture The Flag Selected"},
        {13, Game::Tournament, "DM*.unr", "Tournament Death Match Selected"},
        {12, Game::Tournament, "AS*.unr", "Tournament Assault Match Selected"},
        {11, Game::Tournament, "CTF*.unr", "Tournament CTF Match Selected"},
        {14, Game::Tournament, "DOM*.unr", "Tournament Domination Match Selected"},
    };
    return table;
}

} // namespace vx
