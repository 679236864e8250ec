// Reads back the rate a terminal is really set to, as a number, through
// Linux's termios2 interface (kept apart: its header clashes with termios.h).
#ifndef QUORVANTIL_TESTS_TTY_RATE_PROBE_H
#define QUORVANTIL_TESTS_TTY_RATE_PROBE_H

// Output rate of the terminal fd in baud, or -1 where it cannot be read.
long tty_output_rate(int fd);
// Its input rate, which Linux may keep apart from the output rate.
long tty_input_rate(int fd);
// Sets a split input rate, as another program may leave it; false where
// it cannot.
bool tty_input_rate_set(int fd, long rate);

#endif
