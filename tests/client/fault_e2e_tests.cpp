// The real program when things go wrong around it: a reader that is unplugged
// in the middle of a transfer or of the header query, a reader that never
// answers or answers with garbage, a second program on the same port, and
// standard input that ends inside an answer.  Each must end cleanly: no crash,
// no hang, no busy loop while the reader is gone, every byte that arrived in
// the file, and the menu still answering while the process lives.
//
// The device is played by the test on a pty of its own; unplugging it is
// closing the pty's master, which hangs up the port under the program.
#include "e2e_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <cerrno>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/types.h>
#include <unistd.h>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const std::string menu = console_menu;
const std::string finished = console_finished;
const std::string start_lines = console_banner + console_opening(1);
const std::string port_refused = "unable to open comport\nCan not open comport\n";

// A generous bound: a program that sleeps between polls uses a few percent
// of one core at most, one that spins uses all of it.
constexpr double idle_cpu_share_max = 0.20;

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
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    return names;
}

class FaultTest : public E2eSession {
protected:
    // Start-up through the first header query, answered by a reader that
    // holds `title`, with `save` (when given) as the title's save file.
    void program_start_with_title(const std::string &title, const std::string &save = "")
    {
        if (!save.empty())
            file_write(work_path(title + ".sav"), save);
        ASSERT_NO_FATAL_FAILURE(session_start(header_reply(title, 0, 0, 0)));
    }

    // Asks for `count` blocks of a save upload, one after the other as a
    // reader does; returns what arrived.
    std::string device_request_blocks(int count)
    {
        std::string received;
        for (int block = 0; block < count; ++block) {
            fd_write_all(reader, "R");
            received += fd_read_count(reader, 64, 5s);
        }
        return received;
    }

    // The menu still answers: a header query (which a gone or silent reader
    // leaves unanswered) brings the menu back, and Exit ends with status 0.
    void menu_still_answers()
    {
        child_send(client, "0\n");
        ASSERT_NO_FATAL_FAILURE(menu_wait());
        exit_choose();
    }
};

TEST_F(FaultTest, ReaderUnpluggedInTheMiddleOfARomDumpKeepsEveryByteThatArrived)
{
    ASSERT_NO_FATAL_FAILURE(program_start_with_title("UNPLUG"));
    child_send(client, "1\n");
    ASSERT_NO_FATAL_FAILURE(device_expect(reader, "READROM\n"));
    const std::string sent = bytes_pattern(20000, 7);
    fd_write_all(reader, sent);
    // Let the program take what the line holds before the plug goes.
    ASSERT_TRUE(console_wait("#", session_reply_limit)) << client.out;
    fd_read_for(reader, 300ms);
    device_unplug(1);

    double share = process_cpu_share_while(client.pid, [&] {
        EXPECT_TRUE(console_wait(finished + menu, session_dump_limit)) << client.out;
    });
    EXPECT_LT(share, idle_cpu_share_max);
    EXPECT_EQ(file_read(work_path("UNPLUG.gb")), sent);
    menu_still_answers();
}

TEST_F(FaultTest, ReaderUnpluggedInTheMiddleOfASaveUploadEndsIt)
{
    const std::string save = bytes_pattern(8192, 3);
    ASSERT_NO_FATAL_FAILURE(program_start_with_title("UNPLUG", save));
    const std::size_t from = console_seen;
    child_send(client, "3\ny\n");
    ASSERT_NO_FATAL_FAILURE(device_expect(reader, "WRITERAM\n"));
    ASSERT_EQ(device_request_blocks(3), save.substr(0, 3 * 64));
    // Gone after the first bytes of the fourth block, which is then neither
    // drawn nor counted: three went whole.
    fd_write_all(reader, "R");
    ASSERT_EQ(fd_read_count(reader, 10, 5s), save.substr(3 * 64, 10));
    device_unplug(1);

    const std::string stopped =
        "\nThe reader stopped after 3 blocks without END, the save may be incomplete\n";
    // The end now comes at the failed write, within milliseconds: the
    // share is taken over a second at the menu too, for a spin to show
    // above the clock's ticks.
    double share = process_cpu_share_while(client.pid, [&] {
        EXPECT_TRUE(console_wait(stopped + menu, session_dump_limit)) << client.out;
        std::this_thread::sleep_for(1s);
    });
    EXPECT_LT(share, idle_cpu_share_max);
    EXPECT_EQ(client.out.substr(from), console_confirm("UNPLUG") +
                                           "\nWriting to RAM from UNPLUG.sav... ###" + stopped +
                                           menu);
    EXPECT_EQ(file_read(work_path("UNPLUG.sav")), save);
    menu_still_answers();
}

TEST_F(FaultTest, ReaderUnpluggedDuringTheHeaderQueryLeavesNoTitle)
{
    reader = device_attach(1);
    program_start();
    ASSERT_NO_FATAL_FAILURE(device_expect(reader, "HEADER\n", session_start_limit));
    device_unplug(1);

    double share = process_cpu_share_while(client.pid, [&] { menu_wait(); });
    EXPECT_LT(share, idle_cpu_share_max);
    EXPECT_EQ(client.out, start_lines + menu);
    // With no title the dump would go to "untitled.gb" (the mend of the
    // hidden ".gb"); the reader is gone, so nothing is written.
    EXPECT_EQ(choose("1\n"),
              "\nDumping ROM to untitled.gb... \nNo data received, untitled.gb left as it was\n" +
                  menu);
    EXPECT_FALSE(file_exists(work_path("untitled.gb")));
    menu_still_answers();
}

TEST_F(FaultTest, ReaderThatNeverAnswersLeavesEveryActionEndingOnItsOwn)
{
    // No title: option 3 reads untitled.sav (the mend of the hidden ".sav").
    file_write(work_path("untitled.sav"), bytes_pattern(512, 1));
    const std::string stopped =
        "\nThe reader stopped after 0 blocks without END, the save may be incomplete\n";
    reader = device_attach(1);
    program_start();
    double share = process_cpu_share_while(client.pid, [&] {
        device_expect(reader, "HEADER\n", session_start_limit);
        menu_wait();
        child_send(client, "0\n");
        device_expect(reader, "HEADER\n");
        menu_wait();
        child_send(client, "3\ny\n");
        device_expect(reader, "WRITERAM\n");
        EXPECT_TRUE(console_wait(stopped + menu, session_reply_limit)) << client.out;
    });
    EXPECT_LT(share, idle_cpu_share_max);
    EXPECT_EQ(client.out, start_lines + menu + menu + console_confirm("untitled") +
                              "\nWriting to RAM from untitled.sav... " + stopped + menu);
    // Not one block went out: nobody asked for it.
    EXPECT_EQ(fd_read_for(reader, 100ms), "");
    exit_choose();
}

struct GarbageCase {
    const char *name;
    std::string reply;
};

void PrintTo(const GarbageCase &c, std::ostream *os) { *os << c.name; }

class FaultGarbageReplyTest : public FaultTest, public ::testing::WithParamInterface<GarbageCase> {};

TEST_P(FaultGarbageReplyTest, NoCrashAndTheMenuAnswers)
{
    ASSERT_NO_FATAL_FAILURE(session_start(GetParam().reply));

    // A dump after it names its file after whatever title came, in the
    // working folder, and holds the dumped bytes (after any rest of the
    // garbage that the header query left in the line).
    ASSERT_NO_FATAL_FAILURE(dump_play(reader, "1\n", "READROM\n", "ROM"));
    ASSERT_NO_FATAL_FAILURE(menu_wait());
    std::vector<std::string> files = folder_entries(work_dir);
    ASSERT_EQ(files.size(), 1u);
    std::string dumped = file_read(work_path(files[0]));
    ASSERT_GE(dumped.size(), 3u);
    EXPECT_EQ(dumped.substr(dumped.size() - 3), "ROM");
    menu_still_answers();
}

// One case per way a reply can go wrong: a title longer than any buffer,
// of bytes with the high bit set; a zero byte that ends the reply early;
// more than one poll holds; characters barred from file names and codes
// that are not numbers; more lines than fields.
INSTANTIATE_TEST_SUITE_P(
    Replies, FaultGarbageReplyTest,
    ::testing::Values(GarbageCase{"AllOnes", std::string(4000, '\xFF')},
                      GarbageCase{"ZeroByteBeforeTheTitle", std::string("\0MYGAME\r\n1\r\n3\r\n2\r\n", 19)},
                      GarbageCase{"MoreThanOnePollHolds", std::string(10000, 'A')},
                      GarbageCase{"EscapesAndBarredCharacters", "\x1b[2J\a\b*?:<>|\\/..\r\n\x7f\r\n-\r\n+\r\n"},
                      GarbageCase{"OnlyLineEnds", std::string(2000, '\n') + std::string(2000, '\r')}),
    [](const ::testing::TestParamInfo<GarbageCase> &info) { return std::string(info.param.name); });

TEST_F(FaultTest, SecondProgramOnTheSamePortIsRefusedWhileTheFirstGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(program_start_with_title("FIRST"));
    Child &second = program_start_another();
    ASSERT_EQ(child_wait_exit(second, session_exit_limit), 0);
    EXPECT_EQ(second.out, start_lines + port_refused);
    EXPECT_EQ(second.err, "");

    // The first still owns the line: nothing of the second reached it.
    child_send(client, "0\n");
    ASSERT_NO_FATAL_FAILURE(device_expect(reader, "HEADER\n"));
    fd_write_all(reader, header_reply("AGAIN", 1, 3, 2));
    EXPECT_EQ(console_next(), "\nGame title... AGAIN\nMBC type... MBC1\n"
                              "ROM size... 256KByte (16 banks)\nRAM size... 8 KBytes\n" +
                                  menu);
    exit_choose();
    // Exit cleared exclusive mode, which outlives the program on a tty that
    // someone else still holds open; root ignores it, so ask the tty.
    EXPECT_FALSE(tty_is_exclusive(devices.front().pty.slave_path));

    // Once the first has let go, the port is free again.
    Child &third = program_start_another();
    ASSERT_NO_FATAL_FAILURE(device_expect(reader, "HEADER\n", session_start_limit));
    child_close_stdin(third);
    EXPECT_EQ(child_wait_exit(third, session_exit_limit), 0);
    EXPECT_EQ(third.out.find(port_refused), std::string::npos) << third.out;
}

TEST_F(FaultTest, RefusedSecondProgramLeavesTheFirstItsHoldOnThePort)
{
    ASSERT_NO_FATAL_FAILURE(program_start_with_title("FIRST"));
    const std::string port = devices.front().pty.slave_path;
    ASSERT_TRUE(tty_is_exclusive(port));
    Child &second = program_start_another();
    ASSERT_EQ(child_wait_exit(second, session_exit_limit), 0);
    ASSERT_EQ(second.out, start_lines + port_refused);
    EXPECT_TRUE(tty_is_exclusive(port));
    exit_choose();
}

TEST_F(FaultTest, InputEndingInsideTheAnswerLineStillTakesItsFirstLetter)
{
    const std::string save = bytes_pattern(256, 9);
    ASSERT_NO_FATAL_FAILURE(program_start_with_title("INPUT", save));
    const std::size_t from = console_seen;
    // "y" with no line end, then nothing more: the first letter counts.
    child_send(client, "3\ny");
    ASSERT_TRUE(console_wait(console_confirm("INPUT"), session_reply_limit)) << client.out;
    child_close_stdin(client);
    ASSERT_NO_FATAL_FAILURE(device_expect(reader, "WRITERAM\n"));
    std::string received = device_request_blocks(2);
    fd_write_all(reader, "END");
    // With input over, the program leaves as on Exit once the upload ends.
    ASSERT_EQ(child_wait_exit(client, session_exit_limit), 0);
    EXPECT_EQ(received, save.substr(0, 128));
    EXPECT_EQ(client.out.substr(from), console_confirm("INPUT") +
                                           "\nWriting to RAM from INPUT.sav... ##" + finished + menu);
}

} // namespace
