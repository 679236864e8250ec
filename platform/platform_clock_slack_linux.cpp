#include "platform_clock.h"

#include <atomic>

#include <sys/prctl.h>

namespace {

// The slack the thread had before the run; 0 while nothing is changed.
std::atomic<long> slack_before{0};

} // namespace

void platform_clock_begin()
{
    int before = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    if (before <= 0 || slack_before.load() != 0)
        return;
    // The kernel may end a sleep this much after its time to wake several
    // sleepers at once; the default 50 us adds about 7 % to each 1 ms
    // pause of an upload.  1 ns is the least it takes (0 means "default").
    if (prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0) == 0)
        slack_before.store(before);
}

void platform_clock_end()
{
    long before = slack_before.exchange(0);
    if (before > 0)
        prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(before), 0, 0, 0);
}
