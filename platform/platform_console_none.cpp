#include "platform_console.h"

// Terminals here hold no writes for a selection: nothing to change.
void platform_console_begin() {}
void platform_console_end() {}
