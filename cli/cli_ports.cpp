#include "cli_ports.h"

#include "cli_output.h"
#include "cli_port.h"
#include "platform_interrupt.h"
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

// A COM port whose device is not the system's own serial driver's is a
// USB one (USBSER, VCP, Silabser and the like).
bool ports_usb(const std::string &name)
{
    char target[1024];
    if (QueryDosDeviceA(name.c_str(), target, sizeof target) == 0)
        return false;
    return _strnicmp(target, "\\Device\\Serial", 14) != 0;
}

void ports_add_system(std::vector<CliPort> *ports, const std::string &name)
{
    int number = ports_com_number(name.c_str());
    if (number == 0)
        return;
    CliPort *port = ports_add(ports, name);
    port->usb = ports_usb(name);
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
        // ttyUSB and ttyACM are USB devices; on macOS so are the cu.usb ones.
#if defined(__APPLE__)
        port->usb = name.rfind("cu.usb", 0) == 0;
#else
        port->usb = true;
#endif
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

std::vector<std::string> cli_ports_usb(const std::vector<CliPort> &ports)
{
    std::vector<std::string> usb;
    for (const CliPort &port : ports)
        if (port.usb && ports_present(port.path))
            usb.push_back(port.path);
    return usb;
}

std::vector<std::string> cli_ports_candidates(const std::vector<CliPort> &ports)
{
    std::vector<std::string> candidates;
    for (bool usb : {true, false})
        for (const CliPort &port : ports)
            if (port.usb == usb &&
                std::find(port.names.begin(), port.names.end(), "missing") == port.names.end())
                candidates.push_back(port.path);
    return candidates;
}

namespace {

// The ports a search found to be the reader.
std::vector<const CliProbe *> ports_readers(const std::vector<CliProbe> &probes)
{
    std::vector<const CliProbe *> readers;
    for (const CliProbe &probe : probes)
        if (probe.verdict == CliProbeVerdict::reader)
            readers.push_back(&probe);
    return readers;
}

// The exit status of a search: one reader, none, several.
CliExit ports_search_exit(const std::vector<CliProbe> &probes)
{
    std::size_t readers = ports_readers(probes).size();
    return readers == 1 ? CliExit::done : readers == 0 ? CliExit::failed : CliExit::port;
}

} // namespace

int cli_ports_search(const CliPortChoice &choice, CliExit *failure)
{
    std::vector<std::string> candidates = cli_ports_candidates(cli_ports_scan(CliPortRoots()));
    *failure = CliExit::failed;
    if (candidates.empty()) {
        cli_error("--port auto: no serial port found; plug the reader in ('quorvantil-cli "
                  "list-ports' shows the ports present)");
        return -1;
    }
    cli_message("Looking for the reader on %zu serial port%s", candidates.size(),
                candidates.size() == 1 ? "" : "s");
    std::vector<CliProbe> probes = cli_port_probe(candidates, choice, true);
    if (platform_interrupt_requested()) {
        for (const CliProbe &probe : probes)
            if (probe.index >= 0)
                RS232_CloseComport(probe.index);
        return -1;
    }
    std::vector<const CliProbe *> readers = ports_readers(probes);
    if (readers.size() == 1) {
        cli_message("found the reader on %s", cli_shown(readers[0]->device).c_str());
        for (const CliProbe &probe : probes)
            if (&probe != readers[0])
                cli_message("  %s: %s", cli_shown(probe.device).c_str(),
                            cli_probe_text(probe).c_str());
        return readers[0]->index;
    }
    for (const CliProbe *reader : readers)
        RS232_CloseComport(reader->index);
    if (readers.empty()) {
        cli_error("--port auto: no reader found on the %zu serial port%s present:",
                  probes.size(), probes.size() == 1 ? "" : "s");
        for (const CliProbe &probe : probes)
            cli_error("  %s: %s", cli_shown(probe.device).c_str(), cli_probe_text(probe).c_str());
        cli_error("is the reader plugged in, with its sketch loaded, at 57600 baud? "
                  "docs/when-things-go-wrong.md says what each of these means");
        return -1;
    }
    *failure = CliExit::port;
    std::string names;
    for (const CliProbe *reader : readers)
        names += (names.empty() ? "" : " and ") + cli_shown(reader->device);
    cli_error("--port auto: found a reader on %s; name the one to use with --device", names.c_str());
    return -1;
}

CliExit cli_ports_list(bool probe, const CliPortChoice &choice)
{
    std::vector<CliPort> ports = cli_ports_scan(CliPortRoots());
    if (!probe) {
        for (const CliPort &port : ports)
            std::printf("%s\n", cli_ports_line(port).c_str());
        std::fflush(stdout);
        if (ports.empty())
            cli_message("No serial port found");
        return CliExit::done;
    }
    // Only the candidates are opened; every line shows, in the list's order.
    std::vector<std::string> candidates = cli_ports_candidates(ports);
    if (!candidates.empty())
        cli_message("Asking %zu serial port%s for the reader's header", candidates.size(),
                    candidates.size() == 1 ? "" : "s");
    std::vector<CliProbe> probes = cli_port_probe(candidates, choice, false);
    if (platform_interrupt_requested())
        return CliExit::interrupted;
    for (const CliPort &port : ports) {
        std::string line = cli_ports_line(port);
        for (const CliProbe &found : probes)
            if (found.device == port.path)
                line += "\t" + cli_probe_text(found);
        std::printf("%s\n", line.c_str());
    }
    std::fflush(stdout);
    if (ports.empty())
        cli_message("No serial port found");
    return ports_search_exit(probes);
}
