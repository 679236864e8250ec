#include "platform_clock.h"

// No timer slack to set on this system: its sleeps are as fine as they get.
void platform_clock_begin() {}
void platform_clock_end() {}
