// Rates that <termios.h> has no constant for (128000 and 256000).  Linux sets
// them through its termios2 interface, in a file of its own because the
// kernel header it needs clashes with <termios.h>; other POSIX systems
// cannot, and the open then fails as for any rate the system cannot set.
#ifndef QUORVANTIL_RS232_CUSTOM_RATE_H
#define QUORVANTIL_RS232_CUSTOM_RATE_H

// Sets both directions of the open terminal fd to exactly `baudrate`.
// Returns 0 on success, -1 where the platform cannot.
int rs232_set_custom_rate(int fd, int baudrate);

#endif
