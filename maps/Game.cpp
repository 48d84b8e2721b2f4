#include "Game.h"

#include "Mainwin.h"
#include "Paths.h"

namespace vx {

namespace {

qsizetype lastSeparator(const QString &path, qsizetype before)
{
    for (qsizetype i = before - 1; i >= 0; --i) {
        if (path.at(i) == QLatin1Char('\\') || path.at(i) == QLatin1Char('/'))
            return i;
    }
    return -1;
}

// The separator the root ends with, so a Linux path keeps speaking with slashes.
QChar separatorOf(const QString &root)
{
    return root.endsWith(QLatin1Char('/')) ? QLatin1Char('/') : QLatin1Char('\\');
}

} // namespace

Game activeGame(const Mainwin &form)
{
    return form.controlTop(form.ui().unrealMenu) < menu::kUnrealMenuActiveBelow ? Game::Unreal
                                                                                : Game::Tournament;
}

void showModeMenu(Mainwin &form, Game game)
{
    const MainwinControls &ui = form.ui();
    if (game == Game::Unreal) {
        form.setControlTop(ui.unrealMenu, menu::kUnrealShown);
        form.setControlTop(ui.tournamentMenu, menu::kHidden);
    } else {
        form.setControlTop(ui.tournamentMenu, menu::kTournamentShown);
        form.setControlTop(ui.unrealMenu, menu::kHidden);
    }
}

QString executablePath(const Mainwin &form, Game game)
{
    return (game == Game::Unreal ? form.ui().unrealPath : form.ui().tournamentPath)->text();
}

QString gameRoot(const QString &executablePath)
{
    const qsizetype executableFolderEnd = lastSeparator(executablePath, executablePath.size());
    if (executableFolderEnd < 0)
        return {};
    const qsizetype rootEnd = lastSeparator(executablePath, executableFolderEnd);
    return executablePath.left((rootEnd < 0 ? executableFolderEnd : rootEnd) + 1);
}

QString mapsFolder(const QString &root)
{
    return root + QStringLiteral("maps");
}

QString pathAsOnDisk(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return path;
    const MappedPath mapped = mapPath(path);
    return mapped.ok() ? mapped.path : path;
}

QString mapFilePath(const QString &root, const QString &fileName)
{
    return mapsFolder(root) + separatorOf(root) + fileName;
}

} // namespace vx
