#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace vx::test {

/// One start of the stand-in program, as it recorded it.
struct StandInStart {
    qint64 pid = 0;
    QString folder;
    QString winePrefix;
    QStringList arguments; ///< argv[0] first
    QList<QByteArray> rawArguments; ///< the same, byte for byte
};

/// Registers the stand-in as the desktop's handler of the given address schemes, the
/// freedesktop way, in the given XDG data and config folders. An empty list unregisters it.
void registerStandInHandler(const QString &dataHome, const QString &configHome, const QStringList &schemes);

/// The starts recorded in a stand-in log, oldest first.
QList<StandInStart> readStandInLog(const QString &path);

} // namespace vx::test
