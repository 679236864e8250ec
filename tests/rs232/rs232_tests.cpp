// The serial driver against real pseudo-terminals.
#include "e2e_support.h"
#include "platform_interrupt.h"
#include "rs232.h"
#include "rs232_common.h"
#include "tty_rate_probe.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace std::chrono_literals;

#if defined(__linux__)
namespace {
// Writes to this descriptor take no byte and report no error, which no real
// device does on demand; the count shows whether the driver asked again.
int zero_write_fd = -1;
int zero_write_calls = 0;
// Then the write fails, so that a driver that retries still ends.
constexpr int zero_write_calls_max = 1000;
} // namespace

// The driver's write(); every other descriptor goes to the system.
extern "C" ssize_t write(int fd, const void *bytes, size_t count)
{
    if (fd == zero_write_fd && count > 0) {
        if (++zero_write_calls < zero_write_calls_max)
            return 0;
        errno = EIO;
        return -1;
    }
    return static_cast<ssize_t>(syscall(SYS_write, fd, bytes, count));
}
#endif

namespace {

std::string com_variable(int index)
{
    return "QUORVANTIL_COM" + std::to_string(index + 1);
}

// The state a freshly plugged serial port comes up in: the kernel's cooked
// defaults, with line editing, echo, signals, XON/XOFF and CR/LF translation.
termios state_fresh()
{
    termios state{};
    state.c_iflag = ICRNL | IXON;
    state.c_oflag = OPOST | ONLCR;
    state.c_cflag = CS8 | CREAD | HUPCL;
    state.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | IEXTEN;
    state.c_cc[VINTR] = 0x03;
    state.c_cc[VQUIT] = 0x1C;
    state.c_cc[VERASE] = 0x7F;
    state.c_cc[VKILL] = 0x15;
    state.c_cc[VEOF] = 0x04;
    state.c_cc[VSTART] = 0x11;
    state.c_cc[VSTOP] = 0x13;
    state.c_cc[VSUSP] = 0x1A;
    state.c_cc[VREPRINT] = 0x12;
    state.c_cc[VWERASE] = 0x17;
    state.c_cc[VLNEXT] = 0x16;
    state.c_cc[VDISCARD] = 0x0F;
    state.c_cc[VMIN] = 1;
    state.c_cc[VTIME] = 0;
    cfsetispeed(&state, B9600);
    cfsetospeed(&state, B9600);
    return state;
}

// What an earlier program may leave behind: every option the driver has to
// switch off switched on, and a read that waits for 5 bytes or a second.
termios state_everything_on()
{
    termios state = state_fresh();
    state.c_iflag |= IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | IXOFF | IXANY | INPCK;
    state.c_oflag |= OCRNL;
    state.c_cflag = (state.c_cflag & ~static_cast<tcflag_t>(CSIZE | CLOCAL)) | CS7 | PARENB |
                    PARODD | CSTOPB | CRTSCTS;
    state.c_lflag |= ECHONL;
    state.c_cc[VMIN] = 5;
    state.c_cc[VTIME] = 10;
    return state;
}

// Puts the port side of the pty into `state`, as the port is found before
// the driver opens it.
void port_state_set(const std::string &path, const termios &state)
{
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_NE(fd, -1) << path << ": " << std::strerror(errno);
    EXPECT_EQ(tcsetattr(fd, TCSANOW, &state), 0) << std::strerror(errno);
    termios found;
    EXPECT_EQ(tcgetattr(fd, &found), 0);
    close(fd);
    ASSERT_EQ(found.c_lflag, state.c_lflag) << "the port did not take the starting state";
}

// Every half second, breaks into any read that blocks, so that a driver whose
// reads wait fails its test instead of stopping the suite.
struct sigaction watchdog_saved;

void watchdog_start()
{
    struct sigaction wake {};
    wake.sa_handler = [](int) {};
    sigemptyset(&wake.sa_mask);
    // No SA_RESTART: the blocked call returns with EINTR.
    wake.sa_flags = 0;
    sigaction(SIGALRM, &wake, &watchdog_saved);
    itimerval every{{0, 500000}, {0, 500000}};
    setitimer(ITIMER_REAL, &every, nullptr);
}

void watchdog_stop()
{
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &watchdog_saved, nullptr);
}

class Rs232Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        pty = pty_open_raw();
        // The driver starts from a cooked port, as it is when plugged in.
        ASSERT_NO_FATAL_FAILURE(port_state_set(pty.slave_path, state_fresh()));
        setenv(com_variable(port).c_str(), pty.slave_path.c_str(), 1);
        watchdog_start();
    }
    void TearDown() override
    {
        watchdog_stop();
        for (int index = 0; index < RS232_PORT_COUNT; ++index) {
            if (Cport[index] != -1)
                RS232_CloseComport(index);
            unsetenv(com_variable(index).c_str());
        }
        pty_close(pty);
    }
    void open_port()
    {
        std::string printed = stdout_of([&] { ASSERT_EQ(RS232_OpenComport(port, 57600), 0); });
        ASSERT_EQ(printed, "");
    }
    // Everything the driver's polls return until `count` bytes have come.
    std::string poll_count(std::size_t count)
    {
        std::string bytes;
        auto deadline = std::chrono::steady_clock::now() + 5s;
        unsigned char buffer[4096];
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

void PrintTo(const RejectedOpen &c, std::ostream *os) { *os << c.index << " at " << c.rate; }

class Rs232RejectTest : public Rs232Test, public ::testing::WithParamInterface<RejectedOpen> {};

TEST_P(Rs232RejectTest, PrintsOneLineAndLeavesTablesAlone)
{
    RejectedOpen call = GetParam();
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

// The lines a program's hook was handed.
std::vector<std::string> hooked_lines;
void hook_keep(const char *line)
{
    hooked_lines.push_back(line);
}

TEST_F(Rs232Test, AHookTakesTheFailureLineInPlaceOfStandardOutput)
{
    hooked_lines.clear();
    rs232_message_hook_set(hook_keep);
    std::string printed = stdout_of([&] {
        EXPECT_EQ(RS232_OpenComport(16, 57600), 1);
        EXPECT_EQ(RS232_OpenComport(0, 57601), 1);
        // A step of the system's own: the device is not there.
        rs232_device_set(1, (pty.slave_path + ".absent").c_str());
        EXPECT_EQ(RS232_OpenComport(1, 57600), 1);
    });
    rs232_device_set(1, nullptr);
    rs232_message_hook_set(nullptr);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(hooked_lines, (std::vector<std::string>{"illegal comport number", "invalid baudrate",
                                                      "unable to open comport"}));
    // Without it the line is the driver's own again.
    EXPECT_EQ(stdout_of([&] { RS232_OpenComport(16, 57600); }), "illegal comport number\n");
}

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
        RS232_CloseComport(port);
        EXPECT_EQ(Cport[port], -1);
    }
}

struct StartingState {
    const char *name;
    termios (*make)();
};

void PrintTo(const StartingState &state, std::ostream *os) { *os << state.name; }

class Rs232RawTest : public Rs232Test, public ::testing::WithParamInterface<StartingState> {
protected:
    void SetUp() override
    {
        Rs232Test::SetUp();
        ASSERT_NO_FATAL_FAILURE(port_state_set(pty.slave_path, GetParam().make()));
    }
};

INSTANTIATE_TEST_SUITE_P(FromCookedPort, Rs232RawTest,
                         ::testing::Values(StartingState{"fresh", state_fresh},
                                           StartingState{"everything_on", state_everything_on}),
                         [](const ::testing::TestParamInfo<StartingState> &info) {
                             return std::string(info.param.name);
                         });

TEST_P(Rs232RawTest, OpenPortIsRawEightNOneWithoutFlowControl)
{
    open_port();
    termios settings;
    ASSERT_EQ(tcgetattr(Cport[port], &settings), 0);
    EXPECT_EQ(settings.c_iflag & (IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                  IXON | IXOFF | IXANY | INPCK),
              0u);
    EXPECT_EQ(settings.c_oflag & OPOST, 0u);
    EXPECT_EQ(settings.c_lflag & (ECHO | ECHONL | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(settings.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    // A read returns at once with what has arrived.
    EXPECT_EQ(settings.c_cc[VMIN], 0);
    EXPECT_EQ(settings.c_cc[VTIME], 0);
    EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B57600));
    EXPECT_EQ(cfgetispeed(&settings), static_cast<speed_t>(B57600));
}

TEST_P(Rs232RawTest, EveryByteValuePassesUnchangedBothWays)
{
    open_port();
    // CR, LF, XON, XOFF, ^C, ^D, ^V, DEL and the high half among them.
    const std::string bytes = all_byte_values();

    // Out first: a port that obeyed an XOFF coming in would stop taking them.
    std::string sent = bytes;
    EXPECT_EQ(RS232_SendBuf(port, reinterpret_cast<unsigned char *>(sent.data()),
                            static_cast<int>(sent.size())),
              256);
    for (unsigned char byte : bytes)
        EXPECT_EQ(RS232_SendByte(port, byte), 0);
    EXPECT_EQ(fd_read_count(pty.master, 512, 5s), bytes + bytes);

    fd_write_all(pty.master, bytes);
    EXPECT_EQ(poll_count(bytes.size()), bytes);
    // Nothing came back to the device: no echo.
    EXPECT_EQ(fd_read_for(pty.master, 200ms), "");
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
    for (int i = 0; i < 10000; ++i)
        stream += static_cast<char>(i * 7 + i / 256);
    fd_write_all(pty.master, stream);
    usleep(100000);

    std::string received;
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
    EXPECT_EQ(fd_read_for(pty.master, 300ms), "HEADER\n");
}

// Root opens a tty in exclusive mode all the same, so only a user without
// privileges shows whether the mode is on.  Run as root, these tests do that
// part in a child that has become nobody; run as anyone else, the child stays
// that user.
class Rs232ExclusiveTest : public Rs232Test {
protected:
    void SetUp() override
    {
        Rs232Test::SetUp();
        if (HasFatalFailure())
            return;
        setenv(com_variable(other).c_str(), pty.slave_path.c_str(), 1);
        if (geteuid() != 0) {
            if (exclusive_mode_bypassed())
                GTEST_SKIP() << "exclusive-open check skipped: this user is not root, yet "
                                "CAP_SYS_ADMIN lets it past a tty's exclusive mode, and it "
                                "cannot become a user without privileges; run as root or "
                                "as a plain user";
            return;
        }
        const passwd *entry = getpwnam("nobody");
        // Without an entry, the ids Linux gives users it cannot map.
        user_id = entry != nullptr ? entry->pw_uid : 65534;
        group_id = entry != nullptr ? entry->pw_gid : 65534;
        // So that nobody may open the port at all.
        ASSERT_EQ(chown(pty.slave_path.c_str(), user_id, group_id), 0) << std::strerror(errno);
    }

    // Whether this process gets past exclusive mode: root, or anyone with
    // CAP_SYS_ADMIN in effect.
    static bool exclusive_mode_bypassed()
    {
        if (geteuid() == 0)
            return true;
#if defined(__linux__)
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("CapEff:", 0) == 0) {
                constexpr unsigned long long cap_sys_admin = 1ULL << 21;
                return (std::stoull(line.substr(7), nullptr, 16) & cap_sys_admin) != 0;
            }
        }
#endif
        return false;
    }

    // Runs `action` in a child process without privileges; returns what it
    // printed on standard output, the driver's own lines included.
    std::string unprivileged_stdout(const std::function<void()> &action)
    {
        int report[2];
        if (pipe(report) != 0)
            return std::string("pipe: ") + std::strerror(errno);
        std::fflush(stdout);
        pid_t pid = fork();
        if (pid == 0) {
            dup2(report[1], STDOUT_FILENO);
            close(report[0]);
            close(report[1]);
            bool dropped = geteuid() != 0 || (setgroups(0, nullptr) == 0 &&
                                              setgid(group_id) == 0 && setuid(user_id) == 0);
            if (!dropped)
                std::printf("cannot become nobody: %s\n", std::strerror(errno));
            else if (exclusive_mode_bypassed())
                std::printf("still past exclusive mode as uid %d\n", static_cast<int>(geteuid()));
            else
                action();
            std::fflush(stdout);
            _exit(0);
        }
        close(report[1]);
        std::string printed;
        auto deadline = std::chrono::steady_clock::now() + 10s;
        char chunk[512];
        while (std::chrono::steady_clock::now() < deadline) {
            ssize_t count = read(report[0], chunk, sizeof chunk);
            if (count > 0)
                printed.append(chunk, static_cast<std::size_t>(count));
            else if (count == 0 || errno != EINTR)
                break;
        }
        close(report[0]);
        while (waitpid(pid, nullptr, 0) == -1 && errno == EINTR) {
        }
        return printed;
    }

    // What an open of the port prints, and its result.
    static void driver_open_report(int index)
    {
        int result = RS232_OpenComport(index, 57600);
        std::printf("result %d\n", result);
        if (result == 0)
            RS232_CloseComport(index);
    }

    // Whether a program that takes no lock, such as a terminal, gets in.
    static void plain_open_report(const std::string &path)
    {
        int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        std::printf("plain open: %s\n", fd == -1 ? std::strerror(errno) : "done");
        if (fd != -1)
            close(fd);
    }

    const int other = 1;
    uid_t user_id = 0;
    gid_t group_id = 0;
};

const std::string busy = std::strerror(EBUSY);

TEST_F(Rs232ExclusiveTest, HeldPortRefusesAUserWithoutPrivileges)
{
    open_port();
    EXPECT_EQ(unprivileged_stdout([&] {
                  driver_open_report(other);
                  plain_open_report(pty.slave_path);
              }),
              "unable to open comport\nresult 1\nplain open: " + busy + "\n");
}

TEST_F(Rs232ExclusiveTest, SecondOpenFailsLeavingTheHolderItsExclusiveModeUntilClosed)
{
    open_port();
    // Root is refused by the lock, after the tty itself has let it in.
    int result = 0;
    EXPECT_EQ(stdout_of([&] { result = RS232_OpenComport(other, 57600); }),
              "unable to open comport\n");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Cport[other], -1);
    EXPECT_EQ(unprivileged_stdout([&] { plain_open_report(pty.slave_path); }),
              "plain open: " + busy + "\n");

    RS232_CloseComport(port);
    EXPECT_EQ(stdout_of([&] { result = RS232_OpenComport(other, 57600); }), "");
    EXPECT_EQ(result, 0);
}

TEST_F(Rs232ExclusiveTest, ClosedPortOpensForAUserWithoutPrivilegesWhileAnotherHoldsIt)
{
    // Another program keeps the tty open throughout, as a terminal or a
    // modem manager might, so the tty and its modes outlive our close.
    int holder = open(pty.slave_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_NE(holder, -1) << std::strerror(errno);
    open_port();
    RS232_CloseComport(port);
    EXPECT_EQ(unprivileged_stdout([&] { driver_open_report(other); }), "result 0\n");
    close(holder);
}

#if defined(__linux__)
TEST_F(Rs232Test, WriteThatTakesNothingFailsInsteadOfRetrying)
{
    open_port();
    unsigned char bytes[4] = {1, 2, 3, 4};
    zero_write_fd = Cport[port];
    zero_write_calls = 0;
    int byte_result = RS232_SendByte(port, 'x');
    int buffer_result = RS232_SendBuf(port, bytes, 4);
    zero_write_fd = -1;
    EXPECT_EQ(byte_result, 1);
    EXPECT_EQ(buffer_result, -1);
    // One write each: no retry of a write that made no progress.
    EXPECT_EQ(zero_write_calls, 2);
}
#endif

TEST_P(Rs232RawTest, CloseGivesThePortBackItsSettings)
{
    // The port may be the user's own terminal (--device /dev/tty).
    int other = open(pty.slave_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_NE(other, -1) << std::strerror(errno);
    termios before;
    ASSERT_EQ(tcgetattr(other, &before), 0);
    open_port();
    RS232_CloseComport(port);
    EXPECT_EQ(tty_settings_difference(other, before), "");
    close(other);
}

#if defined(__linux__)
TEST_F(Rs232Test, InputRateFollowsTheOutputRateAfterASplitOneWasLeft)
{
    // As an earlier open at 128000 may leave it.
    int other = open(pty.slave_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_NE(other, -1) << std::strerror(errno);
    ASSERT_TRUE(tty_input_rate_set(other, 128000));
    ASSERT_EQ(tty_input_rate(other), 128000);
    open_port();
    EXPECT_EQ(tty_output_rate(Cport[port]), 57600);
    EXPECT_EQ(tty_input_rate(Cport[port]), 57600);
    RS232_CloseComport(port);
    close(other);
}

TEST_F(Rs232Test, WriteTheLineHoldsUpEndsOnAnInterruption)
{
    watchdog_stop();
    open_port();
    // The line takes nothing, as when a wedged reader stops reading.
    ASSERT_EQ(tcflow(Cport[port], TCOOFF), 0);
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        platform_interrupt_install();
        // SIGINT a little after the write has begun to wait.
        itimerval soon{{0, 0}, {0, 300000}};
        std::signal(SIGALRM, [](int) { raise(SIGINT); });
        setitimer(ITIMER_REAL, &soon, nullptr);
        unsigned char bytes[64] = {};
        int sent = RS232_SendBuf(port, bytes, sizeof bytes);
        int byte = RS232_SendByte(port, 'x');
        _exit(sent == -1 && byte == 1 ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    auto started = std::chrono::steady_clock::now();
    int status = -1;
    while (waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() - started < 5s)
        usleep(10000);
    auto took = std::chrono::steady_clock::now() - started;
    if (took >= 5s) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_LT(took, 2s) << "the write did not end on SIGINT";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    tcflow(Cport[port], TCOON);
    // Unblocked, the line takes bytes again, and none was lost on the way.
    EXPECT_EQ(RS232_SendByte(port, 'y'), 0);
    EXPECT_EQ(fd_read_for(pty.master, 300ms), "y");
}
#endif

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
    std::string dir = scratch_make("rs232_not_a_tty");
    file_write(dir + "/plain", "x");
    setenv(com_variable(port).c_str(), (dir + "/plain").c_str(), 1);
    int result = 0;
    EXPECT_EQ(stdout_of([&] { result = RS232_OpenComport(port, 57600); }),
              "unable to set comport dcb settings\n");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Cport[port], -1);
    scratch_remove(dir);
}

TEST_F(Rs232Test, DefaultTableReachesUsbSerialAndCdcDevices)
{
    EXPECT_STREQ(comports[0], "/dev/ttyUSB0");
    EXPECT_STREQ(comports[7], "/dev/ttyUSB7");
    EXPECT_STREQ(comports[8], "/dev/ttyACM0");
    EXPECT_STREQ(comports[15], "/dev/ttyACM7");
}

// The one rule both programs open by: a device set by name, else the
// variable, else the table.
TEST_F(Rs232Test, PortDeviceIsTheSetOneThenTheVariableThenTheTable)
{
    const int other = 5;
    EXPECT_EQ(rs232_port_variable(other), "QUORVANTIL_COM6");
    EXPECT_EQ(rs232_port_device(other), "/dev/ttyUSB5");
    EXPECT_EQ(rs232_port_default(other), "/dev/ttyUSB5");
    setenv("QUORVANTIL_COM6", "", 1);
    EXPECT_EQ(rs232_port_device(other), "/dev/ttyUSB5");
    setenv("QUORVANTIL_COM6", "/dev/named", 1);
    EXPECT_EQ(rs232_port_named(other), "/dev/named");
    EXPECT_EQ(rs232_port_device(other), "/dev/named");
    rs232_device_set(other, "/dev/chosen");
    EXPECT_EQ(rs232_port_device(other), "/dev/chosen");
    rs232_device_set(other, nullptr);
    EXPECT_EQ(rs232_port_device(other), "/dev/named");
    // Elsewhere a COM name is a file name like any other.
    EXPECT_EQ(rs232_device_path("COM23"), "COM23");
    for (int outside : {-1, RS232_PORT_COUNT}) {
        EXPECT_EQ(rs232_port_device(outside), "");
        EXPECT_EQ(rs232_port_named(outside), "");
    }
}

TEST_F(Rs232Test, VanishedDeviceReportsThroughResultsOnly)
{
    open_port();
    pty_close(pty);
    unsigned char buffer[16];
    std::string printed = stdout_of([&] {
        EXPECT_EQ(RS232_PollComport(port, buffer, sizeof buffer), 0);
        EXPECT_EQ(RS232_SendByte(port, 'x'), 1);
        EXPECT_EQ(RS232_SendBuf(port, buffer, 4), -1);
        EXPECT_EQ(RS232_IsCTSEnabled(port), 0);
        EXPECT_EQ(RS232_IsDSREnabled(port), 0);
        RS232_enableDTR(port);
        RS232_disableDTR(port);
        RS232_enableRTS(port);
        RS232_disableRTS(port);
    });
    EXPECT_EQ(printed, "");
}
