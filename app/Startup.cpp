#include "Startup.h"

#include "Events.h"
#include "FileLookup.h"
#include "GameSearch.h"
#include "Mainwin.h"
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

bool LoadMainwin(Mainwin &form, Services &services, const SearchRoots &roots)
{
    if (readSetting(services, settings::kWallpaperDone) == QLatin1String("No")) {
        const QString picture = services.application.executableFolder() + QStringLiteral("\\vxp.bmp");
        if (FileExists(picture))
            SetWallpaper(services.wallpaper, picture);
        else
            services.dialogs.message(QStringLiteral("Failed to load BMP. This is a NON-Critical error"),
                                     QStringLiteral("Vantorix Pro Initial Startup"));
    }

    if (EndIfAlreadyRunning(services.application))
        return false; // the caller ends this instance without showing or saving anything

    // A stored path is kept; an empty one stands for the installed game, else the classic default.
    InstalledGames installed(roots);
    form.ui().unrealPath->setText(
        startingExecutablePath(Game::Unreal, readSetting(services, settings::kUnrealPath), installed));
    form.ui().tournamentPath->setText(startingExecutablePath(
        Game::Tournament, readSetting(services, settings::kTournamentPath), installed));
    // Show where a long path begins, not where it ends.
    form.ui().unrealPath->setCursorPosition(0);
    form.ui().tournamentPath->setCursorPosition(0);

    MakeTopmost(services.windows, form);
    CenterForm(services.screen, form);

    // An unreadable current folder is reported; the window still comes up.
    runEvent(services.dialogs, [&] {
        form.ui().mapList->setPattern(QStringLiteral("*.opp"));
        form.ui().mapList->refresh();
    });

    arrangeFirstView(form);
    return true;
}

void arrangeFirstView(Mainwin &form)
{
    placeDropPanel(form);
    shapeWindow(form);
}

void UnloadMainwin(Mainwin &form, Services &services, bool terminating)
{
    releaseBaseShape(form);
    saveSetting(services, settings::kUnrealPath, form.ui().unrealPath->text());
    saveSetting(services, settings::kTournamentPath, form.ui().tournamentPath->text());
    saveSetting(services, settings::kWallpaperDone, QStringLiteral("Yes"));
    QString error;
    if (services.settings.flush(&error))
        return;
    if (terminating)
        services.dialogs.printError(QStringLiteral("could not save the settings: ") + error);
    else
        services.dialogs.message(QStringLiteral("Vantorix Pro could not save its settings.\n\n") + error);
}

} // namespace vx
