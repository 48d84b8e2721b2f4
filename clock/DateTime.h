#pragma once

#include <QString>

namespace vx {

class Clock;
class Mainwin;

/// "January 31, 2000     :     10:20 PM": the English month, the day, the year, then the hours
/// and minutes as the system writes them, with AM/PM where its time format uses them.
QString DateTimeText(const Clock &clock);

/// Refreshes the clock line on every tick of the window's timer.
void connectClock(Mainwin &form, const Clock &clock);

} // namespace vx
