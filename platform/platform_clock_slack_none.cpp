#include "platform_clock.h"

// Timer slack is Linux's own: elsewhere there is nothing to set.
void platform_clock_begin() {}
void platform_clock_end() {}
