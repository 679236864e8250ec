// list-ports: the serial ports present, one a line, each with the COM number
// and config.ini index it answers to where it has one.
//
// The ports are rs232_ports_scan's (rs232_ports.h says where it looks).
// A line is tab-separated:
//   PATH  COM<n>[,COM<m>]  config.ini <i>[,<j>]  [OTHER NAMES...]
// with "-" in the second and third fields where the port has no number;
// other names are by-id links, QUORVANTIL_COM<n> for a device a variable
// named, "missing" for such a device that is not there, and "no permission
// (group G)" for a device this user may not open (POSIX).  With --probe
// each line ends with what the port did when asked for the header (see
// backup_port_probe): the ports are opened then, and only then.
#ifndef QUORVANTIL_CLI_PORTS_H
#define QUORVANTIL_CLI_PORTS_H

#include "cli_output.h"
#include "backup_port.h"
#include "rs232_ports.h"

#include <string>
#include <vector>

// One port's line of the list.
std::string cli_ports_line(const Rs232Port &port);

// Prints the list (with `json` an object a line), with --probe what each
// port did, its notes to `job` (which has no port); returns the exit status
// (with --probe that of the search: 0 for one reader, 1 for none, 2 for
// several).
CliExit cli_ports_list(const BackupJob &job, bool probe, const BackupPortChoice &choice,
                       bool json);

#endif
