// Shared between rs232_ports.cpp and the per-platform files of the port
// list, and private to rs232/: programs include rs232_ports.h alone.
// Each platform file (CMake picks one) defines the rs232_ports_system_*
// calls and what rs232_ports.h declares per system.
#ifndef QUORVANTIL_RS232_PORTS_SYSTEM_H
#define QUORVANTIL_RS232_PORTS_SYSTEM_H

#include "rs232_ports.h"

#include <string>
#include <vector>

// The port of that path in the list, added when it is not there yet.
Rs232Port *rs232_ports_add(std::vector<Rs232Port> *ports, const std::string &path);
Rs232Port *rs232_ports_find(std::vector<Rs232Port> *ports, const std::string &path);

// Adds the ports the system lists.
void rs232_ports_system_scan(std::vector<Rs232Port> *ports, const Rs232PortRoots &roots);
// A device that is no file but one the system knows by that name.
bool rs232_ports_system_knows(const std::string &path);
// Adds what the system tells of a port present without opening it.
void rs232_ports_system_note(Rs232Port *port);
// The hint for a port another program holds.
std::string rs232_ports_system_busy_hint(const std::string &device);
// Who the device belongs to, for a user its group would not help; "" when
// it cannot be told.
std::string rs232_ports_system_owner(const std::string &device);

#endif
