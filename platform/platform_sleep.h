// Pauses that never end early and end as soon after their time as the
// system allows.
//
// A pause runs to a deadline on the platform clock (platform_clock.h): it
// dozes until shortly before the deadline, by as much as this system's dozes
// have lately been waking late, then reads the clock until the deadline has
// passed.  A doze that wakes early only means another doze, and the spinning
// is limited to the last tens of microseconds.
//
// The library names the platform clock but does not link it, so the tests
// can give it a clock of their own; programs link the platform library.  The
// client's logic tests fake this whole module instead (tests/support/fake_port.cpp).
#ifndef QUORVANTIL_PLATFORM_SLEEP_H
#define QUORVANTIL_PLATFORM_SLEEP_H

// Returns once `milliseconds` have passed since the call, never sooner.
void platform_sleep_ms(unsigned int milliseconds);

#endif
