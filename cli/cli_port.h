// The reader's port for one command: which one, opening it, and the start
// that every command shares.
//
// The port is --device PATH (any serial device; on Windows COM23 or
// \\.\COM23), else --port N (COM N of the driver's table, 1 to 16), else the
// index in config.ini, as the console reads it.  A device goes to the
// driver through rs232_device_set on index 0.  After opening, every command
// waits the console's 2 s (or --settle-ms) for the reader to start and
// throws away whatever the reader sends unasked until the line has been
// quiet for 2.45 s, so that the header reply is the header's alone.
#ifndef QUORVANTIL_CLI_PORT_H
#define QUORVANTIL_CLI_PORT_H

#include <string>

struct CliPortChoice {
    int com_number = 0;  // --port N; 0 when not given
    std::string device;  // --device PATH; "" when not given
    int settle_ms = -1;  // --settle-ms N; -1 for the console's 2 s
    int quiet_ms = -1;   // --quiet-ms N; -1 for a dump's closing 2.45 s
};

// Why an open failed, as far as a user can act on it.
enum class CliPortTrouble { other, denied, busy, missing, not_serial };

// The trouble a system error code of a failed open (rs232_open_error) means
// on this platform.
CliPortTrouble cli_port_trouble(int code);
// The system's text for the code, one line.
std::string cli_port_reason(int code);
// What to do about it, one line, "" when there is nothing to say.  `group`
// is the group that owns the device, "" when not known.
std::string cli_port_hint(CliPortTrouble trouble, const std::string &device,
                          const std::string &group);
// The group that owns the device and may read and write it, "" when there
// is none or it cannot be told (Windows).
std::string cli_port_group(const std::string &device);

// Opens the port.  On failure the device, the system's reason and a hint
// are on standard error and it returns -1; else the driver's index.
int cli_port_start(const CliPortChoice &choice);

// Waits for the reader to start and drops what it sends until the line has
// been quiet for a dump's idle time, saying how much it dropped.  False when
// an interruption came, or (after saying so) when the reader never fell
// quiet within the bounds.
bool cli_port_settle(int index, const CliPortChoice &choice);

#endif
