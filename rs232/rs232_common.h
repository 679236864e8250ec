// Shared between rs232_common.cpp and the per-platform driver files.
//
// rs232_common.cpp holds what every platform does alike: the mode-string
// table, `baudr`, the first two steps of opening (index and rate checks) and
// RS232_cputs.  Each platform file (CMake picks one) defines the port tables
// and rs232_platform_open, which runs the remaining steps of opening.
#ifndef QUORVANTIL_RS232_COMMON_H
#define QUORVANTIL_RS232_COMMON_H

constexpr int RS232_PORT_COUNT = 16;
constexpr int RS232_POLL_LIMIT = 4096;

// Mode string of the rate last asked for by RS232_OpenComport.
extern char baudr[64];

// The count one poll may take: the capacity, at most RS232_POLL_LIMIT, and
// 0 for a capacity below 1.
int rs232_poll_capacity(int size);

// Mode string of a supported rate, or nullptr for any other rate.
const char *rs232_mode_string(int baudrate);

// A device for port index comport_number (0..15) that later opens use in
// place of the table's entry and, on POSIX, of QUORVANTIL_COM<n>: for
// programs that take any serial device by name.  nullptr or "" drops it.
void rs232_device_set(int comport_number, const char *path);
// The device set for the index, nullptr when none is.
const char *rs232_device_get(int comport_number);

// The system's error code from the last RS232_OpenComport that failed at
// the system (errno on POSIX, GetLastError() on Windows), 0 after one that
// succeeded or failed on its own checks.  Kept apart from the result, so
// that a caller can say why without the driver's line changing.
int rs232_open_error();
// Set by the platform file when a system call of the open fails.
void rs232_open_error_keep(int code);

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
// Default device of each port index; QUORVANTIL_COM<n> (n = index + 1)
// overrides an entry at open time.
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
