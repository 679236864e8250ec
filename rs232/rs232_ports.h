// rs232_ports: the serial ports a system has, and why one would not open.
//
// Beside the driver, not part of it: nothing here opens a port or prints.
// What every system does alike is in rs232_ports.cpp; what differs per
// system (where ports are listed, the system's words for an error, who may
// use a device and who holds it) in rs232_ports_posix.cpp or
// rs232_ports_win32.cpp, which CMake picks.  The system's error code (errno,
// GetLastError()) is kept apart from the trouble it means to this module:
// a caller gets both and never one number for the two.
//
// Looked for: on Linux /dev/ttyUSB* and /dev/ttyACM* with the names
// /dev/serial/by-id/ gives them; on macOS /dev/cu.*; on Windows the COM
// ports the system lists (QueryDosDevice and the SERIALCOMM registry key);
// everywhere every device a QUORVANTIL_COM<n> variable names, under n.
#ifndef QUORVANTIL_RS232_PORTS_H
#define QUORVANTIL_RS232_PORTS_H

#include <string>
#include <vector>

struct Rs232Port {
    std::string path;
    std::vector<int> com_numbers;   // 1 for COM1; the driver's index is one less
    // Further names and notes: by-id links, QUORVANTIL_COM<n> for a device a
    // variable named, "missing" for such a device that is not there, "no
    // permission (group G)" for a device this user may not open (POSIX).
    std::vector<std::string> names;
    bool usb = false; // a USB serial device (ttyUSB, ttyACM; a COM port of a USB driver)
};

// Where a POSIX scan looks; tests point it at a folder of their own.  A
// device found as DEV/NAME answers to the driver's table entry /dev/NAME.
// Windows asks the system and looks at neither.
struct Rs232PortRoots {
    std::string dev = "/dev";
    std::string by_id = "/dev/serial/by-id";
};

// The ports present and the ones the variables name, without opening any
// (an open alone resets many boards); each one's numbers in order.
std::vector<Rs232Port> rs232_ports_scan(const Rs232PortRoots &roots);
// Whether the device is there (on Windows a name the system keeps too).
bool rs232_port_present(const std::string &path);
// The USB serial devices present among the ports, which a command with no
// port named may use when there is one.
std::vector<std::string> rs232_ports_usb(const std::vector<Rs232Port> &ports);
// The ports a search asks, USB serial devices first; none that is missing.
std::vector<std::string> rs232_ports_candidates(const std::vector<Rs232Port> &ports);

// What an open port index is called in messages: `name` as list-ports
// names it, and `device`, the path a hint names when it differs from the
// name ("" when it does not).
struct Rs232PortName {
    std::string name;
    std::string device;
};
Rs232PortName rs232_port_name(int comport_number);

// ---- why an open failed ----
// The trouble, as far as a user can act on it.
enum class Rs232Trouble { other, denied, busy, missing, not_serial };
// What the system's error code of a failed open (rs232_open_error) means.
Rs232Trouble rs232_trouble_of(int system_error);
// The system's own words for the code, one line.
std::string rs232_system_reason(int system_error);
// What to do about it, one line, "" when there is nothing to say.  `group`
// is the group that owns the device (rs232_port_group), "" when not known.
std::string rs232_trouble_hint(Rs232Trouble trouble, const std::string &device,
                               const std::string &group);
// The group that owns the device and may read and write it, "" when there
// is none or it cannot be told (Windows).
std::string rs232_port_group(const std::string &device);

// A process, other than this one, that has a device open.
struct Rs232Holder {
    std::string name; // its command's name as the system gives it, "" when not told
    long pid = 0;
};
// The holders of `device`, in no order; empty where the system does not
// tell (off Linux, or another user's processes).
std::vector<Rs232Holder> rs232_port_holders(const std::string &device);

#endif
