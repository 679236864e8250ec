#include "rs232_custom_rate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

int rs232_set_custom_rate(int fd, int baudrate)
{
    struct termios2 settings;
    if (ioctl(fd, TCGETS2, &settings) != 0)
        return -1;
    // BOTHER tells the kernel to take the rate from c_ispeed/c_ospeed as a
    // number instead of from a Bnnn code.
    settings.c_cflag &= ~CBAUD;
    settings.c_cflag |= BOTHER;
    settings.c_cflag &= ~(CBAUD << IBSHIFT);
    settings.c_cflag |= BOTHER << IBSHIFT;
    settings.c_ispeed = static_cast<speed_t>(baudrate);
    settings.c_ospeed = static_cast<speed_t>(baudrate);
    if (ioctl(fd, TCSETS2, &settings) != 0)
        return -1;
    return 0;
}

