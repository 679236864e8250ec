// The serial driver against real pseudo-terminals.
#include "e2e_support.h"
#include "rs232.h"
#include "rs232_common.h"
#include "tty_rate_probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Runs the serial driver against a pseudo-terminal: the driver opens the slave end while the tests
// read and write the master end. Each fixture test gets a fresh pty, whose path reaches the driver
// through an environment variable that must be set before the open. The driver's global tables
// Cport and baudr are shared by all the tests, so teardown closes whatever a test left open.
// Variable names count from one: index 0 gives QUORVANTIL_COM1.
std::string com_variable(int index)
{
    return "QUORVANTIL_COM" + std::to_string(index + 1);
}

class Rs232Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        pty = pty_open_raw();
        setenv(com_variable(port).c_str(), pty.slave_path.c_str(), 1);
    }
    void TearDown() override
    {
        // Covers all ports because a test may open a second index. An entry of -1 means closed and
        // is skipped.
        for (int index = 0; index < RS232_PORT_COUNT; ++index) {
            if (Cport[index] != -1)
                RS232_CloseComport(index);
            unsetenv(com_variable(index).c_str());
        }
        // Runs a second time in the test that closes the pty itself, so pty_close must accept
        // that.
        pty_close(pty);
    }
    void open_port()
    {
        // A failed ASSERT leaves only the function it stands in, here the lambda, and does not end
        // the calling test.
        std::string printed = stdout_of([&] { ASSERT_EQ(RS232_OpenComport(port, 57600), 0); });
        ASSERT_EQ(printed, "");
    }
    // Everything the driver's polls return until `count` bytes have come.
    std::string poll_count(std::size_t count)
    {
        std::string bytes;
        auto deadline = std::chrono::steady_clock::now() + 5s;
        unsigned char buffer[4096];
        // On timeout the string comes back short, so the caller's comparison fails instead of the
        // test hanging.
        while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
            int got = RS232_PollComport(port, buffer, sizeof buffer);
            bytes.append(reinterpret_cast<char *>(buffer), static_cast<std::size_t>(got));
            if (got == 0)
                usleep(1000);
        }
        return bytes;
    }

    Pty pty;
    int port = 0;
};

std::string all_byte_values()
{
    std::string bytes;
    // The counter is an int because an unsigned char could never reach 256 and the loop would not
    // end.
    for (int value = 0; value < 256; ++value)
        bytes += static_cast<char>(value);
    return bytes;
}

} // namespace

struct RejectedOpen {
    int index;
    int rate;
    const char *message;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RejectedOpen.
void PrintTo(const RejectedOpen &c, std::ostream *os) { *os << c.index << " at " << c.rate; }

// Keeps the pty from the base fixture, so index 0 has a working device and its rows can fail only
// for their rate.
class Rs232RejectTest : public Rs232Test, public ::testing::WithParamInterface<RejectedOpen> {};

TEST_P(Rs232RejectTest, PrintsOneLineAndLeavesTablesAlone)
{
    RejectedOpen call = GetParam();
    // A marker text that any write to the mode string would destroy.
    std::strcpy(baudr, "left as it was");
    int ports_before[RS232_PORT_COUNT];
    std::memcpy(ports_before, Cport, sizeof Cport);

    int result = 0;
    std::string printed = stdout_of([&] { result = RS232_OpenComport(call.index, call.rate); });

    EXPECT_EQ(result, 1);
    EXPECT_EQ(printed, std::string(call.message) + "\n");
    EXPECT_STREQ(baudr, "left as it was");
    EXPECT_EQ(std::memcmp(ports_before, Cport, sizeof Cport), 0);
}

// The row with 16 and 57601 is wrong in both values and expects only the index message, which
// fixes the order of the checks. 230400 is a common rate but not one the driver lists.
INSTANTIATE_TEST_SUITE_P(
    BadIndexOrRate, Rs232RejectTest,
    ::testing::Values(RejectedOpen{16, 57600, "illegal comport number"},
                      RejectedOpen{-1, 57600, "illegal comport number"},
                      RejectedOpen{INT_MIN, 57600, "illegal comport number"},
                      RejectedOpen{16, 57601, "illegal comport number"},
                      RejectedOpen{0, 0, "invalid baudrate"},
                      RejectedOpen{0, -57600, "invalid baudrate"},
                      RejectedOpen{0, 57601, "invalid baudrate"},
                      RejectedOpen{0, 230400, "invalid baudrate"}));

TEST_F(Rs232Test, EveryListedRateOpensAndFillsTheModeString)
{
    const int rates[] = {110,   300,   600,    1200,   2400,   4800,   9600,   19200,
                         38400, 57600, 115200, 128000, 256000, 500000, 1000000};
    for (int rate : rates) {
        SCOPED_TRACE(rate);
        std::string printed = stdout_of([&] { EXPECT_EQ(RS232_OpenComport(port, rate), 0); });
        EXPECT_EQ(printed, "");
        EXPECT_EQ(std::string(baudr),
                  "baud=" + std::to_string(rate) + " data=8 parity=N stop=1 dtr=on rts=on");
#if defined(__linux__)
        // Set exactly, 128000 and 256000 included.
        EXPECT_EQ(tty_output_rate(Cport[port]), rate);
#endif
        // The same index is reused for the next rate, so it has to be closed first.
        RS232_CloseComport(port);
        EXPECT_EQ(Cport[port], -1);
    }
}

TEST_F(Rs232Test, OpenPortIsRawEightNOneWithoutFlowControl)
{
    open_port();
    termios settings;
    ASSERT_EQ(tcgetattr(Cport[port], &settings), 0);
    // Any of these would alter the stream: ICRNL turns byte 13 into 10, IXON swallows 17 and 19,
    // ISTRIP clears the top bit.
    EXPECT_EQ(settings.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP | PARMRK), 0u);
    EXPECT_EQ(settings.c_oflag & OPOST, 0u);
    // ICANON would hold input back until a line ends, and ISIG would turn byte 3 into a signal.
    EXPECT_EQ(settings.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(settings.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B57600));
    EXPECT_EQ(cfgetispeed(&settings), static_cast<speed_t>(B57600));
    // Writes block until taken; reads still return at once.
    EXPECT_EQ(fcntl(Cport[port], F_GETFL) & O_NONBLOCK, 0);
}

TEST_F(Rs232Test, EveryByteValuePassesUnchangedBothWays)
{
    open_port();
    const std::string bytes = all_byte_values();

    fd_write_all(pty.master, bytes);
    EXPECT_EQ(poll_count(bytes.size()), bytes);

    // A copy, because RS232_SendBuf takes a pointer to non-const bytes.
    std::string sent = bytes;
    EXPECT_EQ(RS232_SendBuf(port, reinterpret_cast<unsigned char *>(sent.data()),
                            static_cast<int>(sent.size())),
              256);
    for (unsigned char byte : bytes)
        EXPECT_EQ(RS232_SendByte(port, byte), 0);
    // 512 is the 256 bytes of the buffer followed by the same 256 sent singly.
    EXPECT_EQ(fd_read_count(pty.master, 512, 5s), bytes + bytes);
}

TEST_F(Rs232Test, EmptyPollReturnsZeroAtOnce)
{
    open_port();
    unsigned char buffer[16];
    auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(RS232_PollComport(port, buffer, sizeof buffer), 0);
    // Ten polls that waited for data would take seconds, not this.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
}

TEST_F(Rs232Test, PollTakesAtMost4096AndKeepsTheRestForTheNext)
{
    open_port();
    std::string stream;
    // The i / 256 term shifts each block of 256 by one, so a lost or repeated block shows: i = 0
    // gives 0, i = 256 gives 1793, which is 1 as a byte.
    for (int i = 0; i < 10000; ++i)
        stream += static_cast<char>(i * 7 + i / 256);
    fd_write_all(pty.master, stream);
    usleep(100000);

    std::string received;
    // Larger than 4096, so the limit seen is the driver's own and not the buffer's. The 10000
    // bytes need at least three polls.
    unsigned char buffer[9000];
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (received.size() < stream.size() && std::chrono::steady_clock::now() < deadline) {
        int got = RS232_PollComport(port, buffer, sizeof buffer);
        ASSERT_LE(got, 4096);
        received.append(reinterpret_cast<char *>(buffer), static_cast<std::size_t>(got));
    }
    EXPECT_EQ(received, stream);
}

TEST_F(Rs232Test, CputsSendsTheTextWithoutItsTerminator)
{
    open_port();
    RS232_cputs(port, "HEADER\n");
    RS232_cputs(port, "");
    // No count is given, so a terminator sent after either text would make the result differ.
    EXPECT_EQ(fd_read_for(pty.master, 300ms), "HEADER\n");
}

TEST_F(Rs232Test, SecondOpenOfTheSamePortFailsUntilClosed)
{
    open_port();
    const int other = 1;
    setenv(com_variable(other).c_str(), pty.slave_path.c_str(), 1);
    int result = 0;
    // Index 1 is itself closed, so the refusal comes from the device being in use under index 0.
    EXPECT_EQ(stdout_of([&] { result = RS232_OpenComport(other, 57600); }),
              "unable to open comport\n");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Cport[other], -1);

    RS232_CloseComport(port);
    EXPECT_EQ(stdout_of([&] { result = RS232_OpenComport(other, 57600); }), "");
    EXPECT_EQ(result, 0);
}

TEST_F(Rs232Test, MissingDeviceCannotBeOpened)
{
    setenv(com_variable(port).c_str(), "/nonexistent/quorvantil-port", 1);
    int result = 0;
    EXPECT_EQ(stdout_of([&] { result = RS232_OpenComport(port, 57600); }),
              "unable to open comport\n");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Cport[port], -1);
}

TEST_F(Rs232Test, FileThatIsNoTerminalFailsAtTheSettings)
{
    // A plain file can be opened but has no terminal settings, which reaches the failure after the
    // open.
    std::string dir = scratch_make("rs232_not_a_tty");
    file_write(dir + "/plain", "x");
    setenv(com_variable(port).c_str(), (dir + "/plain").c_str(), 1);
    int result = 0;
    EXPECT_EQ(stdout_of([&] { result = RS232_OpenComport(port, 57600); }),
              "unable to set comport dcb settings\n");
    EXPECT_EQ(result, 1);
    // The index must read as closed although the open itself had succeeded.
    EXPECT_EQ(Cport[port], -1);
    scratch_remove(dir);
}

TEST_F(Rs232Test, DefaultTableReachesUsbSerialAndCdcDevices)
{
    // SetUp has already pointed index 0 at the pty, yet the table keeps its default name.
    EXPECT_STREQ(comports[0], "/dev/ttyUSB0");
    EXPECT_STREQ(comports[7], "/dev/ttyUSB7");
    EXPECT_STREQ(comports[8], "/dev/ttyACM0");
    EXPECT_STREQ(comports[15], "/dev/ttyACM7");
}

TEST_F(Rs232Test, VanishedDeviceReportsThroughResultsOnly)
{
    open_port();
    // Closes the pty while the driver still holds its end, as when an adapter is unplugged.
    pty_close(pty);
    unsigned char buffer[16];
    std::string printed = stdout_of([&] {
        // A vanished device polls like a silent one; only the sends report failure, with 1 for a
        // byte and -1 for a buffer.
        EXPECT_EQ(RS232_PollComport(port, buffer, sizeof buffer), 0);
        EXPECT_EQ(RS232_SendByte(port, 'x'), 1);
        EXPECT_EQ(RS232_SendBuf(port, buffer, 4), -1);
        EXPECT_EQ(RS232_IsCTSEnabled(port), 0);
        EXPECT_EQ(RS232_IsDSREnabled(port), 0);
        // The line setters are called without a result to check, so the test asks only that they
        // print nothing.
        RS232_enableDTR(port);
        RS232_disableDTR(port);
        RS232_enableRTS(port);
        RS232_disableRTS(port);
    });
    EXPECT_EQ(printed, "");
}
