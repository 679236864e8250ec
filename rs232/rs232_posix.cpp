// The serial driver on POSIX systems (Linux, macOS), through termios.

#include "rs232.h"
#include "rs232_common.h"
#include "rs232_custom_rate.h"

#include "platform_interrupt.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// USB-serial adapters (FTDI, CH340, CP210x, PL2303) appear as ttyUSB, boards
// with a native USB CDC interface as ttyACM.
const char comports[RS232_PORT_COUNT][RS232_PATH_SIZE] = {
    "/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB3",
    "/dev/ttyUSB4", "/dev/ttyUSB5", "/dev/ttyUSB6", "/dev/ttyUSB7",
    "/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyACM2", "/dev/ttyACM3",
    "/dev/ttyACM4", "/dev/ttyACM5", "/dev/ttyACM6", "/dev/ttyACM7",
};

int Cport[RS232_PORT_COUNT] = {-1, -1, -1, -1, -1, -1, -1, -1,
                               -1, -1, -1, -1, -1, -1, -1, -1};

namespace {

// The settings each port had when it was opened, given back on close: the
// port may be the user's own terminal.
termios settings_found[RS232_PORT_COUNT];
bool settings_found_valid[RS232_PORT_COUNT];

// How long a write waits for the line before it looks at the interrupt
// flag again.
constexpr int WRITE_WAIT_SLICE_MS = 50;

struct RateCode {
    int rate;
    speed_t code;
};

// Rates with a termios constant; the others go through rs232_set_custom_rate.
constexpr RateCode rate_codes[] = {
    {110, B110},       {300, B300},     {600, B600},     {1200, B1200},
    {2400, B2400},     {4800, B4800},   {9600, B9600},   {19200, B19200},
    {38400, B38400},   {57600, B57600}, {115200, B115200},
#if defined(B500000)
    {500000, B500000},
#endif
#if defined(B1000000)
    {1000000, B1000000},
#endif
};

const RateCode *rate_code_find(int baudrate)
{
    for (const RateCode &entry : rate_codes)
        if (entry.rate == baudrate)
            return &entry;
    return nullptr;
}

// Raw 8N1: no translation, echo, signals or flow control of any kind.
void settings_make_raw(termios *settings)
{
    settings->c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR |
                                                IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
    settings->c_oflag &= ~static_cast<tcflag_t>(OPOST);
    settings->c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    settings->c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    // CLOCAL: no modem control, so neither open nor read waits for carrier.
    settings->c_cflag |= CS8 | CLOCAL | CREAD;
#if defined(CIBAUD)
    // No split input rate: one an earlier open left (128000, say) would
    // otherwise outlive the rate set here.
    settings->c_cflag &= ~static_cast<tcflag_t>(CIBAUD);
#endif
    // VMIN 0 and VTIME 0: a read returns at once with what has arrived.
    settings->c_cc[VMIN] = 0;
    settings->c_cc[VTIME] = 0;
}

// Applies the settings at the requested rate; 0 on success.
int settings_apply(int fd, termios *settings, int baudrate)
{
    const RateCode *code = rate_code_find(baudrate);
    if (code != nullptr) {
        if (cfsetispeed(settings, code->code) != 0 || cfsetospeed(settings, code->code) != 0)
            return -1;
        return tcsetattr(fd, TCSANOW, settings);
    }
    // The rate has no constant: apply the rest, then set the rate exactly.
    if (tcsetattr(fd, TCSANOW, settings) != 0)
        return -1;
    return rs232_set_custom_rate(fd, baudrate);
}

// Gives the port back as it was found; safe in a signal handler.
void settings_give_back(int comport_number, int fd)
{
    if (settings_found_valid[comport_number])
        tcsetattr(fd, TCSANOW, &settings_found[comport_number]);
    settings_found_valid[comport_number] = false;
}

// Releases a port that this open set up, exclusive mode included.
int open_fail(int comport_number, int fd, const char *message)
{
    // Before close can change errno.
    if (errno != 0)
        rs232_open_error_keep(errno);
    if (fd != -1) {
        settings_give_back(comport_number, fd);
        ioctl(fd, TIOCNXCL);
        close(fd);
    }
    Cport[comport_number] = -1;
    rs232_say(message);
    return 1;
}

// Waits until the line takes bytes again, in short slices so that an
// interruption ends the wait; false when one has come.
bool write_wait(int fd)
{
    for (;;) {
        if (platform_interrupt_requested())
            return false;
        pollfd wait_out{fd, POLLOUT, 0};
        int ready = poll(&wait_out, 1, WRITE_WAIT_SLICE_MS);
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

// Writes every byte, riding out a full output queue.  The descriptor never
// blocks, so a line that takes nothing (a wedged reader) is waited on in
// write_wait, where an interruption ends the write.  A write that takes
// nothing without an error is a failure: a device that takes no byte would
// take none on the next call either.
bool write_all(int fd, const unsigned char *bytes, size_t count)
{
    while (count > 0) {
        ssize_t written = write(fd, bytes, count);
        if (written > 0) {
            bytes += written;
            count -= static_cast<size_t>(written);
        } else if (written == 0) {
            return false;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            if (!write_wait(fd))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

void modem_lines_set(int comport_number, int lines, bool on)
{
    ioctl(Cport[comport_number], on ? TIOCMBIS : TIOCMBIC, &lines);
}

int modem_line_test(int comport_number, int line)
{
    int status = 0;
    if (ioctl(Cport[comport_number], TIOCMGET, &status) != 0)
        return 0;
    return (status & line) != 0 ? 1 : 0;
}

} // namespace

int rs232_platform_open(int comport_number, int baudrate, const char * /*mode: the rate says it all*/)
{
    // Open without waiting for carrier; the descriptor stays non-blocking.
    std::string path = rs232_port_device(comport_number);
    errno = 0;
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    Cport[comport_number] = fd;
    if (fd == -1)
        return open_fail(comport_number, fd, "unable to open comport");

    // No sharing: an advisory lock keeps out other programs that lock, and
    // exclusive tty mode keeps out the rest (root excepted, which the lock
    // still covers).
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // The exclusive mode on the tty is the holder's: leave it alone.
        rs232_open_error_keep(errno);
        close(fd);
        errno = 0;
        return open_fail(comport_number, -1, "unable to open comport");
    }
    ioctl(fd, TIOCEXCL);

    termios settings;
    if (tcgetattr(fd, &settings) != 0)
        return open_fail(comport_number, fd, "unable to set comport dcb settings");
    settings_found[comport_number] = settings;
    settings_found_valid[comport_number] = true;
    settings_make_raw(&settings);
    if (settings_apply(fd, &settings, baudrate) != 0)
        return open_fail(comport_number, fd, "unable to set comport cfg settings");

    // DTR and RTS on.  A device without modem lines, such as a
    // pseudo-terminal, refuses this, which is no failure.
    modem_lines_set(comport_number, TIOCM_DTR | TIOCM_RTS, true);

    // The descriptor stays non-blocking: reads return at once as VMIN 0
    // and VTIME 0 make them, and write_all waits for a full line itself,
    // where an interruption can end the wait.
    return 0;
}

int RS232_PollComport(int comport_number, unsigned char *buf, int size)
{
    size = rs232_poll_capacity(size);
    if (size == 0)
        return 0;
    ssize_t count = read(Cport[comport_number], buf, static_cast<size_t>(size));
    return count > 0 ? static_cast<int>(count) : 0;
}

int RS232_SendByte(int comport_number, unsigned char byte)
{
    return write_all(Cport[comport_number], &byte, 1) ? 0 : 1;
}

int RS232_SendBuf(int comport_number, const unsigned char *buf, int size)
{
    if (size < 0)
        return -1;
    return write_all(Cport[comport_number], buf, static_cast<size_t>(size)) ? size : -1;
}

void RS232_CloseComport(int comport_number)
{
    int fd = Cport[comport_number];
    settings_give_back(comport_number, fd);
    // Exclusive mode belongs to the tty, not to this descriptor: clear it so
    // the next program can open the port even if someone else holds it open.
    ioctl(fd, TIOCNXCL);
    close(fd);
    Cport[comport_number] = -1;
}

int RS232_IsCTSEnabled(int comport_number)
{
    return modem_line_test(comport_number, TIOCM_CTS);
}

int RS232_IsDSREnabled(int comport_number)
{
    return modem_line_test(comport_number, TIOCM_DSR);
}

void RS232_enableDTR(int comport_number)
{
    modem_lines_set(comport_number, TIOCM_DTR, true);
}

void RS232_disableDTR(int comport_number)
{
    modem_lines_set(comport_number, TIOCM_DTR, false);
}

void RS232_enableRTS(int comport_number)
{
    modem_lines_set(comport_number, TIOCM_RTS, true);
}

void RS232_disableRTS(int comport_number)
{
    modem_lines_set(comport_number, TIOCM_RTS, false);
}
