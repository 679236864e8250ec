/*
 * Finds the COM ports Windows knows and puts port indexes and system error codes into words. A
 * scan reads the DOS device names and then the SERIALCOMM registry key. Both lists go through
 * ports_add_system, which drops any name that is not COM and a number, so a port may arrive twice.
 */
#include "rs232_ports.h"

#include "rs232.h"
#include "rs232_ports_system.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <windows.h>

namespace {

// "COM7" and the like: the number, or 0 for any other name.
int ports_com_number(const char *name)
{
    if (_strnicmp(name, "COM", 3) != 0 || name[3] == '\0')
        return 0;
    // Digits must run to the end: atoi alone would read "COM7x" as 7.
    for (const char *digit = name + 3; *digit != '\0'; ++digit)
        if (*digit < '0' || *digit > '9')
            return 0;
    return std::atoi(name + 3);
}

// A COM port whose device is not the system's own serial driver's is a
// USB one (USBSER, VCP, Silabser and the like).
bool ports_usb(const std::string &name)
{
    char target[1024];
    // A name the system cannot resolve counts as not USB.
    if (QueryDosDeviceA(name.c_str(), target, sizeof target) == 0)
        return false;
    return _strnicmp(target, "\\Device\\Serial", 14) != 0;
}

// Either scan may bring a name first, so this must cope with a port already filled in.
void ports_add_system(std::vector<Rs232Port> *ports, const std::string &name)
{
    int number = ports_com_number(name.c_str());
    if (number == 0)
        return;
    Rs232Port *port = rs232_ports_add(ports, name);
    port->usb = ports_usb(name);
    // Port numbers start at 1 and table slots at 0, so COM7 is checked against slot 6. A slot with
    // a named device does not stand for its COM number, and a number past the table leaves the
    // port listed without one.
    if (number <= RS232_PORT_COUNT && rs232_port_named(number - 1).empty() &&
        std::find(port->com_numbers.begin(), port->com_numbers.end(), number) ==
            port->com_numbers.end())
        port->com_numbers.push_back(number);
}

void ports_scan_dos_devices(std::vector<Rs232Port> *ports)
{
    // The list of every device name can be long; grow until it fits.
    std::vector<char> names(64 * 1024);
    DWORD length;
    // Doubles from 64 KiB to at most 16 MiB. Any other error, or a list still too long, leaves
    // length 0 and the loop below adds nothing.
    while ((length = QueryDosDeviceA(nullptr, names.data(), static_cast<DWORD>(names.size()))) == 0 &&
           GetLastError() == ERROR_INSUFFICIENT_BUFFER && names.size() < 16 * 1024 * 1024)
        names.resize(names.size() * 2);
    // Names lie end to end, each closed by a zero, and an empty one ends the list: after "COM7"
    // the next starts 5 bytes on.
    for (DWORD at = 0; at < length && names[at] != '\0'; at += static_cast<DWORD>(std::strlen(&names[at])) + 1)
        ports_add_system(ports, &names[at]);
}

void ports_scan_serialcomm(std::vector<Rs232Port> *ports)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return;
    for (DWORD index = 0;; ++index) {
        char value_name[256];
        // Both lengths are overwritten by the call, so they must be set afresh on each pass.
        DWORD name_length = sizeof value_name;
        char data[256];
        // One byte is held back for the zero written below, since registry strings need not be
        // stored with one.
        DWORD data_length = sizeof data - 1;
        DWORD type = 0;
        if (RegEnumValueA(key, index, value_name, &name_length, nullptr, &type,
                          reinterpret_cast<BYTE *>(data), &data_length) != ERROR_SUCCESS)
            break;
        if (type != REG_SZ)
            continue;
        data[data_length] = '\0';
        ports_add_system(ports, data);
    }
    RegCloseKey(key);
}

} // namespace

void rs232_ports_system_scan(std::vector<Rs232Port> *ports, const Rs232PortRoots &)
{
    ports_scan_dos_devices(ports);
    ports_scan_serialcomm(ports);
}

// Unlike the scan, this accepts any DOS device name, not just COM ports.
bool rs232_ports_system_knows(const std::string &path)
{
    // COM23 or \\.\COM23: a device the system knows by that name.
    std::string name = path.rfind("\\\\.\\", 0) == 0 ? path.substr(4) : path;
    char target[1024];
    return QueryDosDeviceA(name.c_str(), target, sizeof target) != 0;
}

void rs232_ports_system_note(Rs232Port *)
{
}

Rs232PortName rs232_port_name(int comport_number)
{
    // The table's \\.\COM<n> adds nothing; a QUORVANTIL_COM<n> device is
    // named alone, as list-ports names it.
    Rs232PortName name{"COM" + std::to_string(comport_number + 1), ""};
    // The range test must come first, as it guards the table lookup. An index outside the table
    // still gets its COM label.
    if (comport_number >= 0 && comport_number < RS232_PORT_COUNT &&
        !rs232_port_named(comport_number).empty())
        name.name = rs232_port_device(comport_number);
    return name;
}

Rs232Trouble rs232_trouble_of(int system_error)
{
    switch (system_error) {
    // Windows gives a port another program holds as access denied.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return Rs232Trouble::busy;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_NAME:
        return Rs232Trouble::missing;
    // What a file or another device answers to the port's settings.
    case ERROR_INVALID_FUNCTION:
    case ERROR_INVALID_HANDLE:
    case ERROR_NOT_SUPPORTED:
        return Rs232Trouble::not_serial;
    default:
        return Rs232Trouble::other;
    }
}

std::string rs232_system_reason(int system_error)
{
    char text[512];
    // No arguments are passed, so inserts such as %1 must be left as they are.
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, static_cast<DWORD>(system_error), 0, text, sizeof text,
                                  nullptr);
    std::string reason(text, length);
    // System messages end in a full stop and a line break: code 5 becomes "Access is denied (error
    // 5)" in English. A failed lookup has length 0 and falls through to the general wording.
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == ' ' || reason.back() == '.'))
        reason.pop_back();
    if (reason.empty())
        reason = "system error";
    return reason + " (error " + std::to_string(system_error) + ")";
}

std::string rs232_ports_system_busy_hint(const std::string &device)
{
    return "another program has " + device +
           " open (a terminal, a serial monitor, the console): close it and try again";
}

std::string rs232_port_group(const std::string &)
{
    return "";
}

std::string rs232_ports_system_owner(const std::string &)
{
    return "";
}

std::vector<Rs232Holder> rs232_port_holders(const std::string &)
{
    return {};
}
