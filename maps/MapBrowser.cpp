/*
 * Turns clicks on the classic window's game labels, mode labels and map list into changes of the
 * model's browser state, and starts the game on the chosen map. A game choice empties the list and
 * clears the mode; a mode choice fills the list again, and the list handlers then work on the name
 * selected in it. Path lookups go through chosenMapFile, so the date, the size and the note file
 * all belong to the same copy of a map. The choices themselves sit in static tables, which is why
 * the lookups can hand out references.
 */
#include "MapBrowser.h"

#include "FileLookup.h"
#include "FileNames.h"
#include "Model.h"
#include "RuntimeError.h"
#include "Services.h"
#include "ShellRun.h"
#include "Strings.h"

#include <QWidget>

#include <array>

namespace vx {

namespace {

const QString kEmptyPattern = QStringLiteral("*.GOD");

// gameChoice picks by position, so Unreal must stay first and Tournament second.
constexpr GameChoice kGameChoices[] = {
    {Game::Unreal, "Unreal Maps Selected", false},
    {Game::Tournament, "Unreal Tournament Maps Selected", true},
};

// The status line's words for each mode, in each game's menu order.
constexpr std::array<const char *, 3> kUnrealStatus = {
    "Unreal Death Match Selected", "Unreal Dark Match Selected", "Unreal Capture The Flag Selected"};
constexpr std::array<const char *, 4> kTournamentStatus = {
    "Tournament Death Match Selected", "Tournament Assault Match Selected", "Tournament CTF Match Selected",
    "Tournament Domination Match Selected"};

// Lays the two menus end to end, all Unreal modes before the Tournament ones; modeChoice counts on
// this order.
std::vector<ModeChoice> makeModeChoices()
{
    std::vector<ModeChoice> choices;
    for (const Game game : {Game::Unreal, Game::Tournament}) {
        const std::span<const Mode> modes = modesOf(game);
        // at() throws when modesOf lists more modes than the game has status words, so a new mode
        // needs its words in the array above.
        for (size_t place = 0; place < modes.size(); ++place)
            choices.push_back(
                {modes[place], game == Game::Unreal ? kUnrealStatus.at(place) : kTournamentStatus.at(place)});
    }
    return choices;
}

} // namespace

const GameChoice &gameChoice(Game game)
{
    return kGameChoices[game == Game::Unreal ? 0 : 1];
}

std::span<const ModeChoice> modeChoices()
{
    static const std::vector<ModeChoice> choices = makeModeChoices();
    return choices;
}

const ModeChoice &modeChoice(Game game, int place)
{
    // Skips the Unreal entries for a Tournament mode: with three of them, place 1 is entry 3 + 1 =
    // 4, "Tournament Assault Match Selected". The place counts from 0 and must lie within the
    // game's own menu, as [] does not check it.
    const size_t before = game == Game::Unreal ? 0 : modesOf(Game::Unreal).size();
    return modeChoices()[before + size_t(place)];
}

void OnGameLabelClick(Model &model, const GameChoice &choice)
{
    MapBrowserState &browser = model.browser();
    browser.list().showNothing(kEmptyPattern);
    if (choice.clearsDate)
        browser.setMapDate({});
    browser.setStatus(QString::fromUtf8(choice.status));
    model.setMode(std::nullopt);
    model.setActiveGame(choice.game);
}

void OnModeLabelClick(Model &model, const ModeChoice &choice)
{
    MapBrowserState &browser = model.browser();
    browser.setMapSize({});
    browser.setMapDate({});
    // The game's own ini names the folders it loads maps from; without one, its maps folder.
    QList<MapList::Folder> folders;
    // The model's folders are consulted only when the mode belongs to the active game; they are
    // read again first, so a changed ini takes effect on the next click.
    if (choice.mode.game == model.activeGame()) {
        model.readFolders();
        if (!model.folders().iniFile().isEmpty()) {
            for (const PackageFolder &folder : model.folders().folders()) {
                // Other package folders are passed over: a pattern ending in ".unr" or ".UNR"
                // counts, one ending in ".utx" does not.
                if (folder.pattern.endsWith(QLatin1String(".unr"), Qt::CaseInsensitive))
                    folders.append({folder.folder, folder.pattern});
            }
        }
    }
    // Also reached when the ini was read but names no folder of maps.
    if (folders.isEmpty())
        browser.list().setLocation(model.install(choice.mode.game).mapsFolder(), choice.mode.patternText());
    else
        browser.list().setLocation(folders, choice.mode.patternText());
    // Status and mode are set after setLocation, so an error raised there leaves both as they
    // were.
    browser.setStatus(QString::fromUtf8(choice.status));
    model.setMode(choice.mode);
}

QString chosenMapFile(const Model &model, const QString &name)
{
    const MapList &list = model.browser().list();
    return list.showsSeveralFolders() ? list.fileOf(name) : model.activeInstall().mapFile(name);
}

void OnMapListClick(Model &model, Services &services)
{
    MapBrowserState &browser = model.browser();
    const QString name = browser.selectedMap();
    browser.setStatus(QStringLiteral("Double click name to load  \u00a4 ") + displayFileName(name) +
                      QStringLiteral(" \u00a4 "));
    const QString path = chosenMapFile(model, name);
    browser.setMapDate(QStringLiteral("Created : ") + FileCreated(path, services.clock));
    const std::optional<qint64> size = FileSize(path);
    // When the size cannot be read the number is left out and the line still appears, as "Map size
    // :  kb.".
    browser.setMapSize(QStringLiteral("Map size : ") +
                       (size ? QString::number(kilobytes(*size)) : QString()) + QStringLiteral(" kb."));
}

void launchMap(const Model &model, Services &services, const QString &mapFileName)
{
    QString command = mapLaunchCommand(model.activeInstall().executable, mapFileName);
    ShellRun(command, kShowNoActivate, services.shell, services.processes);
}

void OnMapListDblClick(Model &model, Services &services)
{
    launchMap(model, services, model.browser().selectedMap());
}

void OnMapInformationClick(Model &model, Services &services, QWidget &window)
{
    const QString name = model.browser().selectedMap();
    QString base;
    try {
        // Drops a four-character extension: "DM-Deck.unr" has 11 characters and gives "DM-Deck".
        // An empty name asks for -4 characters, which raises the error caught below.
        base = str::Left(name, name.size() - 4);
    } catch (const RuntimeError &) {
        return; // no map chosen: nothing can be named, so nothing is shown
    }
    const QString mapFile = chosenMapFile(model, name);
    // The note lies beside the map with ".txt" in place of the last four characters, so in a list
    // of several folders it is sought where that map was found.
    const QString notePath = mapFile.left(mapFile.size() - 4) + QStringLiteral(".txt");
    if (FileExists(notePath)) {
        services.dialogs.message(displayFileName(pathAsOnDisk(notePath)));
        return;
    }
    window.hide();
    services.dialogs.message(QStringLiteral("There is no ") + displayFileName(base) +
                                 QStringLiteral(".txt file") + QStringLiteral("."),
                             QStringLiteral("Vantorix Pro Speaks"));
    window.show();
}

} // namespace vx
