#pragma once

#include <QString>

// Text routines counted from 1, as the handlers' algorithms are written. A length or position
// out of range raises error 5 (invalid procedure call or argument).
namespace vx::str {

/// The first `length` characters (all of them when the text is shorter).
QString Left(const QString &text, qsizetype length);
/// The last `length` characters (all of them when the text is shorter).
QString Right(const QString &text, qsizetype length);
/// From position `start` on, `length` characters or to the end.
QString Mid(const QString &text, qsizetype start, qsizetype length = -1);
/// The position of `what` in `text` searching from `start`, 0 when absent.
qsizetype InStr(qsizetype start, const QString &text, const QString &what);

} // namespace vx::str

namespace vx {

/// Text as the windows' filters compare it: without regard to case or accents ("Café" and
/// "CAFE" are alike).
QString foldForSearch(QStringView text);

} // namespace vx
