#pragma once

#include <cstddef>
#include <functional>

namespace vx {

/// Calls `work(from, to)` over [0, count): for thousands of items in two halves at once, the
/// second on a thread of its own, else in one call. Returns when both are done.
void inTwoHalves(size_t count, const std::function<void(size_t from, size_t to)> &work);

/// Makes the calling thread one that works in the background: woken, it does not take the CPU
/// from a thread that is busy (the window's, above all), and it gets less of it while others want
/// it. False when the system refused.
bool setBackgroundThread();

} // namespace vx
