#include "platform_sleep.h"

#include "platform_clock.h"

namespace {

// How long before the deadline a doze aims to wake.  Each system wakes a
// doze late by an amount of its own (timer slack, wake-up latency, Wine's
// own timing), so the aim follows what the dozes show, a little more, and
// stays within the last tens of microseconds: the rest is spent reading the
// clock.  A doze cut short or held up by far moves it no more than the
// bounds allow.
constexpr long long aim_least_ns = 10000;
constexpr long long aim_most_ns = 100000;
constexpr long long aim_spare_ns = 10000;
long long aim_ns = 50000;

long long bounded(long long value, long long least, long long most)
{
    return value < least ? least : value > most ? most : value;
}

} // namespace

void platform_sleep_ms(unsigned int milliseconds)
{
    long long now = platform_clock_now_ns();
    const long long deadline = now + static_cast<long long>(milliseconds) * 1000000LL;
    while (now < deadline) {
        if (deadline - now <= aim_ns) {
            now = platform_clock_now_ns();
            continue;
        }
        const long long wake = deadline - aim_ns;
        platform_clock_doze_ns(wake - now);
        now = platform_clock_now_ns();
        long long late = bounded(now - wake, -aim_most_ns, aim_most_ns);
        aim_ns = bounded(aim_ns + (late + aim_spare_ns - aim_ns) / 8, aim_least_ns, aim_most_ns);
    }
}
