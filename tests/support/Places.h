#pragma once

#include <QPoint>

// Where the controls the end-to-end tests click lie, in pixels from the window's top-left
// corner, with the drop panel and the setup panel open where they open.
namespace vx::test::places {

inline const QPoint kTitle(150, 10);
inline const QPoint kTitleBand(240, 10);
inline const QPoint kMinimise(270, 10);
inline const QPoint kClose(288, 10);
inline const QPoint kUnrealDeathMatch(40, 36);
inline const QPoint kUnrealMapInformation(50, 100);
inline const QPoint kAssault(40, 52);
inline const QPoint kFirstMap(160, 35);
inline const QPoint kMapBoxFrame(291, 68);
inline const QPoint kOptions(275, 124);
inline const QPoint kGamingLinks(228, 143);
inline const QPoint kTournamentMaps(70, 159);
inline const QPoint kVantorixSetup(240, 175);
inline const QPoint kDropArrow(286, 181);
inline const QPoint kSetupArrow(286, 181);
inline const QPoint kDudiDozeMaps(50, 188);
inline const QPoint kJoinServer(250, 188);
inline const QPoint kOptionsMenu(240, 188);
inline const QPoint kChooseUnreal(264, 156);
inline const QPoint kChooseTournament(264, 172);

} // namespace vx::test::places
