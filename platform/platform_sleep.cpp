#include "platform_sleep.h"

#include "platform_clock.h"

namespace {

// The last stretch of a pause is spent reading the clock: a doze wakes tens
// of microseconds after its time, so one that aimed at the deadline itself
// would make every pause that much longer.
constexpr long long spin_ns = 50000;

} // namespace

long long platform_sleep_mark() { return platform_clock_now_ns(); }

void platform_sleep_since_ms(long long mark, unsigned int milliseconds)
{
    const long long deadline = mark + static_cast<long long>(milliseconds) * 1000000LL;
    for (;;) {
        long long left = deadline - platform_clock_now_ns();
        if (left <= 0)
            return;
        if (left > spin_ns)
            platform_clock_doze_ns(left - spin_ns);
    }
}

void platform_sleep_ms(unsigned int milliseconds)
{
    platform_sleep_since_ms(platform_sleep_mark(), milliseconds);
}
