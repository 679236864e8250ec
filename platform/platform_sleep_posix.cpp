#include "platform_sleep.h"

#include <cerrno>
#include <ctime>

void platform_sleep_ms(unsigned int milliseconds)
{
    timespec left{static_cast<time_t>(milliseconds / 1000),
                  static_cast<long>(milliseconds % 1000) * 1000000L};
    // A signal may cut the pause short; sleep on for what is left.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
