/*
 * Compares a chosen time with the fake port's clock to tell whether an interruption has come, and
 * throws FakeInterruptExit where the program would end. The release given when a wait begins is
 * kept, so that the end of input can still run it.
 */
#include "fake_interrupt.h"

#include "fake_port.h"
#include "platform_interrupt.h"

namespace {

long long interrupt_at_ms = -1;
bool interrupt_at_eof = false;
void (*wait_release)(void *) = nullptr;
void *wait_context = nullptr;

} // namespace

void fake_interrupt_at(long long at_ms) { interrupt_at_ms = at_ms; }
void fake_interrupt_at_eof() { interrupt_at_eof = true; }
void fake_interrupt_reset()
{
    interrupt_at_ms = -1;
    interrupt_at_eof = false;
}

void platform_interrupt_install() {}

bool platform_interrupt_requested()
{
    // With 50 set, this is false at 49 ms and true from 50 ms on.
    return interrupt_at_ms >= 0 && fake_now_ms() >= interrupt_at_ms;
}

void platform_interrupt_wait_begin(void (*release)(void *context), void *context,
                                   const char * /*line*/)
{
    wait_release = release;
    wait_context = context;
    if (platform_interrupt_requested()) {
        if (release != nullptr)
            release(context);
        throw FakeInterruptExit{true};
    }
}

void platform_interrupt_wait_end() {}

void platform_interrupt_wait_eof()
{
    if (interrupt_at_eof) {
        // Makes platform_interrupt_requested true from now on, also after the exception is caught.
        interrupt_at_ms = fake_now_ms();
        if (wait_release != nullptr)
            wait_release(wait_context);
        throw FakeInterruptExit{true};
    }
}

void platform_interrupt_exit()
{
    throw FakeInterruptExit{false};
}
