#pragma once

#include "Game.h"
#include "GameFolders.h"
#include "MapList.h"
#include "Modes.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace vx {

/// The state of the classic window's map browser: the list (its folder, pattern and names), the
/// map chosen in it, the status line above it and the two lines of details under it. The window
/// shows it; the map browser's handlers change it.
class MapBrowserState final : public QObject {
    Q_OBJECT
public:
    explicit MapBrowserState(QObject *parent = nullptr);

    MapList &list() { return m_list; }
    const MapList &list() const { return m_list; }

    /// The name chosen in the list, lossless; empty when none is. The window sets it.
    QString selectedMap() const { return m_selectedMap; }
    void selectMap(const QString &name);

    /// Null until something is said; the window's own caption stands till then.
    QString status() const { return m_status; }
    void setStatus(const QString &status);
    QString mapDate() const { return m_mapDate; }
    void setMapDate(const QString &text);
    QString mapSize() const { return m_mapSize; }
    void setMapSize(const QString &text);

Q_SIGNALS:
    void statusChanged(const QString &status);
    void mapDateChanged(const QString &text);
    void mapSizeChanged(const QString &text);

private:
    MapList m_list;
    QString m_selectedMap;
    QString m_status;
    QString m_mapDate;
    QString m_mapSize;
};

/// The program's state: the active game, the two games' executables and what follows from them,
/// the mode whose maps the classic list shows, and the servers joined. Every window shows it and
/// edits it through here and keeps no copy of its own; each change is announced once, and only
/// when something changed.
class Model final : public QObject {
    Q_OBJECT
public:
    explicit Model(QObject *parent = nullptr);

    Game activeGame() const { return m_activeGame; }
    void setActiveGame(Game game);

    /// The executable path the user gave for a game; empty until one is given.
    QString executable(Game game) const { return m_executables[index(game)].value_or(QString()); }
    /// False until a path is given, even an empty one.
    bool hasExecutable(Game game) const { return m_executables[index(game)].has_value(); }
    void setExecutable(Game game, const QString &path);

    /// What follows from a game's executable: its root, its maps folder, its kind of build.
    GameInstall install(Game game) const { return GameInstall::of(executable(game)); }
    GameInstall activeInstall() const { return install(m_activeGame); }

    /// The active game's package folders and download cache, read when first asked for and kept
    /// until the active game or its executable changes, or readFolders() is called.
    const GameFolders &folders() const;
    /// Reads the active game's folders again now (a window opening, F5, a mode chosen).
    void readFolders();

    /// The mode whose maps the classic list shows; none after a game is chosen.
    const std::optional<Mode> &mode() const { return m_mode; }
    void setMode(const std::optional<Mode> &mode);

    /// The servers joined, most recent first.
    QStringList joinHistory() const { return m_joinHistory; }
    void setJoinHistory(const QStringList &addresses);
    /// The servers starred in the server list, each "HOST:QUERYPORT", in the order starred.
    QStringList favourites() const { return m_favourites; }
    void setFavourites(const QStringList &addresses);

    MapBrowserState &browser() { return m_browser; }
    const MapBrowserState &browser() const { return m_browser; }

Q_SIGNALS:
    void activeGameChanged(vx::Game game);
    void executableChanged(vx::Game game, const QString &path);
    void modeChanged();
    void joinHistoryChanged();
    void favouritesChanged();
    /// The active game's folders were read again.
    void foldersChanged();

private:
    static int index(Game game) { return game == Game::Unreal ? 0 : 1; }

    Game m_activeGame = Game::Unreal;
    std::optional<QString> m_executables[2];
    std::optional<Mode> m_mode;
    QStringList m_joinHistory;
    QStringList m_favourites;
    MapBrowserState m_browser;
    mutable std::optional<GameFolders> m_folders;
};

} // namespace vx
