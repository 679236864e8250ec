// rs232: the serial port driver.
//
// The driver keeps a fixed table of 16 ports addressed by a port index 0..15
// (index i is COM port i+1).  RS232_OpenComport opens one at a given rate with
// 8 data bits, no parity, 1 stop bit, DTR and RTS asserted, no flow control
// and no byte translation.  Reads never wait: RS232_PollComport returns what
// has already arrived, possibly nothing.  Writes return once every byte has
// been taken.  The driver never empties the port's queues.
//
// Only RS232_OpenComport prints, one line with puts on failure (or hands it
// to the hook its program set, rs232_message_hook_set); every other
// operation reports through its result alone.
#ifndef QUORVANTIL_RS232_H
#define QUORVANTIL_RS232_H

#include <string>

// Ports in the driver's table: index 0 to RS232_PORT_COUNT - 1.
constexpr int RS232_PORT_COUNT = 16;

// Returns 0 when the port is open and configured, 1 on any failure.
int RS232_OpenComport(int comport_number, int baudrate);
// Takes at most min(size, 4096) bytes that have already arrived; 0 when none
// or when the read fails.  The data is not terminated.
int RS232_PollComport(int comport_number, unsigned char *buf, int size);
// One platform write of one byte: 0 when written, 1 otherwise.
int RS232_SendByte(int comport_number, unsigned char byte);
// One platform write of size bytes: the count written, or -1.
int RS232_SendBuf(int comport_number, const unsigned char *buf, int size);
// Sends the text's characters, each with its own RS232_SendByte.
void RS232_cputs(int comport_number, const char *text);
void RS232_CloseComport(int comport_number);
int RS232_IsCTSEnabled(int comport_number);
int RS232_IsDSREnabled(int comport_number);
void RS232_enableDTR(int comport_number);
void RS232_disableDTR(int comport_number);
void RS232_enableRTS(int comport_number);
void RS232_disableRTS(int comport_number);

// The system's error code from the last RS232_OpenComport that failed at
// the system (errno on POSIX, GetLastError() on Windows), 0 after one that
// succeeded or failed on its own checks.  Kept apart from the result, so
// that a caller can say why without the driver's line changing.
int rs232_open_error();

// Where the driver's failure line goes: the hook gets the line without its
// newline, in place of puts.  nullptr gives the line back to puts.  A
// program that says why itself (from rs232_open_error) sets one that drops
// it; the console sets none and prints the driver's lines as they are.
void rs232_message_hook_set(void (*hook)(const char *line));

// ---- which device a port index opens ----
// A device for port index comport_number that later opens use in place of
// the rule below: for programs that take any serial device by name.  nullptr
// or "" drops it.
void rs232_device_set(int comport_number, const char *path);
// The device the index opens: the one rs232_device_set named, else the value
// of QUORVANTIL_COM<n> (n = index + 1) where that is set and not empty, else
// the table's entry.  "" for an index outside the table.
std::string rs232_port_device(int comport_number);
// The table's entry for the index ("" outside the table).
std::string rs232_port_default(int comport_number);
// The variable that overrides the index, "QUORVANTIL_COM<n>", and its value
// ("" when unset, or outside the table).
std::string rs232_port_variable(int comport_number);
std::string rs232_port_named(int comport_number);
// A device name as this system opens it: on Windows COM23 becomes \\.\COM23,
// the form that reaches ports from COM10 on; elsewhere it is unchanged.
std::string rs232_device_path(const std::string &device);

#endif
