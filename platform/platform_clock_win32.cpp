#include "platform_clock.h"

#include <atomic>
#include <utility>

#include <windows.h>
#include <mmsystem.h>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
// Windows 10 1803 and later; older MinGW-w64 headers lack the name.
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace {

// The system's own delay, which takes its time in units of 100 ns where
// Sleep takes whole milliseconds; Sleep itself calls it.  Every Windows has
// it in ntdll.dll, but no SDK header declares it, so it is looked up.
using nt_delay_execution = LONG(WINAPI *)(BOOLEAN alertable, const LARGE_INTEGER *interval);
std::atomic<nt_delay_execution> system_delay{nullptr};

// Vista and later; looked up, so that the program still starts on XP.
using create_waitable_timer_ex = HANDLE(WINAPI *)(SECURITY_ATTRIBUTES *attributes,
                                                  const wchar_t *name, DWORD flags,
                                                  DWORD access);

// A waitable timer that keeps closer to its time than the delay, where the
// system has one; null otherwise.
std::atomic<HANDLE> fine_timer{nullptr};
std::atomic<bool> period_raised{false};

// Before Windows 10 2004 the timer period is the whole machine's: raised
// only while the program pauses, so that a menu left open does not keep
// every program on 1 ms ticks.
void period_raise()
{
    if (!period_raised.exchange(true) && timeBeginPeriod(1) != TIMERR_NOERROR)
        period_raised.store(false);
}

void period_lower()
{
    if (period_raised.exchange(false))
        timeEndPeriod(1);
}

template <typename Function>
Function system_function(const wchar_t *module_name, const char *name)
{
    HMODULE module = GetModuleHandleW(module_name);
    if (module == nullptr)
        return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void *>(GetProcAddress(module, name)));
}

// The high-resolution timer of Windows 10 1803 and later, else a plain one
// (which may still beat the delay), or null.
HANDLE timer_create()
{
    auto create_ex = system_function<create_waitable_timer_ex>(L"kernel32.dll",
                                                               "CreateWaitableTimerExW");
    HANDLE timer = nullptr;
    if (create_ex != nullptr)
        timer = create_ex(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                          TIMER_ALL_ACCESS);
    if (timer == nullptr)
        timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
    return timer;
}

long long counter_frequency()
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

// Negative: relative to now, in units of 100 ns.
LARGE_INTEGER relative_interval(long long nanoseconds)
{
    LARGE_INTEGER interval;
    interval.QuadPart = -(nanoseconds / 100 > 0 ? nanoseconds / 100 : 1);
    return interval;
}

bool timer_doze(HANDLE timer, long long nanoseconds)
{
    LARGE_INTEGER due = relative_interval(nanoseconds);
    return SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) &&
           WaitForSingleObject(timer, INFINITE) == WAIT_OBJECT_0;
}

void delay_doze(long long nanoseconds)
{
    nt_delay_execution delay = system_delay.load();
    if (delay != nullptr) {
        LARGE_INTEGER interval = relative_interval(nanoseconds);
        delay(FALSE, &interval);
        return;
    }
    // The nearest whole millisecond: cutting off the fraction would leave a
    // second Sleep for the rest, and each Sleep wakes late.  At least one:
    // Sleep(0) only yields, and the caller would spin through the pause.
    long long milliseconds = (nanoseconds + 500000) / 1000000;
    Sleep(milliseconds > 0 ? static_cast<DWORD>(milliseconds) : 1);
}

// How long a doze of 1 ms takes, the middle one of three: with the timer,
// or with the delay when `timer` is null.
long long doze_span_ns(HANDLE timer)
{
    long long spans[3];
    for (long long &span : spans) {
        long long start = platform_clock_now_ns();
        if (timer == nullptr || !timer_doze(timer, 1000000))
            delay_doze(1000000);
        span = platform_clock_now_ns() - start;
    }
    if (spans[0] > spans[1])
        std::swap(spans[0], spans[1]);
    if (spans[1] > spans[2])
        std::swap(spans[1], spans[2]);
    return spans[0] > spans[1] ? spans[0] : spans[1];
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
    period_raise();
    HANDLE timer = fine_timer.load();
    if (timer == nullptr || !timer_doze(timer, nanoseconds))
        delay_doze(nanoseconds);
}

void platform_clock_begin()
{
    // Without it the delays last whole clock ticks of 15.6 ms, and since
    // Windows 10 2004 another program's raised resolution no longer helps.
    period_raise();
    if (system_delay.load() == nullptr)
        system_delay.store(system_function<nt_delay_execution>(L"ntdll.dll", "NtDelayExecution"));
    if (fine_timer.load() != nullptr)
        return;
    HANDLE timer = timer_create();
    if (timer == nullptr)
        return;
    // The timer is kept only where it does better than the delay: Wine, for
    // one, takes the flag and still wakes on its own millisecond ticks.  A
    // few milliseconds of the program's start tell.
    if (doze_span_ns(timer) < doze_span_ns(nullptr))
        fine_timer.store(timer);
    else
        CloseHandle(timer);
}

void platform_clock_idle()
{
    period_lower();
}

void platform_clock_end()
{
    period_lower();
    // The timer stays: the main thread may be in a doze on it while another
    // thread ends the run, and the process's end closes it.
}
