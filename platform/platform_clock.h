// The system's clock and its plain sleep, under the pauses of platform_sleep.
//
// The clock is monotonic, in nanoseconds from an arbitrary start.  A doze
// sleeps about the time asked and may wake early (a signal, a coarse timer)
// or late (the scheduler, timer slack); platform_sleep reads the clock after
// each doze, so neither shows in a pause.
//
// platform_clock_begin makes the dozes as fine as the system allows: on
// Linux the least timer slack, for the whole run; on Windows dozes in units
// of 100 ns, on a high-resolution waitable timer where the system has one
// that keeps closer to its time, and a 1 ms timer period.  That period is
// the whole machine's on older Windows, so it is held only while the program
// pauses: each doze raises it, platform_clock_idle gives it back before the
// program waits on the user.  Before begin, or without it, the dozes still
// work, only coarser.  platform_clock_end gives back what begin changed; it
// may run more than once, from any thread or an atexit handler, and without
// a begin.
//
// CMake picks the files: platform_clock_posix.cpp with
// platform_clock_slack_linux.cpp or platform_clock_slack_none.cpp, or
// platform_clock_win32.cpp.
#ifndef QUORVANTIL_PLATFORM_CLOCK_H
#define QUORVANTIL_PLATFORM_CLOCK_H

long long platform_clock_now_ns();
void platform_clock_doze_ns(long long nanoseconds);

void platform_clock_begin();
void platform_clock_idle();
void platform_clock_end();

#endif
