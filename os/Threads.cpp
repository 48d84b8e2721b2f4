#include "Threads.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace vx {

namespace {
constexpr int kBackgroundNice = 10;
constexpr size_t kHalvedFrom = 4096; ///< fewer items are not worth a thread
} // namespace

void inTwoHalves(size_t count, const std::function<void(size_t from, size_t to)> &work)
{
    const size_t half = count < kHalvedFrom ? count : count / 2;
    std::thread helper;
    if (half < count)
        helper = std::thread(work, half, count);
    work(0, half);
    if (helper.joinable())
        helper.join();
}

bool setBackgroundThread()
{
    // SCHED_BATCH: a thread of this policy that wakes up does not preempt the running one. Its
    // nice value is its own on Linux: a tenth of a normal thread's share while both want the CPU.
    const sched_param none{};
    const bool batch = ::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &none) == 0;
    const bool nice = ::setpriority(PRIO_PROCESS, id_t(::gettid()), kBackgroundNice) == 0;
    return batch && nice;
}

} // namespace vx
