#include "Startup.h"

#include "Events.h"
#include "FileLookup.h"
#include "GamePaths.h"
#include "JoinHistory.h"
#include "Mainwin.h"
#include "Model.h"
#include "Module1.h"
#include "Services.h"
#include "Settings.h"
#include "Shapes.h"
#include "Slides.h"

namespace vx {

namespace {

QString readSetting(Services &services, const settings::Key &key)
{
    return services.settings.read(settings::kApplication, settings::kSection, key.name, key.fallback);
}

void saveSetting(Services &services, const settings::Key &key, const QString &value)
{
    services.settings.save(settings::kApplication, settings::kSection, key.name, value);
}

} // namespace

bool LoadMainwin(Mainwin &form, Model &model, Services &services, const SearchRoots &roots)
{
    if (EndIfAlreadyRunning(services.application))
        return false; // the caller ends this instance without showing or saving anything

    if (readSetting(services, settings::kWallpaperDone) == QLatin1String("No")) {
        const QString picture = services.application.executableFolder() + QStringLiteral("\\vxp.bmp");
        if (FileExists(picture))
            SetWallpaper(services.wallpaper, picture);
        else
            services.dialogs.message(QStringLiteral("Failed to load BMP. This is a NON-Critical error"),
                                     QStringLiteral("Vantorix Pro Initial Startup"));
    }

    // A stored path is kept; an empty one stands for the installed game, else the default.
    InstalledGames installed(roots);
    for (const Game game : {Game::Unreal, Game::Tournament})
        model.setExecutable(
            game, startingExecutablePath(game, readSetting(services, settings::pathKey(game)), installed));
    model.setJoinHistory(decodeJoinHistory(readSetting(services, settings::kJoinHistory)));
    model.setFavourites(decodeFavourites(readSetting(services, settings::kFavourites)));

    MakeTopmost(services.windows, form);
    CenterForm(services.screen, form);

    // An unreadable current folder is reported; the window still comes up.
    runEvent(services.dialogs, [&] {
        MapList &list = model.browser().list();
        list.setPattern(QStringLiteral("*.opp"));
        list.refresh();
    });

    arrangeFirstView(form);
    return true;
}

void arrangeFirstView(Mainwin &form)
{
    placeDropPanel(form);
    shapeWindow(form);
}

void UnloadMainwin(Mainwin &form, const Model &model, Services &services, bool terminating)
{
    releaseBaseShape(form);
    saveSetting(services, settings::kUnrealPath, model.executable(Game::Unreal));
    saveSetting(services, settings::kTournamentPath, model.executable(Game::Tournament));
    saveSetting(services, settings::kWallpaperDone, QStringLiteral("Yes"));
    // Written only when it changed, so a file that never had the key does not gain an empty one.
    const QString history = encodeJoinHistory(model.joinHistory());
    if (decodeJoinHistory(readSetting(services, settings::kJoinHistory)) != model.joinHistory())
        saveSetting(services, settings::kJoinHistory, history);
    if (decodeFavourites(readSetting(services, settings::kFavourites)) != model.favourites())
        saveSetting(services, settings::kFavourites, encodeFavourites(model.favourites()));
    QString error;
    if (services.settings.flush(&error))
        return;
    if (terminating)
        services.dialogs.printError(QStringLiteral("could not save the settings: ") + error);
    else
        services.dialogs.message(QStringLiteral("Vantorix Pro could not save its settings.\n\n") + error);
}

} // namespace vx
