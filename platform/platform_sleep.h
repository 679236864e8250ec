// Millisecond pause: the one timing service the client uses.  The build links
// platform_sleep_posix.cpp or platform_sleep_win32.cpp; the logic tests link
// a fake that advances a virtual clock instead.
#ifndef QUORVANTIL_PLATFORM_SLEEP_H
#define QUORVANTIL_PLATFORM_SLEEP_H

void platform_sleep_ms(unsigned int milliseconds);

#endif
