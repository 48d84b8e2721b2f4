#pragma once

#include <QString>

namespace vx {

class Clock;
class Mainwin;

/// "January 31, 2000     :     10:20 PM": the English month, the day, the year, then the hour
/// (not padded) and minutes, in 12 hours with AM or PM where the system's time format counts
/// 12 hours, else in 24.
QString DateTimeText(const Clock &clock);

/// Refreshes the clock line on every tick of the window's timer. The timer runs only while the
/// line can be seen (the setup panel in view, the window shown and not minimised); when it comes
/// into view the line is refreshed at once.
void connectClock(Mainwin &form, const Clock &clock);

} // namespace vx
