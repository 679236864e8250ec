#include "cli_port.h"

#include "cli_output.h"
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

// A reader that never stops talking must not hold the command forever.
constexpr long long drain_limit_bytes = 16 * 1024 * 1024;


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

long long port_drain(int index)
{
    unsigned char buffer[reader_reply_capacity];
    long long drained = 0;
    int count;
    while (drained < drain_limit_bytes &&
           (count = RS232_PollComport(index, buffer, reader_reply_capacity)) > 0)
        drained += count;
    return drained;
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
    int settle_ms = choice.settle_ms >= 0 ? choice.settle_ms : reader_settle_ms;
    cli_message("Opened %s; waiting %d ms for the reader", name.c_str(), settle_ms);
    platform_sleep_ms(static_cast<unsigned>(settle_ms));
    long long drained = port_drain(index);
    if (drained > 0)
        cli_message("Dropped %lld bytes the reader sent unasked", drained);
    return index;
}
