#pragma once

#include "GameIni.h"
#include "MasterProtocol.h"
#include "MasterQuery.h"

#include <QList>
#include <QString>
#include <QStringList>

// Which masters to ask for a game's servers: the player's own list, else the game's ini file, else
// the masters the community keeps running today. Every list holds "HOST:PORT" texts that
// parseMasterAddress takes, each once.
namespace vx {

/// The community's masters, asked when neither the player nor the game names any.
QStringList builtInMasters();

/// The masters a game's ini file lists in its `[UBrowserAll]` section: each `ListFactories[N]`
/// whose class is the GameSpy factory (ends with "UBrowserGSpyFact"), as "HOST:PORT" from its
/// `MasterServerAddress=` and `MasterServerTCPPort=` fields (the port kDefaultMasterPort when
/// not given), skipped when its `GameName=` names another game or the address is refused. Names
/// of sections, keys, classes and fields in any case; in file order, each master once.
QStringList mastersFromIni(const QList<gameini::Entry> &entries, MasterGame game);

/// The masters of the `Masters` setting: "HOST:PORT" texts separated by white space (the port
/// kDefaultMasterPort when not given); refused ones skipped, each master once.
QStringList mastersFromSetting(const QString &value);

/// The masters to ask: the setting's when it names any; else those of the game's ini file (at most
/// kMaxGameIniBytes; a larger or unreadable one names none); else builtInMasters().
QStringList configuredMasters(const QString &setting, const QString &iniFile, MasterGame game);

/// How asking a master ended, in a few plain words: "12 servers", "1 server", "connection refused",
/// "closed the connection early (3 servers)"..., with the system's reason after a colon when there
/// is one that the words do not already say.
QString masterReport(const MasterAnswer &answer);

} // namespace vx
