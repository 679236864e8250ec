#include "platform_clock.h"

#include <ctime>

long long platform_clock_now_ns()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void platform_clock_doze_ns(long long nanoseconds)
{
    // A relative sleep: a signal that cuts it short only means another
    // doze, since the caller reads the clock.
    timespec span{static_cast<time_t>(nanoseconds / 1000000000LL),
                  static_cast<long>(nanoseconds % 1000000000LL)};
    nanosleep(&span, nullptr);
}

// The timer slack is this process's own and costs nothing while it waits:
// it stays as begin set it.
void platform_clock_idle() {}
