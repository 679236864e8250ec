// The DCB the Win32 serial driver sets a port to, apart from the port, so
// that a test can build it for every rate.
#ifndef QUORVANTIL_RS232_WIN32_H
#define QUORVANTIL_RS232_WIN32_H

#include <windows.h>

// Fills *dcb from a mode string of rs232_mode_string: its rate, framing and
// DTR/RTS, binary, every kind of flow control off.  False when the system
// cannot read the mode.
bool rs232_win32_dcb_build(const char *mode, DCB *dcb);

#endif
