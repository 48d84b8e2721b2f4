#pragma once

#include "Game.h"

#include <QString>

namespace vx {

/// The program's name: its window's caption and the title of its message boxes.
inline const QString kAppTitle = QStringLiteral("Vantorix Pro");

namespace settings {

inline const QString kApplication = QStringLiteral("VantorixPro");
inline const QString kSection = QStringLiteral("Settings");

/// A stored setting and the value read when it is absent.
struct Key {
    QString name;
    QString fallback;
};

inline const Key kUnrealPath{QStringLiteral("EXEU"), QString()};
inline const Key kTournamentPath{QStringLiteral("EXEUT"), QString()};
inline const Key kWallpaperDone{QStringLiteral("WPL"), QStringLiteral("No")};
/// The server addresses joined, most recent first, as the join box's history stores them.
inline const Key kJoinHistory{QStringLiteral("JoinHistory"), QString()};
/// The servers starred in the server list, each "HOST:QUERYPORT", encoded as the history is.
inline const Key kFavourites{QStringLiteral("Favourites"), QString()};
/// The server list window's size, place, columns and divider, as it saves them (base64).
inline const Key kServersLayout{QStringLiteral("ServersLayout"), QString()};
/// The map library window's size, place, columns and divider, as it saves them (base64).
inline const Key kLibraryLayout{QStringLiteral("LibraryLayout"), QString()};
/// The masters the server list asks, "HOST:PORT" separated by blanks; empty: the game's own, else
/// the community's.
inline const Key kMasters{QStringLiteral("Masters"), QString()};

/// What an empty stored path stands for when no installed game is found: the paths users of the
/// settings file have always had there.
inline const QString kDefaultUnrealPath = QStringLiteral("c:\\unreal\\system\\unreal.exe");
inline const QString kDefaultTournamentPath =
    QStringLiteral("c:\\unrealtournament\\system\\unrealtournament.exe");

inline const Key &pathKey(Game game)
{
    return game == Game::Unreal ? kUnrealPath : kTournamentPath;
}
inline const QString &defaultPath(Game game)
{
    return game == Game::Unreal ? kDefaultUnrealPath : kDefaultTournamentPath;
}

} // namespace settings
} // namespace vx
