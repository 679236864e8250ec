/*
 * Reads and sets terminal speeds as plain numbers through the termios2 ioctls; outside Linux the
 * same functions just report failure.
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
    return static_cast<long>(settings.c_ospeed);
}

long tty_input_rate(int fd)
{
    struct termios2 settings;
    if (ioctl(fd, TCGETS2, &settings) != 0)
        return -1;
    return static_cast<long>(settings.c_ispeed);
}

bool tty_input_rate_set(int fd, long rate)
{
    struct termios2 settings;
    if (ioctl(fd, TCGETS2, &settings) != 0)
        return false;
    // The input speed has its own code field, IBSHIFT bits above the output one. BOTHER there
    // makes the kernel take the number in c_ispeed.
    settings.c_cflag &= ~(CBAUD << IBSHIFT);
    settings.c_cflag |= BOTHER << IBSHIFT;
    settings.c_ispeed = static_cast<speed_t>(rate);
    return ioctl(fd, TCSETS2, &settings) == 0;
}

#else

long tty_output_rate(int)
{
    return -1;
}

long tty_input_rate(int)
{
    return -1;
}

bool tty_input_rate_set(int, long)
{
    return false;
}

#endif
