#include "cli_port.h"

#include "cli_output.h"
#include "platform_clock.h"
#include "platform_interrupt.h"
#include "platform_sleep.h"
#include "port_config.h"
#include "reader_protocol.h"
#include "rs232.h"

#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#define cli_dup _dup
#define cli_dup2 _dup2
#define cli_close _close
#else
#include <unistd.h>
#define cli_dup dup
#define cli_dup2 dup2
#define cli_close close
#endif

namespace {

// A reader that never stops talking must not hold the command forever: past
// either bound the drain gives up, and the command with it.
constexpr long long drain_limit_bytes = 16 * 1024 * 1024;
constexpr long long drain_limit_ns = 30LL * 1000 * 1000 * 1000;

// The driver explains a failed open with puts on standard output, where
// this program keeps only results; its line goes to standard error instead.
int open_with_reason_on_stderr(int index)
{
    std::fflush(stdout);
    int saved = cli_dup(1);
    if (saved >= 0)
        cli_dup2(2, 1);
    int status = RS232_OpenComport(index, reader_baud_rate);
    std::fflush(stdout);
    if (saved >= 0) {
        cli_dup2(saved, 1);
        cli_close(saved);
    }
    return status;
}

struct PortDrain {
    long long dropped = 0;
    bool quiet = false; // the line fell silent within the bounds
};

// Drops what the reader sends, from the open on, until the settle is over
// and the line has been quiet as long as a dump's end takes (50 empty polls,
// 2.45 s), whatever the settle: a reader still sending the rest of an
// interrupted dump stops only then, and a first empty poll says nothing
// about it.
PortDrain port_drain(int index, int settle_ms)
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
        if (++empty >= reader_dump_idle_polls && now >= settle_end) {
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

int cli_port_start(const CliPortChoice &choice)
{
    int index = cli_port_index(choice);
    std::string name;
    if (!choice.device.empty()) {
        name = rs232_device_path(choice.device);
        rs232_device_set(index, name.c_str());
    } else {
        name = "COM" + std::to_string(index + 1);
#if defined(_WIN32)
        // The driver opens the device QUORVANTIL_COM<n> names; on Windows
        // the messages name it too.
        if (!rs232_port_named(index).empty())
            name = rs232_port_device(index);
#endif
    }
    if (open_with_reason_on_stderr(index) != 0) {
        cli_error("can not open %s", name.c_str());
        return -1;
    }
    cli_message("Opened %s; waiting %d ms for the reader", name.c_str(), port_settle_ms(choice));
    return index;
}

bool cli_port_settle(int index, const CliPortChoice &choice)
{
    PortDrain drain = port_drain(index, port_settle_ms(choice));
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
