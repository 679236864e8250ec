/*
 * Plays the platform's interrupt layer on the fake clock, where a due interrupt ends the program
 * by throwing FakeInterruptExit.
 */
#include "fake_interrupt.h"

#include "fake_port.h"
#include "platform_interrupt.h"

namespace {

// Negative means none is set; 0 is a valid time.
long long interrupt_at_ms = -1;

} // namespace

void fake_interrupt_at(long long at_ms) { interrupt_at_ms = at_ms; }
void fake_interrupt_reset() { interrupt_at_ms = -1; }

void platform_interrupt_install() {}

bool platform_interrupt_requested()
{
    return interrupt_at_ms >= 0 && fake_now_ms() >= interrupt_at_ms;
}

void platform_interrupt_wait_begin(void (*release)(), const char * /*line*/)
{
    if (platform_interrupt_requested()) {
        // Must come before the throw, which skips anything after it.
        release();
        throw FakeInterruptExit{true};
    }
}

void platform_interrupt_wait_end() {}

void platform_interrupt_exit()
{
    throw FakeInterruptExit{false};
}
