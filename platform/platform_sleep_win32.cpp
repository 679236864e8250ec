/*
 * Leaves the whole pause to one call of Sleep.
 */
#include "platform_sleep.h"

#include <windows.h>

void platform_sleep_ms(unsigned int milliseconds)
{
    Sleep(milliseconds);
}
