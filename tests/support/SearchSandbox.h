#pragma once

#include "GameSearch.h"

#include <QDir>

namespace vx::test {

/// Where a test's search for installed games looks: the sandbox's own home, data folder and Wine
/// prefix, and two empty folders of the sandbox in place of /usr/local/games and /opt, so that
/// what the machine has installed never counts.
inline SearchRoots sandboxSearchRoots()
{
    SearchRoots roots = SearchRoots::fromEnvironment();
    roots.localGames = QDir::homePath() + QStringLiteral("/../machine/usr/local/games");
    roots.opt = QDir::homePath() + QStringLiteral("/../machine/opt");
    return roots;
}

} // namespace vx::test
