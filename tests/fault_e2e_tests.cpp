// The real program when things go wrong around it: a reader that is unplugged
// in the middle of a transfer or of the header query, a reader that never
// answers or answers with garbage, a second program on the same port, and
// standard input that ends inside an answer.  Each must end cleanly: no crash,
// no hang, no busy loop while the reader is gone, every byte that arrived in
// the file, and the menu still answering while the process lives.
//
// The device is played by the test on a pty of its own; unplugging it is
// closing the pty's master, which hangs up the port under the program.
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/types.h>
#include <unistd.h>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const std::string menu = console_menu;
const std::string start_lines = console_banner + console_opening(1);
const std::string port_refused = "unable to open comport\nCan not open comport\n";
const std::string confirm_prompt = "\n*** This will erase the save game from your Gameboy Cartridge ***"
                                   "\nPress y to continue or any other key to abort.\n>";

// A generous bound: a program that sleeps between polls uses a few percent
// of one core at most, one that spins uses all of it.
constexpr double idle_cpu_share_max = 0.20;

std::string bytes_random(std::size_t count, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (char &byte : bytes)
        byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// CPU time the process has used so far, from the scheduler's own account.
double process_cpu_seconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/schedstat");
    long long on_cpu_ns = -1;
    stat >> on_cpu_ns;
    return static_cast<double>(on_cpu_ns) / 1e9;
}

// CPU time over wall time of a running process from now until `until`
// returns; the process must still be alive then.
template <typename Wait>
double process_cpu_share_while(pid_t pid, Wait until)
{
    double cpu_before = process_cpu_seconds(pid);
    auto wall_before = Clock::now();
    until();
    double cpu = process_cpu_seconds(pid) - cpu_before;
    double wall = std::chrono::duration<double>(Clock::now() - wall_before).count();
    return cpu / wall;
}

// Whether the tty at `path` is in exclusive mode, so that no other program
// (root aside) can open it.  Where this process may not open it, it is.
bool tty_is_exclusive(const std::string &path)
{
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd == -1)
        return errno == EBUSY;
    int exclusive = 0;
    bool known = ioctl(fd, TIOCGEXCL, &exclusive) == 0;
    close(fd);
    return known && exclusive != 0;
}

std::vector<std::string> folder_entries(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *folder = opendir(dir.c_str())) {
        while (dirent *entry = readdir(folder)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(folder);
    }
    return names;
}

class FaultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = scratch_make(::testing::UnitTest::GetInstance()->current_test_info()->name());
        device = pty_open_raw();
    }
    void TearDown() override
    {
        for (Child &child : programs)
            child_kill(child);
        pty_close(device);
        scratch_remove(dir);
    }

    // Starts one more program on the device's port (COM1).
    Child &program_start()
    {
        programs.push_back(child_start({path_quorvantil()}, dir,
                                       {"QUORVANTIL_COM1=" + device.slave_path}));
        return programs.back();
    }

    void device_await(const std::string &command, std::chrono::milliseconds limit = 8s)
    {
        std::string seen;
        ASSERT_TRUE(fd_read_until(device.master, &seen, command, limit)) << "device got: " << seen;
        EXPECT_EQ(seen, command);
    }

    void console_await(Child &program, const std::string &text, std::size_t from = 0,
                       std::chrono::milliseconds limit = 10s)
    {
        ASSERT_TRUE(child_wait_output(program, text, limit, from))
            << "waiting for: " << text << "\nconsole: " << program.out;
    }

    // Start-up through the first header query, answered by a reader that
    // holds `title`, with `save` (when given) as the title's save file.
    Child &program_start_with_title(const std::string &title, const std::string &save = "")
    {
        if (!save.empty())
            file_write(dir + "/" + title + ".sav", save);
        Child &program = program_start();
        device_await("HEADER\n");
        fd_write_all(device.master, title + "\r\n0\r\n0\r\n0\r\n");
        console_await(program, menu);
        return program;
    }

    // Asks for `count` blocks of a save upload, one after the other as a
    // reader does; returns what arrived.
    std::string device_request_blocks(int count)
    {
        std::string received;
        for (int block = 0; block < count; ++block) {
            fd_write_all(device.master, "R");
            received += fd_read_count(device.master, 64, 5s);
        }
        return received;
    }

    // The reader is unplugged: the port hangs up under the program.
    void device_unplug() { pty_close(device); }

    // The menu still answers: a header query (which a gone or silent reader
    // leaves unanswered) brings the menu back, and Exit ends with status 0.
    void menu_still_answers(Child &program)
    {
        std::size_t from = program.out.size();
        child_send(program, "0\n");
        console_await(program, menu, from);
        child_send(program, "4\n");
        EXPECT_EQ(child_wait_exit(program, 10s), 0);
        EXPECT_EQ(program.err, "");
    }

    std::string dir;
    Pty device;
    std::deque<Child> programs; // a deque: references stay valid as it grows
};

TEST_F(FaultTest, ReaderUnpluggedInTheMiddleOfARomDumpKeepsEveryByteThatArrived)
{
    Child &program = program_start_with_title("UNPLUG");
    std::size_t from = program.out.size();
    child_send(program, "1\n");
    device_await("READROM\n");
    const std::string sent = bytes_pattern(20000, 7);
    fd_write_all(device.master, sent);
    // Let the program take what the line holds before the plug goes.
    console_await(program, "#", from);
    fd_read_for(device.master, 300ms);
    device_unplug();

    double share = process_cpu_share_while(program.pid, [&] {
        console_await(program, "\nFinished\n" + menu, from, 15s);
    });
    EXPECT_LT(share, idle_cpu_share_max);
    EXPECT_EQ(file_read(dir + "/UNPLUG.gb"), sent);
    menu_still_answers(program);
}

TEST_F(FaultTest, ReaderUnpluggedInTheMiddleOfASaveUploadEndsIt)
{
    const std::string save = bytes_pattern(8192, 3);
    Child &program = program_start_with_title("UNPLUG", save);
    std::size_t from = program.out.size();
    child_send(program, "3\ny\n");
    device_await("WRITERAM\n");
    ASSERT_EQ(device_request_blocks(3), save.substr(0, 3 * 64));
    // Gone after the first bytes of the fourth block.
    fd_write_all(device.master, "R");
    ASSERT_EQ(fd_read_count(device.master, 10, 5s), save.substr(3 * 64, 10));
    device_unplug();

    const std::string stopped =
        "\nThe reader stopped after 4 blocks without END, the save may be incomplete\n";
    double share = process_cpu_share_while(program.pid, [&] {
        console_await(program, stopped + menu, from, 15s);
    });
    EXPECT_LT(share, idle_cpu_share_max);
    EXPECT_EQ(program.out.substr(from), "\nGoing to write to RAM from UNPLUG.sav..." + confirm_prompt +
                                            "\nWriting to RAM from UNPLUG.sav... ####" + stopped +
                                            menu);
    EXPECT_EQ(file_read(dir + "/UNPLUG.sav"), save);
    menu_still_answers(program);
}

TEST_F(FaultTest, ReaderUnpluggedDuringTheHeaderQueryLeavesNoTitle)
{
    Child &program = program_start();
    device_await("HEADER\n");
    device_unplug();

    double share = process_cpu_share_while(program.pid, [&] { console_await(program, menu); });
    EXPECT_LT(share, idle_cpu_share_max);
    EXPECT_EQ(program.out, start_lines + menu);
    // With no title the dump would go to ".gb"; the reader is gone, so
    // nothing is written.
    std::size_t from = program.out.size();
    child_send(program, "1\n");
    console_await(program, "\nDumping ROM to .gb... \nNo data received, .gb left as it was\n" + menu,
                  from, 15s);
    EXPECT_FALSE(file_exists(dir + "/.gb"));
    menu_still_answers(program);
}

TEST_F(FaultTest, ReaderThatNeverAnswersLeavesEveryActionEndingOnItsOwn)
{
    file_write(dir + "/.sav", bytes_pattern(512, 1));
    const std::string stopped =
        "\nThe reader stopped after 0 blocks without END, the save may be incomplete\n";
    Child &program = program_start();
    double share = process_cpu_share_while(program.pid, [&] {
        device_await("HEADER\n");
        console_await(program, menu);
        child_send(program, "0\n");
        device_await("HEADER\n");
        console_await(program, menu + menu);
        child_send(program, "3\ny\n");
        device_await("WRITERAM\n");
        console_await(program, stopped + menu);
    });
    EXPECT_LT(share, idle_cpu_share_max);
    EXPECT_EQ(program.out, start_lines + menu + menu + "\nGoing to write to RAM from .sav..." +
                               confirm_prompt + "\nWriting to RAM from .sav... " + stopped + menu);
    // Not one block went out: nobody asked for it.
    EXPECT_EQ(fd_read_for(device.master, 100ms), "");
    child_send(program, "4\n");
    EXPECT_EQ(child_wait_exit(program, 10s), 0);
}

struct GarbageCase {
    const char *name;
    std::string reply;
};

void PrintTo(const GarbageCase &c, std::ostream *os) { *os << c.name; }

class FaultGarbageReplyTest : public FaultTest, public ::testing::WithParamInterface<GarbageCase> {};

TEST_P(FaultGarbageReplyTest, NoCrashAndTheMenuAnswers)
{
    Child &program = program_start();
    device_await("HEADER\n");
    fd_write_all(device.master, GetParam().reply);
    console_await(program, menu);

    // A dump after it names its file after whatever title came, in the
    // working folder, and holds the dumped bytes (after any rest of the
    // garbage that the header query left in the line).
    std::size_t from = program.out.size();
    child_send(program, "1\n");
    device_await("READROM\n");
    fd_write_all(device.master, "ROM");
    console_await(program, "\nFinished\n" + menu, from, 15s);
    std::vector<std::string> files = folder_entries(dir);
    ASSERT_EQ(files.size(), 1u);
    std::string dumped = file_read(dir + "/" + files[0]);
    ASSERT_GE(dumped.size(), 3u);
    EXPECT_EQ(dumped.substr(dumped.size() - 3), "ROM");
    menu_still_answers(program);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, FaultGarbageReplyTest,
    ::testing::Values(GarbageCase{"RandomBytes", bytes_random(3000, 11)},
                      GarbageCase{"RandomBytesWithoutLineEnds",
                                  [] {
                                      std::string bytes = bytes_random(3000, 12);
                                      for (char &byte : bytes)
                                          if (byte == '\r' || byte == '\n')
                                              byte = 'x';
                                      return bytes;
                                  }()},
                      GarbageCase{"AllOnes", std::string(4000, '\xFF')},
                      GarbageCase{"ZeroBytes", std::string(64, '\0')},
                      GarbageCase{"ZeroByteBeforeTheTitle", std::string("\0MYGAME\r\n1\r\n3\r\n2\r\n", 19)},
                      GarbageCase{"MoreThanOnePollHolds", std::string(10000, 'A')},
                      GarbageCase{"EscapesAndBarredCharacters", "\x1b[2J\a\b*?:<>|\\/..\r\n\x7f\r\n-\r\n+\r\n"},
                      GarbageCase{"OnlyLineEnds", std::string(2000, '\n') + std::string(2000, '\r')}),
    [](const ::testing::TestParamInfo<GarbageCase> &info) { return std::string(info.param.name); });

TEST_F(FaultTest, SecondProgramOnTheSamePortIsRefusedWhileTheFirstGoesOn)
{
    Child &first = program_start_with_title("FIRST");
    Child &second = program_start();
    ASSERT_EQ(child_wait_exit(second, 10s), 0);
    EXPECT_EQ(second.out, start_lines + port_refused);
    EXPECT_EQ(second.err, "");

    // The first still owns the line: nothing of the second reached it.
    std::size_t from = first.out.size();
    child_send(first, "0\n");
    device_await("HEADER\n");
    fd_write_all(device.master, "AGAIN\r\n1\r\n3\r\n2\r\n");
    console_await(first, "\nGame title... AGAIN\nMBC type... MBC1\n", from);
    console_await(first, menu, from);
    child_send(first, "4\n");
    ASSERT_EQ(child_wait_exit(first, 10s), 0);
    // Exit cleared exclusive mode, which outlives the program on a tty that
    // someone else still holds open; root ignores it, so ask the tty.
    EXPECT_FALSE(tty_is_exclusive(device.slave_path));

    // Once the first has let go, the port is free again.
    Child &third = program_start();
    device_await("HEADER\n");
    child_close_stdin(third);
    EXPECT_EQ(child_wait_exit(third, 15s), 0);
    EXPECT_EQ(third.out.find(port_refused), std::string::npos) << third.out;
}

TEST_F(FaultTest, RefusedSecondProgramLeavesTheFirstItsHoldOnThePort)
{
    Child &first = program_start_with_title("FIRST");
    ASSERT_TRUE(tty_is_exclusive(device.slave_path));
    Child &second = program_start();
    ASSERT_EQ(child_wait_exit(second, 10s), 0);
    ASSERT_EQ(second.out, start_lines + port_refused);
    EXPECT_TRUE(tty_is_exclusive(device.slave_path));
    child_send(first, "4\n");
    EXPECT_EQ(child_wait_exit(first, 10s), 0);
}

TEST_F(FaultTest, InputEndingInsideTheAnswerLineStillTakesItsFirstLetter)
{
    const std::string save = bytes_pattern(256, 9);
    Child &program = program_start_with_title("INPUT", save);
    std::size_t from = program.out.size();
    // "y" with no line end, then nothing more: the first letter counts.
    child_send(program, "3\ny");
    console_await(program, confirm_prompt, from);
    child_close_stdin(program);
    device_await("WRITERAM\n");
    std::string received = device_request_blocks(2);
    fd_write_all(device.master, "END");
    // With input over, the program leaves as on Exit once the upload ends.
    ASSERT_EQ(child_wait_exit(program, 10s), 0);
    EXPECT_EQ(received, save.substr(0, 128));
    EXPECT_EQ(program.out.substr(from), "\nGoing to write to RAM from INPUT.sav..." + confirm_prompt +
                                            "\nWriting to RAM from INPUT.sav... ##\nFinished\n" + menu);
}

} // namespace
