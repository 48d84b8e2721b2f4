#pragma once

#include "MasterProtocol.h"
#include "ServerQuery.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <chrono>
#include <cstdio>

// `--list-servers`: the masters' lists, every server on them asked, and a line for each that
// answered.
namespace vx {

/// A server that answered, as the listing prints it.
struct ListingRow {
    ListedServer server;  ///< as a master listed it: its address and query port
    ServerInfo info;      ///< what its reply says
    int hostPort = -1;    ///< the game port the reply names; -1 when it names none
    int roundTripMs = -1; ///< -1 when not known
};

/// The port the server is joined on: the reply's "hostport" when it names one, else the port below
/// the query port.
int gamePortOf(const ListingRow &row);

/// A field as one tab-separated column shows it: tabs, line breaks and other control characters
/// become spaces.
QString listingField(QStringView text);

/// "ADDRESS<TAB>NAME<TAB>MAP<TAB>GAMETYPE<TAB>PLAYERS/MAX<TAB>PING_MS" in UTF-8, without the line's
/// end: ADDRESS is "HOST:GAMEPORT" (gamePortOf), MAP the map's file name, GAMETYPE the game class
/// as the server sends it, an unknown count "?", the round trip in whole milliseconds ("?" when
/// not known); each text through listingField.
QByteArray listingLine(const ListingRow &row);

/// Sorts by round trip (an unknown one last), then by address, then by game and query port.
void sortListing(QList<ListingRow> &rows);

/// The time limits of a listing.
struct ListingLimits {
    std::chrono::milliseconds overall{15000}; ///< for everything: what answered by then is printed
    std::chrono::milliseconds masters{8000};  ///< the most the masters get of it
    std::chrono::milliseconds answer{2000};   ///< for each server, from its question to its reply
    int inFlight = 64;                        ///< servers asked at once
};

/// `--list-servers`: asks every master at once (each text once, in the order given), then every
/// server they list (mergedServers) with ServerPoll, all within limits.overall; prints on `out`
/// a listingLine for each server that answered, sorted by sortListing, and on `err`, once the
/// masters are done, "MASTER: masterReport" for each master in the order given. Runs an event loop
/// of its own: the caller makes the QCoreApplication. Returns 0 when any server answered, else 1.
int runListServers(MasterGame game, const QStringList &masters, std::FILE *out, std::FILE *err,
                   const ListingLimits &limits = {});

} // namespace vx
