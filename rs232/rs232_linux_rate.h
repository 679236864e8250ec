// Rates that <termios.h> has no constant for (128000 and 256000), set through
// Linux's termios2 interface.  Kept in a file of its own because the kernel
// header it needs clashes with <termios.h>.
#ifndef QUORVANTIL_RS232_LINUX_RATE_H
#define QUORVANTIL_RS232_LINUX_RATE_H

// Sets both directions of the open terminal fd to exactly `baudrate`.
// Returns 0 on success, -1 where the platform cannot.
int rs232_set_custom_rate(int fd, int baudrate);

#endif
