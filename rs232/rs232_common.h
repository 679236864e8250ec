// Shared between rs232_common.cpp and the per-platform driver files, and
// private to the driver: programs include rs232.h alone.
//
// rs232_common.cpp holds what every platform does alike: the mode-string
// table, `baudr`, the first two steps of opening (index and rate checks) and
// RS232_cputs.  Each platform file (CMake picks one) defines the port tables
// and rs232_platform_open, which runs the remaining steps of opening.
#ifndef QUORVANTIL_RS232_COMMON_H
#define QUORVANTIL_RS232_COMMON_H

#include "rs232.h"

constexpr int RS232_POLL_LIMIT = 4096;

// Mode string of the rate last asked for by RS232_OpenComport.
extern char baudr[64];

// The count one poll may take: the capacity, at most RS232_POLL_LIMIT, and
// 0 for a capacity below 1.
int rs232_poll_capacity(int size);

// Keeps the system's error code of a failed step of opening, for
// rs232_open_error (rs232.h).
void rs232_open_error_keep(int code);

// The driver's failure line: to the program's hook, else puts.
void rs232_say(const char *line);

// Mode string of a supported rate, or nullptr for any other rate; the
// Windows tests build the DCB of every rate from it.
const char *rs232_mode_string(int baudrate);

// The port tables.  Each platform file defines them; only the platform's
// types differ.
#if defined(_WIN32)
#include <windows.h>
// Device path of each port index: \\.\COM1 to \\.\COM16.
constexpr int RS232_PATH_SIZE = 10;
extern const char comports[RS232_PORT_COUNT][RS232_PATH_SIZE];
// Open handle of each port index, INVALID_HANDLE_VALUE when none.
extern HANDLE Cport[RS232_PORT_COUNT];
#else
// Default device of each port index.
constexpr int RS232_PATH_SIZE = 16;
extern const char comports[RS232_PORT_COUNT][RS232_PATH_SIZE];
// Open file descriptor of each port index, -1 when none.
extern int Cport[RS232_PORT_COUNT];
#endif

// Opens and configures port comport_number (already checked to be 0..15) at
// baudrate (already checked to be supported), whose mode string is `mode`.
// Prints its own failure line; returns 0 or 1 like RS232_OpenComport.
int rs232_platform_open(int comport_number, int baudrate, const char *mode);

#endif
