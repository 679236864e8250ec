#include "cli_ports.h"

#include "cli_output.h"
#include "cli_port.h"
#include "rs232.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <climits>
#include <dirent.h>
#include <unistd.h>
#endif

namespace {

std::string ports_variable(int com_number)
{
    return rs232_port_variable(com_number - 1);
}

// The device a QUORVANTIL_COM<n> variable names, "" when none.
std::string ports_named(int com_number)
{
    return rs232_port_named(com_number - 1);
}

CliPort *ports_find(std::vector<CliPort> *ports, const std::string &path)
{
    for (CliPort &port : *ports)
        if (port.path == path)
            return &port;
    return nullptr;
}

CliPort *ports_add(std::vector<CliPort> *ports, const std::string &path)
{
    if (CliPort *known = ports_find(ports, path))
        return known;
    ports->push_back(CliPort{path, {}, {}});
    return &ports->back();
}

bool ports_present(const std::string &path)
{
    struct stat info;
    if (stat(path.c_str(), &info) == 0)
        return true;
#if defined(_WIN32)
    // COM23 or \\.\COM23: a device the system knows by that name.
    std::string name = path.rfind("\\\\.\\", 0) == 0 ? path.substr(4) : path;
    char target[1024];
    return QueryDosDeviceA(name.c_str(), target, sizeof target) != 0;
#else
    return false;
#endif
}

// Each variable's device, under its number; the table's own entry for
// that number no longer answers to it.
void ports_add_named(std::vector<CliPort> *ports)
{
    for (int number = 1; number <= RS232_PORT_COUNT; ++number) {
        std::string named = ports_named(number);
        if (named.empty())
            continue;
        CliPort *port = ports_add(ports, named);
        port->com_numbers.push_back(number);
        port->names.push_back(ports_variable(number));
        if (!ports_present(named))
            port->names.push_back("missing");
    }
}

#if defined(_WIN32)

// "COM7" and the like: the number, or 0 for any other name.
int ports_com_number(const char *name)
{
    if (_strnicmp(name, "COM", 3) != 0 || name[3] == '\0')
        return 0;
    for (const char *digit = name + 3; *digit != '\0'; ++digit)
        if (*digit < '0' || *digit > '9')
            return 0;
    return std::atoi(name + 3);
}

void ports_add_system(std::vector<CliPort> *ports, const std::string &name)
{
    int number = ports_com_number(name.c_str());
    if (number == 0)
        return;
    CliPort *port = ports_add(ports, name);
    if (number <= RS232_PORT_COUNT && ports_named(number).empty() &&
        std::find(port->com_numbers.begin(), port->com_numbers.end(), number) ==
            port->com_numbers.end())
        port->com_numbers.push_back(number);
}

void ports_scan_dos_devices(std::vector<CliPort> *ports)
{
    // The list of every device name can be long; grow until it fits.
    std::vector<char> names(64 * 1024);
    DWORD length;
    while ((length = QueryDosDeviceA(nullptr, names.data(), static_cast<DWORD>(names.size()))) == 0 &&
           GetLastError() == ERROR_INSUFFICIENT_BUFFER && names.size() < 16 * 1024 * 1024)
        names.resize(names.size() * 2);
    for (DWORD at = 0; at < length && names[at] != '\0'; at += static_cast<DWORD>(std::strlen(&names[at])) + 1)
        ports_add_system(ports, &names[at]);
}

void ports_scan_serialcomm(std::vector<CliPort> *ports)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return;
    for (DWORD index = 0;; ++index) {
        char value_name[256];
        DWORD name_length = sizeof value_name;
        char data[256];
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

#else

bool ports_name_wanted(const char *name)
{
#if defined(__APPLE__)
    return std::strncmp(name, "cu.", 3) == 0;
#else
    return std::strncmp(name, "ttyUSB", 6) == 0 || std::strncmp(name, "ttyACM", 6) == 0;
#endif
}

std::vector<std::string> ports_folder_names(const std::string &folder)
{
    std::vector<std::string> names;
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr)
        return names;
    while (dirent *entry = readdir(dir))
        if (entry->d_name[0] != '.')
            names.push_back(entry->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::string ports_real(const std::string &path)
{
    char real[PATH_MAX];
    return realpath(path.c_str(), real) != nullptr ? real : "";
}

void ports_scan_dev(std::vector<CliPort> *ports, const CliPortRoots &roots)
{
    for (const std::string &name : ports_folder_names(roots.dev)) {
        if (!ports_name_wanted(name.c_str()))
            continue;
        CliPort *port = ports_add(ports, roots.dev + "/" + name);
        // The table's entry names the device under /dev.
        const std::string entry = "/dev/" + name;
        for (int index = 0; index < RS232_PORT_COUNT; ++index)
            if (entry == rs232_port_default(index) && ports_named(index + 1).empty())
                port->com_numbers.push_back(index + 1);
    }
    std::string dev_real = ports_real(roots.dev);
    for (const std::string &name : ports_folder_names(roots.by_id)) {
        std::string target = ports_real(roots.by_id + "/" + name);
        if (target.empty() || dev_real.empty() || target.rfind(dev_real + "/", 0) != 0)
            continue;
        if (CliPort *port = ports_find(ports, roots.dev + target.substr(dev_real.size())))
            port->names.push_back(roots.by_id + "/" + name);
    }
}

#endif

} // namespace

std::vector<CliPort> cli_ports_scan(const CliPortRoots &roots)
{
    std::vector<CliPort> ports;
#if defined(_WIN32)
    (void)roots;
    ports_scan_dos_devices(&ports);
    ports_scan_serialcomm(&ports);
#else
    ports_scan_dev(&ports, roots);
#endif
    ports_add_named(&ports);
    for (CliPort &port : ports) {
        std::sort(port.com_numbers.begin(), port.com_numbers.end());
#if !defined(_WIN32)
        // Told without opening: an open alone resets many boards.
        if (ports_present(port.path) && access(port.path.c_str(), R_OK | W_OK) != 0 &&
            (errno == EACCES || errno == EPERM)) {
            std::string group = cli_port_group(port.path);
            port.names.push_back("no permission" +
                                 (group.empty() || group == "root" ? std::string()
                                                                   : " (group " + group + ")"));
        }
#endif
    }
    return ports;
}

std::string cli_ports_line(const CliPort &port)
{
    std::string coms, indexes;
    for (int number : port.com_numbers) {
        coms += (coms.empty() ? "COM" : ",COM") + std::to_string(number);
        indexes += (indexes.empty() ? "" : ",") + std::to_string(number - 1);
    }
    // The path as it is shown: a name made of any bytes must not break the
    // tab-separated line.
    std::string line = cli_shown(port.path) + "\t" + (coms.empty() ? "-" : coms) + "\t" +
                       (indexes.empty() ? "-" : "config.ini " + indexes);
    for (const std::string &name : port.names)
        line += "\t" + name;
    return line;
}

CliExit cli_ports_list()
{
    std::vector<CliPort> ports = cli_ports_scan(CliPortRoots());
    for (const CliPort &port : ports)
        std::printf("%s\n", cli_ports_line(port).c_str());
    std::fflush(stdout);
    if (ports.empty())
        cli_message("No serial port found");
    return CliExit::done;
}
