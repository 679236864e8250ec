// Pauses that never end early and end as soon after their time as the
// system allows.
//
// A pause runs to a deadline on the platform clock (platform_clock.h): it
// dozes until shortly before the deadline, then reads the clock until the
// deadline has passed.  A doze that wakes early only means another doze,
// and the spinning is limited to the last tens of microseconds, which a
// doze would overshoot anyway.  A pause measured from a mark
// (platform_sleep_since_ms) counts the work done since the mark, a byte's
// write for instance, as part of it.
//
// The library names the platform clock but does not link it, so the tests
// can give it a clock of their own; programs link the platform library.  The
// client's logic tests fake this whole module instead (tests/fake_port.cpp).
#ifndef QUORVANTIL_PLATFORM_SLEEP_H
#define QUORVANTIL_PLATFORM_SLEEP_H

// The moment a pause can be measured from.
long long platform_sleep_mark();
// Returns once `milliseconds` have passed since `mark`; at once if they have.
void platform_sleep_since_ms(long long mark, unsigned int milliseconds);
// A pause of `milliseconds` from now.
void platform_sleep_ms(unsigned int milliseconds);

#endif
