#include "Wiring.h"

#include "DateTime.h"
#include "Events.h"
#include "GamePaths.h"
#include "Mainwin.h"
#include "MapBrowser.h"
#include "MapTips.h"
#include "Model.h"
#include "Services.h"
#include "Setup.h"
#include "Skin.h"
#include "Web.h"

#include <QMenu>

namespace vx {

namespace {

using C = MainwinControls;

// The labels of the drop panel and the mode menus, and the choice each makes.
constexpr std::pair<Label * C::*, Game> kGameLabels[] = {
    {&C::unrealMaps, Game::Unreal},
    {&C::tournamentMaps, Game::Tournament},
};

struct ModeLabel {
    Label *C::*label;
    Game game;
    int place; ///< in the game's menu
};
constexpr ModeLabel kModeLabels[] = {
    {&C::unrealDeathMatch, Game::Unreal, 0},         {&C::unrealDarkMatch, Game::Unreal, 1},
    {&C::unrealCaptureTheFlag, Game::Unreal, 2},     {&C::tournamentDeathMatch, Game::Tournament, 0},
    {&C::tournamentAssault, Game::Tournament, 1},    {&C::tournamentCaptureTheFlag, Game::Tournament, 2},
    {&C::tournamentDomination, Game::Tournament, 3},
};

// Runs a handler as an event: a numbered error it raises is shown, and the program goes on.
template <typename Signal, typename Sender, typename Handler>
void on(Mainwin &form, Dialogs &dialogs, Sender *sender, Signal signal, Handler handler)
{
    QObject::connect(sender, signal, &form, [&dialogs, handler] { runEvent(dialogs, handler); });
}

} // namespace

void connectMainwin(Mainwin &form, Model &model, Services &services, ServerQuery &query,
                    const SearchRoots &roots, const MainwinActions &actions)
{
    const MainwinControls &ui = form.ui();
    Dialogs &dialogs = services.dialogs;
    connectSkin(form, services);

    for (const auto &[label, game] : kGameLabels) {
        on(form, dialogs, ui.*label, &Label::clicked,
           [&model, game = game] { OnGameLabelClick(model, gameChoice(game)); });
    }
    for (const ModeLabel &mode : kModeLabels) {
        on(form, dialogs, ui.*mode.label, &Label::clicked,
           [&model, &mode] { OnModeLabelClick(model, modeChoice(mode.game, mode.place)); });
    }
    on(form, dialogs, ui.mapList, &FileListBox::clicked, [&] { OnMapListClick(model, services); });
    on(form, dialogs, ui.mapList, &FileListBox::doubleClicked, [&] { OnMapListDblClick(model, services); });
    for (Label *information : {ui.unrealMapInformation, ui.tournamentMapInformation})
        on(form, dialogs, information, &Label::clicked,
           [&] { OnMapInformationClick(model, services, form); });
    connectMapTips(form, *ui.mapList, model);

    for (Label *link : {ui.dudiDozeMaps, ui.gamingLinks}) {
        on(form, dialogs, link, &Label::clicked, [&] {
            form.ui().focusSink->setFocus();
            OnMapSiteClick(services);
        });
    }
    on(form, dialogs, ui.joinServer, &Label::clicked,
       [&, openServers = actions.openServers] {
           OnJoinServerClick(model, services, query, form, {QString(), openServers});
       });
    on(form, dialogs, ui.mapBox, &PictureBox::doubleClicked,
       [] { MakeDesktopShortcut(QStringLiteral("Drennick"), kHomePageAddress); });

    const std::pair<CommandButton *, Game> chooseButtons[] = {{ui.chooseUnreal, Game::Unreal},
                                                              {ui.chooseTournament, Game::Tournament}};
    for (const auto &[button, game] : chooseButtons) {
        on(form, dialogs, button, &QPushButton::clicked, [&, game = game] {
            form.ui().focusSink->setFocus();
            OnChooseExecutableClick(model, services, game);
        });
    }

    connectClock(form, services.clock);

    // The window's menu, in the desktop's own style.
    auto *menu = new QMenu(&form);
    menu->setObjectName(QStringLiteral("windowMenu"));
    QAction *library = menu->addAction(QStringLiteral("Map &Library..."));
    library->setObjectName(QStringLiteral("mapLibrary"));
    library->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    library->setShortcutContext(Qt::WindowShortcut);
    form.addAction(library); // the shortcut works while the window has the focus, menu or not
    QObject::connect(library, &QAction::triggered, &form, [open = actions.openLibrary] {
        if (open)
            open();
    });
    QAction *servers = menu->addAction(QStringLiteral("Find &Servers..."));
    servers->setObjectName(QStringLiteral("findServers"));
    servers->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));
    servers->setShortcutContext(Qt::WindowShortcut);
    form.addAction(servers);
    QObject::connect(servers, &QAction::triggered, &form, [open = actions.openServers] {
        if (open)
            open();
    });
    QAction *installMaps = menu->addAction(QStringLiteral("&Install Maps..."));
    installMaps->setObjectName(QStringLiteral("installMaps"));
    QObject::connect(installMaps, &QAction::triggered, &form, [install = actions.installMaps] {
        if (install)
            install();
    });
    menu->addSeparator();
    QAction *findGames = menu->addAction(QStringLiteral("Find Games Again"));
    findGames->setObjectName(QStringLiteral("findGamesAgain"));
    QObject::connect(findGames, &QAction::triggered, &form, [&model, &services, roots = roots] {
        runEvent(services.dialogs, [&] { OnFindGamesAgainClick(model, services, roots); });
    });
    QObject::connect(&form, &Mainwin::menuRequested, menu, [menu](QPoint at) { menu->popup(at); });
}

} // namespace vx
