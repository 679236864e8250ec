// The platform-independent half of the serial driver.
#include "rs232.h"
#include "rs232_common.h"

#include <cstdio>
#include <cstring>
#include <string>

char baudr[64];

namespace {

struct ModeEntry {
    int rate;
    const char *mode;
};

#define RS232_MODE(rate) {rate, "baud=" #rate " data=8 parity=N stop=1 dtr=on rts=on"}
constexpr ModeEntry mode_table[] = {
    RS232_MODE(110),    RS232_MODE(300),    RS232_MODE(600),     RS232_MODE(1200),
    RS232_MODE(2400),   RS232_MODE(4800),   RS232_MODE(9600),    RS232_MODE(19200),
    RS232_MODE(38400),  RS232_MODE(57600),  RS232_MODE(115200),  RS232_MODE(128000),
    RS232_MODE(256000), RS232_MODE(500000), RS232_MODE(1000000),
};
#undef RS232_MODE

// Devices named by rs232_device_set, "" where the platform's rule holds.
std::string device_set_paths[RS232_PORT_COUNT];

int open_error_code = 0;

} // namespace

void rs232_device_set(int comport_number, const char *path)
{
    if (comport_number < 0 || comport_number >= RS232_PORT_COUNT)
        return;
    device_set_paths[comport_number] = path != nullptr ? path : "";
}

const char *rs232_device_get(int comport_number)
{
    if (comport_number < 0 || comport_number >= RS232_PORT_COUNT ||
        device_set_paths[comport_number].empty())
        return nullptr;
    return device_set_paths[comport_number].c_str();
}

int rs232_open_error()
{
    return open_error_code;
}

void rs232_open_error_keep(int code)
{
    open_error_code = code;
}

const char *rs232_mode_string(int baudrate)
{
    for (const ModeEntry &entry : mode_table)
        if (entry.rate == baudrate)
            return entry.mode;
    return nullptr;
}

int rs232_poll_capacity(int size)
{
    if (size > RS232_POLL_LIMIT)
        return RS232_POLL_LIMIT;
    return size > 0 ? size : 0;
}

int RS232_OpenComport(int comport_number, int baudrate)
{
    open_error_code = 0;
    // Check the index and the rate before touching any table, so that a
    // rejected call leaves `baudr` and `Cport` as they were.
    if (comport_number < 0 || comport_number >= RS232_PORT_COUNT) {
        puts("illegal comport number");
        return 1;
    }
    const char *mode = rs232_mode_string(baudrate);
    if (mode == nullptr) {
        puts("invalid baudrate");
        return 1;
    }
    strcpy(baudr, mode);
    return rs232_platform_open(comport_number, baudrate, baudr);
}

void RS232_cputs(int comport_number, const char *text)
{
    while (*text != '\0')
        RS232_SendByte(comport_number, static_cast<unsigned char>(*text++));
}
