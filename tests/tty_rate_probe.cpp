/*
 * Asks Linux for a terminal's output rate; -1 means no answer.
 */
#include "tty_rate_probe.h"

#if defined(__linux__)

#include <asm/termbits.h>
#include <sys/ioctl.h>

long tty_output_rate(int fd)
{
    struct termios2 settings;
    if (ioctl(fd, TCGETS2, &settings) != 0)
        return -1;
    // termios2 gives plain baud, such as 250000, not a B constant.
    return static_cast<long>(settings.c_ospeed);
}

#else

long tty_output_rate(int)
{
    return -1;
}

#endif
