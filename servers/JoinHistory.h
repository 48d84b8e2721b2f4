#pragma once

#include <QString>
#include <QStringList>

namespace vx {

/// The most addresses the join box remembers.
inline constexpr qsizetype kJoinHistoryLength = 10;

/// The history as one settings value: each address percent-encoded (letters, digits and
/// "-._~:[]" stay as they are), separated by single spaces. Any typed text survives, and the
/// INI file needs neither quotes nor escapes for it.
QString encodeJoinHistory(const QStringList &addresses);

/// A stored history. A hand-edited one is taken as kindly as can be: any run of white space
/// separates, empty and repeated entries are dropped, at most kJoinHistoryLength are kept.
QStringList decodeJoinHistory(const QString &stored);

/// The favourite servers as one settings value, each "HOST:QUERYPORT", encoded as the history is.
QString encodeFavourites(const QStringList &addresses);
/// Stored favourites, read as kindly as a stored history; at most kFavouritesLength.
QStringList decodeFavourites(const QString &stored);
inline constexpr qsizetype kFavouritesLength = 1000;

/// The history with the address first: its earlier place dropped, at most kJoinHistoryLength.
QStringList withJoined(QStringList history, const QString &address);

} // namespace vx
