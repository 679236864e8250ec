/*
 * Lists serial devices from the device folder, explains failed opens from errno values and file
 * ownership, and on Linux searches /proc for the processes that hold a device. Serial devices are
 * only looked at through their names and file status, not opened. The scan first creates entries
 * from the folder and then attaches by-id links to them, so the second step depends on the first.
 * Permission notes come later, once rs232_ports_scan has merged in the devices that variables
 * name.
 */
#include "rs232_ports.h"

#include "rs232.h"
#include "rs232_ports_system.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Only the start of the name is compared: ttyUSB10 passes, ttyS0 does not.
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
    // A folder that cannot be opened gives an empty list, so a system without by-id links simply
    // adds no names.
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr)
        return names;
    while (dirent *entry = readdir(dir))
        if (entry->d_name[0] != '.')
            names.push_back(entry->d_name);
    closedir(dir);
    // readdir promises no order, so sorting keeps the list the same from scan to scan. The order
    // is that of text: ttyUSB10 comes before ttyUSB2.
    std::sort(names.begin(), names.end());
    return names;
}

std::string ports_real(const std::string &path)
{
    char real[PATH_MAX];
    // Resolves every link on the way; "" means the path could not be resolved, as with a link
    // whose target is gone.
    return realpath(path.c_str(), real) != nullptr ? real : "";
}

} // namespace

void rs232_ports_system_scan(std::vector<Rs232Port> *ports, const Rs232PortRoots &roots)
{
    for (const std::string &name : ports_folder_names(roots.dev)) {
        if (!ports_name_wanted(name.c_str()))
            continue;
        Rs232Port *port = rs232_ports_add(ports, roots.dev + "/" + name);
        // ttyUSB and ttyACM are USB devices; on macOS so are the cu.usb ones.
#if defined(__APPLE__)
        port->usb = name.rfind("cu.usb", 0) == 0;
#else
        port->usb = true;
#endif
        // The table's entry names the device under /dev.
        const std::string entry = "/dev/" + name;
        // A table number counts only while no variable overrides it. If QUORVANTIL_COM5 is set,
        // ports_add_named gives 5 to the device it names, and the table's device must not claim it
        // too.
        for (int index = 0; index < RS232_PORT_COUNT; ++index)
            if (entry == rs232_port_default(index) && rs232_port_named(index).empty())
                port->com_numbers.push_back(index + 1);
    }
    // Link targets come back fully resolved, so the folder must be resolved as well before the two
    // can be compared. If /tmp/dev really is /private/tmp/dev, the target /private/tmp/dev/ttyUSB0
    // loses that prefix and is looked up as /tmp/dev/ttyUSB0. The added "/" keeps a folder such as
    // /dev2 from matching /dev.
    std::string dev_real = ports_real(roots.dev);
    for (const std::string &name : ports_folder_names(roots.by_id)) {
        std::string target = ports_real(roots.by_id + "/" + name);
        if (target.empty() || dev_real.empty() || target.rfind(dev_real + "/", 0) != 0)
            continue;
        // Looked up but not added: a link to a device that the first loop passed over is ignored.
        if (Rs232Port *port = rs232_ports_find(ports, roots.dev + target.substr(dev_real.size())))
            port->names.push_back(roots.by_id + "/" + name);
    }
}

bool rs232_ports_system_knows(const std::string &)
{
    // Devices are files here, so the stat in rs232_port_present decides alone.
    return false;
}

void rs232_ports_system_note(Rs232Port *port)
{
    // Told without opening: an open alone resets many boards.
    if (rs232_port_present(port->path) && access(port->path.c_str(), R_OK | W_OK) != 0 &&
        (errno == EACCES || errno == EPERM)) {
        // The group is named only where it may read and write the device and is not root, in step
        // with the advice of rs232_trouble_hint.
        std::string group = rs232_port_group(port->path);
        port->names.push_back("no permission" +
                              (group.empty() || group == "root" ? std::string()
                                                                : " (group " + group + ")"));
    }
}

Rs232PortName rs232_port_name(int comport_number)
{
    // The device behind the number, as the driver picks it.
    return {"COM" + std::to_string(comport_number + 1), rs232_port_device(comport_number)};
}

Rs232Trouble rs232_trouble_of(int system_error)
{
    switch (system_error) {
    case EACCES:
    case EPERM:
        return Rs232Trouble::denied;
    // EBUSY: another holds the tty in exclusive mode; EWOULDBLOCK: its lock.
    case EBUSY:
    case EWOULDBLOCK:
        return Rs232Trouble::busy;
    case ENOENT:
    case ENODEV:
    // ENODEV and ENXIO can come from a device file that exists with no device behind it.
    case ENXIO:
        return Rs232Trouble::missing;
    case ENOTTY:
        return Rs232Trouble::not_serial;
    default:
        return Rs232Trouble::other;
    }
}

std::string rs232_system_reason(int system_error)
{
    // The lock's "Resource temporarily unavailable" tells a user nothing.
    if (system_error == EWOULDBLOCK)
        return "another program has locked it";
    if (system_error == ENOTTY)
        return "not a serial port";
    return std::strerror(system_error);
}

std::string rs232_ports_system_busy_hint(const std::string &device)
{
    return "another program has " + device + " open: 'fuser " + device +
           "' shows which; close it and try again";
}

std::string rs232_port_group(const std::string &device)
{
    struct stat info;
    // Joining a group that may not read and write the device would not help.
    const mode_t group_rw = S_IRGRP | S_IWGRP;
    // Both bits are required: mode 0660 passes, while 0620 leaves only the write bit and gives "".
    if (stat(device.c_str(), &info) != 0 || (info.st_mode & group_rw) != group_rw)
        return "";
    const group *owner = getgrgid(info.st_gid);
    return owner != nullptr ? owner->gr_name : "";
}

std::string rs232_ports_system_owner(const std::string &device)
{
    struct stat info;
    if (stat(device.c_str(), &info) != 0)
        return "";
    // An ID without an account or group entry is shown as its number, so "" is returned only when
    // stat fails.
    const passwd *user = getpwuid(info.st_uid);
    const group *owner = getgrgid(info.st_gid);
    return "the user " + (user != nullptr ? std::string(user->pw_name) : std::to_string(info.st_uid)) +
           " and the group " +
           (owner != nullptr ? std::string(owner->gr_name) : std::to_string(info.st_gid));
}

std::vector<Rs232Holder> rs232_port_holders(const std::string &device)
{
    std::vector<Rs232Holder> holders;
#if defined(__linux__)
    // Every process's descriptors are links under /proc; one that leads to
    // the same character device has it open.  Another user's are hidden
    // from all but root.
    struct stat target;
    // Only a device file has a device number to compare, so a regular file or a missing path has
    // no holders.
    if (stat(device.c_str(), &target) != 0 || !S_ISCHR(target.st_mode))
        return holders;
    DIR *proc = opendir("/proc");
    if (proc == nullptr)
        return holders;
    const std::string self = std::to_string(getpid());
    while (dirent *entry = readdir(proc)) {
        const std::string pid = entry->d_name;
        // Entries of /proc made up of digits alone are processes; the rest, and this process, are
        // skipped.
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self)
            continue;
        const std::string fds = "/proc/" + pid + "/fd";
        // This fails for a process that has just ended as well as for one whose descriptors are
        // hidden; either way the search goes on.
        DIR *fd_dir = opendir(fds.c_str());
        if (fd_dir == nullptr)
            continue;
        bool holds = false;
        while (dirent *fd = readdir(fd_dir)) {
            struct stat info;
            // stat follows the descriptor's link to the open file. Comparing device numbers
            // instead of paths finds a holder that opened the device under another name, such as a
            // by-id link.
            if (fd->d_name[0] != '.' && stat((fds + "/" + fd->d_name).c_str(), &info) == 0 &&
                S_ISCHR(info.st_mode) && info.st_rdev == target.st_rdev) {
                holds = true;
                break;
            }
        }
        closedir(fd_dir);
        if (!holds)
            continue;
        std::string name;
        // If the process ends before its name is read, it is still listed, with an empty name.
        if (FILE *comm = std::fopen(("/proc/" + pid + "/comm").c_str(), "r")) {
            char text[64] = "";
            if (std::fgets(text, sizeof text, comm) != nullptr)
                name = text;
            std::fclose(comm);
        }
        // fgets keeps the newline that ends the line in comm.
        while (!name.empty() && name.back() == '\n')
            name.pop_back();
        holders.push_back(Rs232Holder{name, std::atol(pid.c_str())});
    }
    closedir(proc);
#else
    (void)device;
#endif
    return holders;
}
