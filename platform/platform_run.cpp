/*
 * Pairs the clock and console set-ups, and registers their undoing in reverse order.
 */
#include "platform_run.h"

#include "platform_clock.h"
#include "platform_console.h"

#include <cstdlib>

void platform_run_begin()
{
    platform_clock_begin();
    platform_console_begin();
    std::atexit(platform_run_end);
}

void platform_run_end()
{
    platform_console_end();
    platform_clock_end();
}
