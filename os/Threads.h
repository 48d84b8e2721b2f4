#pragma once

namespace vx {

/// Makes the calling thread one that works in the background: woken, it does not take the CPU
/// from a thread that is busy (the window's, above all), and it gets less of it while others want
/// it. False when the system refused.
bool setBackgroundThread();

/// Whether the calling thread works in the background (see setBackgroundThread).
bool isBackgroundThread();

} // namespace vx
