#include "Game.h"

#include "Mainwin.h"

namespace vx {

namespace {

constexpr int kUnrealMenuShownBelowTwips = 50;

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

Game ActiveGame(const Mainwin &form)
{
    return form.controlTop(QStringLiteral("Frame1")) < kUnrealMenuShownBelowTwips ? Game::Unreal
                                                                                  : Game::Tournament;
}

QString ExecutablePath(const Mainwin &form, Game game)
{
    return (game == Game::Unreal ? form.unrealPath() : form.tournamentPath())->text();
}

QString GameRoot(const QString &executablePath)
{
    const qsizetype executableFolderEnd = lastSeparator(executablePath, executablePath.size());
    if (executableFolderEnd < 0)
        return {};
    const qsizetype rootEnd = lastSeparator(executablePath, executableFolderEnd);
    return executablePath.left((rootEnd < 0 ? executableFolderEnd : rootEnd) + 1);
}

QString MapsFolder(const QString &root)
{
    return root + QStringLiteral("maps");
}

QString MapPath(const QString &root, const QString &fileName)
{
    return MapsFolder(root) + separatorOf(root) + fileName;
}

} // namespace vx
