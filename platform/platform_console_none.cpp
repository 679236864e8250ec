#include "platform_console.h"

#include <unistd.h>

// Terminals here hold no writes for a selection: nothing to change.
void platform_console_begin() {}
void platform_console_end() {}

bool platform_console_error_is_terminal()
{
    return isatty(2) != 0;
}
