/*
 * Builds the list of serial ports, picks ports from it and words the advice for a failed open,
 * leaving what differs per system to the rs232_ports_system_* calls. A scan takes the system's
 * ports first, merges in the devices that variables name, then sorts each port's numbers and adds
 * notes. Entries are keyed by path, so a device found both ways stays one entry. The usb flag and
 * the "missing" note left by the scan decide what the selecting functions return.
 */
#include "rs232_ports.h"

#include "rs232.h"
#include "rs232_ports_system.h"

#include <algorithm>

#include <sys/stat.h>

namespace {

// Each variable's device, under its number; the table's own entry for
// that number no longer answers to it.
void ports_add_named(std::vector<Rs232Port> *ports)
{
    for (int index = 0; index < RS232_PORT_COUNT; ++index) {
        std::string named = rs232_port_named(index);
        if (named.empty())
            continue;
        // Two variables that name one path share an entry: with QUORVANTIL_COM3 and
        // QUORVANTIL_COM5 both set to /dev/ttyUSB0, it gains the numbers 3 and 5.
        Rs232Port *port = rs232_ports_add(ports, named);
        port->com_numbers.push_back(index + 1);
        port->names.push_back(rs232_port_variable(index));
        if (!rs232_port_present(named))
            port->names.push_back("missing");
    }
}

} // namespace

Rs232Port *rs232_ports_find(std::vector<Rs232Port> *ports, const std::string &path)
{
    for (Rs232Port &port : *ports)
        if (port.path == path)
            return &port;
    return nullptr;
}

// The pointer leads into the vector, so it holds only until the next add, which may move the
// entries. Paths are compared as text: a link and its target become two entries.
Rs232Port *rs232_ports_add(std::vector<Rs232Port> *ports, const std::string &path)
{
    if (Rs232Port *known = rs232_ports_find(ports, path))
        return known;
    // usb takes its default of false, so a device known only from a variable does not count as
    // USB.
    ports->push_back(Rs232Port{path, {}, {}});
    return &ports->back();
}

bool rs232_port_present(const std::string &path)
{
    struct stat info;
    // stat follows links, so a link whose target is gone does not count as a file present.
    return stat(path.c_str(), &info) == 0 || rs232_ports_system_knows(path);
}

std::vector<Rs232Port> rs232_ports_scan(const Rs232PortRoots &roots)
{
    std::vector<Rs232Port> ports;
    rs232_ports_system_scan(&ports, roots);
    ports_add_named(&ports);
    for (Rs232Port &port : ports) {
        // Table numbers are added before variable numbers, so a port may hold {5, 2} until this
        // makes it {2, 5}.
        std::sort(port.com_numbers.begin(), port.com_numbers.end());
        rs232_ports_system_note(&port);
    }
    return ports;
}

std::vector<std::string> rs232_ports_usb(const std::vector<Rs232Port> &ports)
{
    std::vector<std::string> usb;
    // Presence is asked again here, since a device may have been unplugged after the scan.
    for (const Rs232Port &port : ports)
        if (port.usb && rs232_port_present(port.path))
            usb.push_back(port.path);
    return usb;
}

std::vector<std::string> rs232_ports_candidates(const std::vector<Rs232Port> &ports)
{
    std::vector<std::string> candidates;
    // One pass per kind puts USB first and keeps the list's order within each kind. Ports noted as
    // lacking permission stay candidates.
    for (bool usb : {true, false})
        for (const Rs232Port &port : ports)
            if (port.usb == usb &&
                std::find(port.names.begin(), port.names.end(), "missing") == port.names.end())
                candidates.push_back(port.path);
    return candidates;
}

std::string rs232_trouble_hint(Rs232Trouble trouble, const std::string &device,
                               const std::string &group)
{
    switch (trouble) {
    case Rs232Trouble::denied: {
        // Joining a group helps only where the group may read and write the
        // device; joining root is no fix.  Else say whose it is.
        if (group.empty() || group == "root") {
            std::string owner = rs232_ports_system_owner(device);
            if (owner.empty())
                return "you may not use " + device + "; 'ls -l " + device + "' shows who may";
            return "you may not use " + device + ": it belongs to " + owner +
                   ", and that group may not read and write it; 'ls -l " + device +
                   "' shows who may";
        }
        return "you may not use " + device + ": add yourself to the group " + group +
               " with 'sudo usermod -aG " + group + " $USER', then log out and in again";
    }
    case Rs232Trouble::busy:
        return rs232_ports_system_busy_hint(device);
    case Rs232Trouble::missing:
        return "no such port; 'quorvantil-cli list-ports' shows the serial ports present";
    case Rs232Trouble::not_serial:
        return device + " is not a serial port; 'quorvantil-cli list-ports' shows the ones present";
    case Rs232Trouble::other:
        break;
    }
    return "";
}
