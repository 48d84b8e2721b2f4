#pragma once

#include <QString>

namespace vx::settings {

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

/// What an empty stored path stands for.
inline const QString kDefaultUnrealPath = QStringLiteral("c:\\unreal\\system\\unreal.exe");
inline const QString kDefaultTournamentPath =
    QStringLiteral("c:\\unrealtournament\\system\\unrealtournament.exe");

} // namespace vx::settings
