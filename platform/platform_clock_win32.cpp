#include "platform_clock.h"

#include <atomic>

#include <windows.h>
#include <mmsystem.h>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
// Windows 10 1803 and later; older MinGW-w64 headers lack the name.
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace {

// A waitable timer that keeps the time asked to well under a millisecond,
// where the system has one; null otherwise, and the dozes use Sleep.
std::atomic<HANDLE> precise_timer{nullptr};
std::atomic<bool> period_raised{false};

long long counter_frequency()
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

} // namespace

long long platform_clock_now_ns()
{
    static const long long frequency = counter_frequency();
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    // In two parts: count * 1e9 alone overflows after a few weeks of uptime.
    long long seconds = count.QuadPart / frequency;
    long long rest = count.QuadPart % frequency;
    return seconds * 1000000000LL + rest * 1000000000LL / frequency;
}

void platform_clock_doze_ns(long long nanoseconds)
{
    HANDLE timer = precise_timer.load();
    if (timer != nullptr) {
        LARGE_INTEGER due;
        // Negative: relative to now, in units of 100 ns.
        due.QuadPart = -(nanoseconds / 100 > 0 ? nanoseconds / 100 : 1);
        if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) &&
            WaitForSingleObject(timer, INFINITE) == WAIT_OBJECT_0)
            return;
    }
    // Whole milliseconds, and at least one: Sleep(0) would only yield, and
    // the caller would spin through the rest of the pause.
    long long milliseconds = nanoseconds / 1000000;
    Sleep(milliseconds > 0 ? static_cast<DWORD>(milliseconds) : 1);
}

void platform_clock_begin()
{
    // Without it Sleep lasts whole clock ticks of 15.6 ms, and since
    // Windows 10 2004 another program's raised resolution no longer helps.
    if (!period_raised.load() && timeBeginPeriod(1) == TIMERR_NOERROR)
        period_raised.store(true);
    if (precise_timer.load() == nullptr)
        precise_timer.store(CreateWaitableTimerExW(nullptr, nullptr,
                                                   CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                                   TIMER_ALL_ACCESS));
}

void platform_clock_end()
{
    if (period_raised.exchange(false))
        timeEndPeriod(1);
    // The timer stays: the main thread may be in a doze on it while another
    // thread ends the run, and the process's end closes it.
}
