// The platform-independent half of the serial driver.
#include "rs232.h"
#include "rs232_common.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// The longest mode string, the one for 1000000, has 49 characters and a terminator.
// RS232_OpenComport copies into this buffer without a bound, so a longer mode text must still fit
// in 64 bytes.
char baudr[64];

namespace {

struct ModeEntry {
    int rate;
    const char *mode;
};

// The # operator spells the rate into the text, so number and string cannot disagree:
// RS232_MODE(9600) gives {9600, "baud=9600 data=8 ..."}. The argument has to be a plain literal,
// as a constant's name would be put into the text instead of its value.
#define RS232_MODE(rate) {rate, "baud=" #rate " data=8 parity=N stop=1 dtr=on rts=on"}
constexpr ModeEntry mode_table[] = {
    RS232_MODE(110),    RS232_MODE(300),    RS232_MODE(600),     RS232_MODE(1200),
    RS232_MODE(2400),   RS232_MODE(4800),   RS232_MODE(9600),    RS232_MODE(19200),
    RS232_MODE(38400),  RS232_MODE(57600),  RS232_MODE(115200),  RS232_MODE(128000),
    RS232_MODE(256000), RS232_MODE(500000), RS232_MODE(1000000),
};
#undef RS232_MODE

// Devices named by rs232_device_set, "" where the table's rule holds.
std::string device_set_paths[RS232_PORT_COUNT];

int open_error_code = 0;
// The program's hook for the failure line, nullptr for puts.
void (*message_hook)(const char *line) = nullptr;

bool port_index_valid(int comport_number)
{
    return comport_number >= 0 && comport_number < RS232_PORT_COUNT;
}

#if defined(_WIN32)
// "COM" (any case) and digits: a name the system keeps among its devices.
bool device_is_com_name(const std::string &device)
{
    // The size test comes first so that the three letters exist before they are read; 4 is "COM"
    // and one digit.
    if (device.size() < 4 || std::toupper(static_cast<unsigned char>(device[0])) != 'C' ||
        std::toupper(static_cast<unsigned char>(device[1])) != 'O' ||
        std::toupper(static_cast<unsigned char>(device[2])) != 'M')
        return false;
    for (std::size_t i = 3; i < device.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(device[i])))
            return false;
    return true;
}
#endif

} // namespace

std::string rs232_device_path(const std::string &device)
{
#if defined(_WIN32)
    if (device_is_com_name(device))
        return "\\\\.\\" + device;
#endif
    return device;
}

std::string rs232_port_default(int comport_number)
{
    return port_index_valid(comport_number) ? comports[comport_number] : "";
}

int rs232_open_error()
{
    return open_error_code;
}

void rs232_message_hook_set(void (*hook)(const char *line))
{
    message_hook = hook;
}

void rs232_say(const char *line)
{
    if (message_hook != nullptr)
        message_hook(line);
    else
        puts(line);
}

void rs232_open_error_keep(int code)
{
    open_error_code = code;
}

std::string rs232_port_variable(int comport_number)
{
    return "QUORVANTIL_COM" + std::to_string(comport_number + 1);
}

std::string rs232_port_named(int comport_number)
{
    if (!port_index_valid(comport_number))
        return "";
    // A variable that is unset and one set to nothing both come back as "", which
    // rs232_port_device takes as no override. The null test is needed because a std::string may
    // not be built from nullptr.
    const char *named = getenv(rs232_port_variable(comport_number).c_str());
    return named != nullptr ? named : "";
}

std::string rs232_port_device(int comport_number)
{
    if (!port_index_valid(comport_number))
        return "";
    // A path from rs232_device_set wins over the variable and is returned as given; only the
    // variable's value passes through rs232_device_path here.
    if (!device_set_paths[comport_number].empty())
        return device_set_paths[comport_number];
    std::string named = rs232_port_named(comport_number);
    if (!named.empty())
        return rs232_device_path(named);
    return comports[comport_number];
}

void rs232_device_set(int comport_number, const char *path)
{
    if (port_index_valid(comport_number))
        device_set_paths[comport_number] = path != nullptr ? path : "";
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
    // A size of 10000 becomes 4096, 100 stays 100, and -5 becomes 0.
    if (size > RS232_POLL_LIMIT)
        return RS232_POLL_LIMIT;
    return size > 0 ? size : 0;
}

int RS232_OpenComport(int comport_number, int baudrate)
{
    // Cleared before the checks, so a call rejected for its index or rate does not report the code
    // of an earlier failure.
    open_error_code = 0;
    // Check the index and the rate before touching any table, so that a
    // rejected call leaves `baudr` and `Cport` as they were.
    if (comport_number < 0 || comport_number >= RS232_PORT_COUNT) {
        rs232_say("illegal comport number");
        return 1;
    }
    const char *mode = rs232_mode_string(baudrate);
    if (mode == nullptr) {
        rs232_say("invalid baudrate");
        return 1;
    }
    strcpy(baudr, mode);
    return rs232_platform_open(comport_number, baudrate, baudr);
}

void RS232_cputs(int comport_number, const char *text)
{
    // Each send's result is dropped, so a byte that fails does not stop the ones after it.
    while (*text != '\0')
        RS232_SendByte(comport_number, static_cast<unsigned char>(*text++));
}
