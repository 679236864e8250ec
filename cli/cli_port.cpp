#include "cli_port.h"

#include "cli_output.h"
#include "platform_clock.h"
#include "platform_interrupt.h"
#include "platform_sleep.h"
#include "port_config.h"
#include "reader_protocol.h"
#include "rs232.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#define cli_dup _dup
#define cli_dup2 _dup2
#define cli_close _close
#define cli_open _open
constexpr char null_device[] = "NUL";
#else
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#define cli_dup dup
#define cli_dup2 dup2
#define cli_close close
#define cli_open open
constexpr char null_device[] = "/dev/null";
#endif

namespace {

// A reader that never stops talking must not hold the command forever: past
// either bound the drain gives up, and the command with it.
constexpr long long drain_limit_bytes = 16 * 1024 * 1024;
constexpr long long drain_limit_ns = 30LL * 1000 * 1000 * 1000;

// The driver explains a failed open with puts on standard output, where
// this program keeps only results.  Its line names a step, not the device
// or the cause ("dcb settings" even on Linux); the error the driver keeps
// says more, so the line goes nowhere.
int open_quietly(int index)
{
    std::fflush(stdout);
    int saved = cli_dup(1);
    int null_fd = cli_open(null_device, O_WRONLY);
    if (saved >= 0 && null_fd >= 0)
        cli_dup2(null_fd, 1);
    int status = RS232_OpenComport(index, reader_baud_rate);
    std::fflush(stdout);
    if (saved >= 0) {
        cli_dup2(saved, 1);
        cli_close(saved);
    }
    if (null_fd >= 0)
        cli_close(null_fd);
    return status;
}

void open_failure_report(const std::string &name, const std::string &device)
{
    int code = rs232_open_error();
    if (code == 0) {
        cli_error("can not open %s", name.c_str());
        return;
    }
    CliPortTrouble trouble = cli_port_trouble(code);
    cli_error("can not open %s: %s", name.c_str(), cli_port_reason(code).c_str());
    std::string hint = cli_port_hint(trouble, device, cli_port_group(device));
    if (!hint.empty())
        cli_error("%s", hint.c_str());
}

struct PortDrain {
    long long dropped = 0;
    bool quiet = false; // the line fell silent within the bounds
};

// Drops what the reader sends, from the open on, until the settle is over
// and the line has been quiet as long as a dump's end takes (50 empty polls,
// 2.45 s), whatever the settle: a reader still sending the rest of an
// interrupted dump stops only then, and a first empty poll says nothing
// about it.  `quiet_polls` is that count, fewer only for a reader known
// never to send unasked (--quiet-ms).
PortDrain port_drain(int index, int settle_ms, int quiet_polls)
{
    unsigned char buffer[reader_reply_capacity];
    PortDrain drain;
    const long long start = platform_clock_now_ns();
    const long long settle_end = start + settle_ms * 1000000LL;
    int empty = 0;
    while (!platform_interrupt_requested()) {
        int count = RS232_PollComport(index, buffer, reader_reply_capacity);
        const long long now = platform_clock_now_ns();
        if (drain.dropped >= drain_limit_bytes || now - start >= drain_limit_ns)
            break;
        if (count > 0) {
            drain.dropped += count;
            empty = 0;
            continue;
        }
        if (++empty >= quiet_polls && now >= settle_end) {
            drain.quiet = true;
            break;
        }
        platform_sleep_ms(reader_dump_idle_pause_ms);
    }
    return drain;
}

// The wait for the reader to start: --settle-ms, else the console's.
int port_settle_ms(const CliPortChoice &choice)
{
    return choice.settle_ms >= 0 ? choice.settle_ms : reader_settle_ms;
}

// The empty polls that prove the line quiet: a dump's end, else --quiet-ms
// rounded up to whole polls (one at least).
int port_quiet_polls(const CliPortChoice &choice)
{
    if (choice.quiet_ms < 0)
        return reader_dump_idle_polls;
    return std::max(1, (choice.quiet_ms + reader_dump_idle_pause_ms - 1) / reader_dump_idle_pause_ms);
}

// The driver's index for the choice (config.ini when neither is given).
int cli_port_index(const CliPortChoice &choice)
{
    if (!choice.device.empty())
        return 0;
    if (choice.com_number > 0)
        return choice.com_number - 1;
    return port_config_read(port_config_file, 0);
}

} // namespace

#if defined(_WIN32)

CliPortTrouble cli_port_trouble(int code)
{
    switch (code) {
    // Windows gives a port another program holds as access denied.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return CliPortTrouble::busy;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_NAME:
        return CliPortTrouble::missing;
    // What a file or another device answers to the port's settings.
    case ERROR_INVALID_FUNCTION:
    case ERROR_INVALID_HANDLE:
    case ERROR_NOT_SUPPORTED:
        return CliPortTrouble::not_serial;
    default:
        return CliPortTrouble::other;
    }
}

std::string cli_port_reason(int code)
{
    char text[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
    std::string reason(text, length);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == ' ' || reason.back() == '.'))
        reason.pop_back();
    if (reason.empty())
        reason = "system error";
    return reason + " (error " + std::to_string(code) + ")";
}

std::string cli_port_group(const std::string &)
{
    return "";
}

#else

CliPortTrouble cli_port_trouble(int code)
{
    switch (code) {
    case EACCES:
    case EPERM:
        return CliPortTrouble::denied;
    // EBUSY: another holds the tty in exclusive mode; EWOULDBLOCK: its lock.
    case EBUSY:
    case EWOULDBLOCK:
        return CliPortTrouble::busy;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return CliPortTrouble::missing;
    case ENOTTY:
        return CliPortTrouble::not_serial;
    default:
        return CliPortTrouble::other;
    }
}

std::string cli_port_reason(int code)
{
    // The lock's "Resource temporarily unavailable" tells a user nothing.
    if (code == EWOULDBLOCK)
        return "another program has locked it";
    if (code == ENOTTY)
        return "not a serial port";
    return std::strerror(code);
}

std::string cli_port_group(const std::string &device)
{
    struct stat info;
    // Joining a group that may not read and write the device would not help.
    const mode_t group_rw = S_IRGRP | S_IWGRP;
    if (stat(device.c_str(), &info) != 0 || (info.st_mode & group_rw) != group_rw)
        return "";
    const group *owner = getgrgid(info.st_gid);
    return owner != nullptr ? owner->gr_name : "";
}

#endif

std::string cli_port_hint(CliPortTrouble trouble, const std::string &device,
                          const std::string &group)
{
    switch (trouble) {
    case CliPortTrouble::denied: {
        // A device only root may use is not for a group to fix: name the usual one.
        bool usual = group.empty() || group == "root";
        std::string name = usual ? "dialout" : group;
        return "you may not use " + device + ": add yourself to the group " + name +
               (usual ? " (uucp on some systems)" : "") + " with 'sudo usermod -aG " + name +
               " $USER', then log out and in again";
    }
    case CliPortTrouble::busy:
#if defined(_WIN32)
        return "another program has " + device +
               " open (a terminal, a serial monitor, the console): close it and try again";
#else
        return "another program has " + device + " open: 'fuser " + device +
               "' shows which; close it and try again";
#endif
    case CliPortTrouble::missing:
        return "no such port; 'quorvantil-cli list-ports' shows the serial ports present";
    case CliPortTrouble::not_serial:
        return device + " is not a serial port; 'quorvantil-cli list-ports' shows the ones present";
    case CliPortTrouble::other:
        break;
    }
    return "";
}

int cli_port_start(const CliPortChoice &choice)
{
    int index = cli_port_index(choice);
    std::string name;
    std::string device; // the path a hint names, when it differs from `name`
    if (!choice.device.empty()) {
        // Messages name the device as the user gave it.
        name = choice.device;
        rs232_device_set(index, rs232_device_path(choice.device).c_str());
    } else {
        name = "COM" + std::to_string(index + 1);
#if defined(_WIN32)
        // The table's \\.\COM<n> adds nothing; a QUORVANTIL_COM<n> device
        // is named alone, as list-ports names it.
        if (!rs232_port_named(index).empty())
            name = rs232_port_device(index);
#else
        // The device behind the number, as the driver picks it.
        device = rs232_port_device(index);
#endif
    }
    if (open_quietly(index) != 0) {
        if (index < 0 || index >= RS232_PORT_COUNT) {
            cli_error("can not open %s: config.ini holds %d, not a port index from 0 to %d",
                      name.c_str(), index, RS232_PORT_COUNT - 1);
            return -1;
        }
        if (device.empty())
            device = name;
        else if (device != name)
            name += " (" + device + ")";
        open_failure_report(name, device);
        return -1;
    }
    cli_message("Opened %s; waiting %d ms for the reader", name.c_str(), port_settle_ms(choice));
    return index;
}

bool cli_port_settle(int index, const CliPortChoice &choice)
{
    PortDrain drain = port_drain(index, port_settle_ms(choice), port_quiet_polls(choice));
    if (platform_interrupt_requested())
        return false;
    if (!drain.quiet) {
        cli_error("the reader was still sending after %lld s (%lld bytes dropped); try again "
                  "once it is quiet",
                  drain_limit_ns / 1000000000LL, drain.dropped);
        return false;
    }
    if (drain.dropped > 0)
        cli_message("Dropped %lld bytes the reader sent unasked", drain.dropped);
    return true;
}
