/*
 * Keeps shared state behind setters, most of which store a value and signal only when it differs.
 * The active game's folders are cached: folders() reads them when the cache is empty, a change of
 * the active game or of its executable empties it, and readFolders() fills it anew and signals.
 */
#include "Model.h"

#include <QDir>

namespace vx {

MapBrowserState::MapBrowserState(QObject *parent) : QObject(parent)
{
    // A refilled list has nothing chosen in it.
    connect(&m_list, &QAbstractItemModel::modelReset, this, [this] { m_selectedMap.clear(); });
}

void MapBrowserState::selectMap(const QString &name)
{
    m_selectedMap = name;
}

void MapBrowserState::setStatus(const QString &status)
{
    // Null and empty strings compare equal, so the second test lets a first empty status through.
    // The non-null text stored below makes that happen only once.
    if (status == m_status && !m_status.isNull())
        return;
    m_status = status.isNull() ? QStringLiteral("") : status;
    Q_EMIT statusChanged(m_status);
}

void MapBrowserState::setMapDate(const QString &text)
{
    if (text == m_mapDate)
        return;
    m_mapDate = text;
    Q_EMIT mapDateChanged(m_mapDate);
}

void MapBrowserState::setMapSize(const QString &text)
{
    if (text == m_mapSize)
        return;
    m_mapSize = text;
    Q_EMIT mapSizeChanged(m_mapSize);
}

Model::Model(QObject *parent) : QObject(parent) {}

void Model::setActiveGame(Game game)
{
    if (game == m_activeGame)
        return;
    m_activeGame = game;
    // Emptied before the signal, so a slot that calls folders() gets the new game's.
    m_folders.reset();
    Q_EMIT activeGameChanged(game);
}

const GameFolders &Model::folders() const
{
    if (!m_folders)
        m_folders = GameFolders::read(activeInstall(), QDir::homePath(), m_activeGame);
    return *m_folders;
}

void Model::readFolders()
{
    m_folders = GameFolders::read(activeInstall(), QDir::homePath(), m_activeGame);
    Q_EMIT foldersChanged();
}

void Model::setExecutable(Game game, const QString &path)
{
    std::optional<QString> &stored = m_executables[index(game)];
    // An executable not yet set differs from an empty path, which is therefore stored and
    // signalled.
    if (stored && *stored == path)
        return;
    stored = path;
    // The cache belongs to the active game, so another game's new path leaves it valid.
    if (game == m_activeGame)
        m_folders.reset();
    Q_EMIT executableChanged(game, path);
}

void Model::setMode(const std::optional<Mode> &mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    Q_EMIT modeChanged();
}

void Model::setJoinHistory(const QStringList &addresses)
{
    if (addresses == m_joinHistory)
        return;
    m_joinHistory = addresses;
    Q_EMIT joinHistoryChanged();
}

void Model::setFavourites(const QStringList &addresses)
{
    if (addresses == m_favourites)
        return;
    m_favourites = addresses;
    Q_EMIT favouritesChanged();
}

} // namespace vx
