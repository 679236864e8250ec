// The Win32 half of the serial driver: COM ports through KERNEL32.
//
// Port index i opens the device path \\.\COMi+1 (the \\.\ form is what makes
// COM10 and above reachable).  The handle is plain and synchronous; the
// time-outs make every ReadFile return at once with what has arrived, and
// every WriteFile wait for as long as the port needs.
#include "rs232.h"
#include "rs232_common.h"
#include "rs232_win32.h"

#include "platform_interrupt_win32.h"
#include "platform_names.h"

#include <cstdio>
#include <cstring>
#include <string>


const char comports[RS232_PORT_COUNT][RS232_PATH_SIZE] = {
    "\\\\.\\COM1",  "\\\\.\\COM2",  "\\\\.\\COM3",  "\\\\.\\COM4",
    "\\\\.\\COM5",  "\\\\.\\COM6",  "\\\\.\\COM7",  "\\\\.\\COM8",
    "\\\\.\\COM9",  "\\\\.\\COM10", "\\\\.\\COM11", "\\\\.\\COM12",
    "\\\\.\\COM13", "\\\\.\\COM14", "\\\\.\\COM15", "\\\\.\\COM16",
};

HANDLE Cport[RS232_PORT_COUNT] = {
    INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE,
    INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE,
    INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE,
    INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE,
};

bool rs232_win32_dcb_build(const char *mode, DCB *dcb)
{
    // A zeroed DCB leaves every option the mode string does not name off,
    // flow control included.
    memset(dcb, 0, sizeof(*dcb));
    dcb->DCBlength = sizeof(*dcb);
    if (!BuildCommDCBA(mode, dcb))
        return false;
    // Windows supports binary transfers only, and a DCB must say so.
    dcb->fBinary = TRUE;
    // Unused with flow control off, but SetCommState is documented to
    // refuse equal ones, and a vendor's driver may: the usual DC1 and DC3.
    dcb->XonChar = 0x11;
    dcb->XoffChar = 0x13;
    return true;
}

namespace {

// Prints the reason, releases the half-configured port and leaves no usable
// handle behind in its slot.
int rs232_fail_configuring(int comport_number, const char *reason)
{
    rs232_open_error_keep(static_cast<int>(GetLastError()));
    rs232_say(reason);
    CloseHandle(Cport[comport_number]);
    Cport[comport_number] = INVALID_HANDLE_VALUE;
    return 1;
}

} // namespace

int rs232_platform_open(int comport_number, int /*baudrate: the mode names it*/, const char *mode)
{
    // Share mode 0: no other program may hold the port while we do.  A
    // device named on the command line is UTF-8 (platform_names.h), one
    // from the environment is in the ANSI code page: each reaches the
    // system as it was given.
    const std::string device = rs232_port_device(comport_number);
    std::u16string wide;
    if (platform_names_utf16_of(device, &wide))
        Cport[comport_number] = CreateFileW(std::wstring(wide.begin(), wide.end()).c_str(),
                                            GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                            OPEN_EXISTING, 0, nullptr);
    else
        Cport[comport_number] = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                            nullptr, OPEN_EXISTING, 0, nullptr);
    if (Cport[comport_number] == INVALID_HANDLE_VALUE) {
        rs232_open_error_keep(static_cast<int>(GetLastError()));
        rs232_say("unable to open comport");
        return 1;
    }

    DCB port_settings;
    if (!rs232_win32_dcb_build(mode, &port_settings))
        return rs232_fail_configuring(comport_number, "unable to set comport dcb settings");

    if (!SetCommState(Cport[comport_number], &port_settings))
        return rs232_fail_configuring(comport_number, "unable to set comport cfg settings");

    // MAXDWORD interval with zero totals: reads return at once with whatever
    // has arrived; zero write totals: writes have no time limit.
    COMMTIMEOUTS timeouts;
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = 0;
    if (!SetCommTimeouts(Cport[comport_number], &timeouts))
        return rs232_fail_configuring(comport_number, "unable to set comport time-out settings");

    return 0;
}

int RS232_PollComport(int comport_number, unsigned char *buf, int size)
{
    size = rs232_poll_capacity(size);
    if (size == 0)
        return 0;
    DWORD bytes_read = 0;
    if (!ReadFile(Cport[comport_number], buf, static_cast<DWORD>(size), &bytes_read, nullptr))
        return 0;
    return static_cast<int>(bytes_read);
}

namespace {

// One WriteFile, which a console event can cancel while the line holds it
// up; false when it failed, was cancelled or came after an interruption.
bool rs232_write(int comport_number, const unsigned char *bytes, DWORD count, DWORD *written)
{
    *written = 0;
    if (!platform_interrupt_port_write_begin())
        return false;
    BOOL done = WriteFile(Cport[comport_number], bytes, count, written, nullptr);
    platform_interrupt_port_write_end();
    return done != FALSE;
}

} // namespace

int RS232_SendByte(int comport_number, unsigned char byte)
{
    DWORD bytes_written = 0;
    if (!rs232_write(comport_number, &byte, 1, &bytes_written))
        return 1;
    return bytes_written == 1 ? 0 : 1;
}

int RS232_SendBuf(int comport_number, const unsigned char *buf, int size)
{
    if (size < 0)
        return -1;
    DWORD bytes_written = 0;
    if (!rs232_write(comport_number, buf, static_cast<DWORD>(size), &bytes_written))
        return -1;
    return static_cast<int>(bytes_written);
}

void RS232_CloseComport(int comport_number)
{
    CloseHandle(Cport[comport_number]);
    // A closed handle's value may come back for another object: leave none.
    Cport[comport_number] = INVALID_HANDLE_VALUE;
}

namespace {

// The modem status bits, or none when the port cannot report them.
DWORD rs232_modem_status(int comport_number)
{
    DWORD status = 0;
    if (!GetCommModemStatus(Cport[comport_number], &status))
        return 0;
    return status;
}

} // namespace

int RS232_IsCTSEnabled(int comport_number)
{
    return (rs232_modem_status(comport_number) & MS_CTS_ON) ? 1 : 0;
}

int RS232_IsDSREnabled(int comport_number)
{
    return (rs232_modem_status(comport_number) & MS_DSR_ON) ? 1 : 0;
}

void RS232_enableDTR(int comport_number)
{
    EscapeCommFunction(Cport[comport_number], SETDTR);
}

void RS232_disableDTR(int comport_number)
{
    EscapeCommFunction(Cport[comport_number], CLRDTR);
}

void RS232_enableRTS(int comport_number)
{
    EscapeCommFunction(Cport[comport_number], SETRTS);
}

void RS232_disableRTS(int comport_number)
{
    EscapeCommFunction(Cport[comport_number], CLRRTS);
}
