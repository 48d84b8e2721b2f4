#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace vx::test {

/// One start of the stand-in program, as it recorded it.
struct StandInStart {
    QString folder;
    QString winePrefix;
    QStringList arguments; ///< argv[0] first
};

/// The starts recorded in a stand-in log, oldest first.
QList<StandInStart> readStandInLog(const QString &path);

} // namespace vx::test
