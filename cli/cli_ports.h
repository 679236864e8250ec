// list-ports: the serial ports present, one a line, each with the COM number
// and config.ini index it answers to where it has one.
//
// Looked for: on Linux /dev/ttyUSB* and /dev/ttyACM* with the names
// /dev/serial/by-id/ gives them; on macOS /dev/cu.*; on Windows the COM
// ports the system lists (QueryDosDevice and the SERIALCOMM registry key);
// everywhere every device a QUORVANTIL_COM<n> variable names, under n.
// A line is tab-separated:
//   PATH  COM<n>[,COM<m>]  config.ini <i>[,<j>]  [OTHER NAMES...]
// with "-" in the second and third fields where the port has no number;
// other names are by-id links, QUORVANTIL_COM<n> for a device a variable
// named, "missing" for such a device that is not there, and "no permission
// (group G)" for a device this user may not open (POSIX).  With --probe
// each line ends with what the port did when asked for the header (see
// cli_port_probe): the ports are opened then, and only then.
#ifndef QUORVANTIL_CLI_PORTS_H
#define QUORVANTIL_CLI_PORTS_H

#include "cli_output.h"
#include "cli_port.h"

#include <string>
#include <vector>

struct CliPort {
    std::string path;
    std::vector<int> com_numbers;   // 1 for COM1; the driver's index is one less
    std::vector<std::string> names; // further names and notes
    bool usb = false; // a USB serial device (ttyUSB, ttyACM; a COM port of a USB driver)
};

// Where a POSIX scan looks; tests point it at a folder of their own.  A
// device found as DEV/NAME answers to the driver's table entry /dev/NAME.
struct CliPortRoots {
    std::string dev = "/dev";
    std::string by_id = "/dev/serial/by-id";
};

std::vector<CliPort> cli_ports_scan(const CliPortRoots &roots);
std::string cli_ports_line(const CliPort &port);

// The USB serial devices among the ports, which a command with no port
// named may use when there is one.
std::vector<std::string> cli_ports_usb(const std::vector<CliPort> &ports);

// The ports a search asks, USB serial devices first; none that is missing.
std::vector<std::string> cli_ports_candidates(const std::vector<CliPort> &ports);

// --port auto: asks every candidate at once and opens the one reader found,
// saying so; its index, settled.  -1 after saying what each port did, with
// `failure` failed when none was the reader and port when two were (or
// none was there).
int cli_ports_search(const CliPortChoice &choice, CliExit *failure);

// Prints the list, with --probe what each port did; returns the exit
// status (with --probe that of the search: 0 for one reader, 1 for none,
// 2 for several).
CliExit cli_ports_list(bool probe, const CliPortChoice &choice);

#endif
