/*
 * Refuses every rate, so settings_apply fails for one without a termios constant.
 */
#include "rs232_custom_rate.h"

int rs232_set_custom_rate(int, int)
{
    return -1;
}
