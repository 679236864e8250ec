// A fake interruption for the logic tests, linked in place of
// platform_interrupt: it comes at a virtual time of the fake clock, and the
// way out of the program throws instead of exiting.
#ifndef QUORVANTIL_TESTS_FAKE_INTERRUPT_H
#define QUORVANTIL_TESTS_FAKE_INTERRUPT_H

// Thrown where the program would end after an interruption.
struct FakeInterruptExit {
    bool released; // the wait's release ran first (false from platform_interrupt_exit)
};

// The interruption comes at virtual time at_ms; a negative time means never,
// the state after fake_interrupt_reset.
void fake_interrupt_at(long long at_ms);
// The interruption comes just after a wait's read found the end of input, as
// a Ctrl-C at a Windows console's prompt does.
void fake_interrupt_at_eof();
void fake_interrupt_reset();

#endif
