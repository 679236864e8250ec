// The real program end to end: its console dialogue through pipes, a device
// played by the test on a pseudo-terminal, real files in a scratch folder.
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <sys/stat.h>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Held as std::string so a test can add up a whole expected dialogue with + and compare it with
// child.out in one go.
const std::string banner = console_banner;
const std::string menu = console_menu;

// A meter is '#'s with the marks 32K, 64K, ... in order among them, one mark
// for each whole 32768 bytes received.
::testing::AssertionResult is_meter_for(const std::string &meter, std::size_t total)
{
    // Both counts cover what has been read so far. For 132072 bytes the meter must carry 132072 /
    // 32768 = 4 marks: 32K, 64K, 96K and 128K.
    std::size_t marks = 0;
    std::size_t hashes = 0;
    for (std::size_t i = 0; i < meter.size();) {
        if (meter[i] == '#') {
            ++hashes;
            ++i;
            continue;
        }
        // The next mark follows from the marks already seen, so a skipped, repeated or misplaced
        // one fails here. It must also come right after a '#': the i == 0 test rejects a leading
        // mark and keeps meter[i - 1] inside the string.
        std::string mark = std::to_string((marks + 1) * 32) + "K";
        if (meter.compare(i, mark.size(), mark) != 0 || i == 0 || meter[i - 1] != '#')
            return ::testing::AssertionFailure() << "unexpected meter text at " << i << ": " << meter;
        ++marks;
        i += mark.size();
    }
    // An empty meter passes the loop untouched, and below 32768 bytes its 0 marks would even be
    // right, so at least one '#' is asked for. Their number is not compared with the total.
    if (marks != total / 32768 || hashes == 0)
        return ::testing::AssertionFailure() << marks << " marks, " << hashes << " '#': " << meter;
    return ::testing::AssertionSuccess();
}

// SetUp makes the folder and the pty but does not start the program, so a test can first place
// config.ini, a save or an obstacle in dir.
class ClientE2eTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = scratch_make(::testing::UnitTest::GetInstance()->current_test_info()->name());
        pty = pty_open_raw();
    }
    void TearDown() override
    {
        // TearDown also runs when a fatal assertion has cut the test short, with the program
        // perhaps still running. It is ended first, so that it no longer uses the pty or the
        // folder when they go.
        child_kill(child);
        pty_close(pty);
        scratch_remove(dir);
    }

    // Starts the program with port index `index` on the test's pty and
    // every other port on a device that does not exist.
    void start(int index = 0)
    {
        // Index 3 puts the pty at QUORVANTIL_COM4 and dead paths at the other fifteen, so a
        // program that opens the wrong port never reaches the test's device. An index outside 0 to
        // 15 matches no entry, and then every port is dead.
        std::vector<std::string> env;
        for (int i = 0; i < 16; ++i)
            env.push_back("QUORVANTIL_COM" + std::to_string(i + 1) + "=" +
                          (i == index ? pty.slave_path : dir + "/no-such-port"));
        child = child_start({path_quorvantil()}, dir, env);
    }

    // What the device receives until `command` has come.
    void device_expect(const std::string &command, std::chrono::milliseconds limit = 8s)
    {
        // seen starts empty on each call, so the equality check also catches stray bytes ahead of
        // the command. A failed ASSERT returns from this helper only; the test body carries on
        // after it.
        std::string seen;
        ASSERT_TRUE(fd_read_until(pty.master, &seen, command, limit)) << "device got: " << seen;
        EXPECT_EQ(seen, command);
    }

    void expect_output(const std::string &needle, std::chrono::milliseconds limit = 8s)
    {
        ASSERT_TRUE(child_wait_output(child, needle, limit)) << "console so far: " << child.out;
    }

    // Start-up through the first header query, answered with `reply`.
    void start_with_header(const std::string &reply)
    {
        // The order matters: the reply goes out once the program has asked, and the menu shows
        // that it has taken the reply in and is ready for a choice. Port index 0 fits only tests
        // that leave config.ini out.
        start();
        device_expect("HEADER\n");
        fd_write_all(pty.master, reply);
        expect_output(menu);
    }

    std::string dir;
    Pty pty;
    Child child;
};

} // namespace

TEST_F(ClientE2eTest, FailedOpenEndsWithTwoLinesAndStatusZero)
{
    // start() is not needed: with no config.ini the program takes index 0, so pointing port 1 at a
    // missing path is enough. The failed open still counts as a normal end, status 0.
    child = child_start({path_quorvantil()}, dir, {"QUORVANTIL_COM1=" + dir + "/absent"});
    ASSERT_EQ(child_wait_exit(child, 10s), 0);
    EXPECT_EQ(child.out, banner + console_opening(1) + "unable to open comport\nCan not open comport\n");
    EXPECT_EQ(child.err, "");
}

// The number in config.ini counts from 0 and the console shows it plus one: "3\n" opens
// QUORVANTIL_COM4 and prints 4, and "-1" prints 0.
struct ConfigCase {
    const char *name;
    bool present;
    std::string content;
    int index;       // the port the program must open
    int port_number; // what the opening line shows
};

// GoogleTest finds this by argument type and prints the case's name in its messages instead of a
// dump of the struct's bytes.
void PrintTo(const ConfigCase &c, std::ostream *os) { *os << c.name; }

class ConfigTest : public ClientE2eTest, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(ConfigTest, FirstTwoBytesChooseThePort)
{
    const ConfigCase &c = GetParam();
    if (c.present)
        file_write(dir + "/config.ini", c.content);
    start(c.index);
    // Out of range, the program must give up by itself. The opening line with the odd number still
    // comes first, then the refusal, and no menu follows.
    if (c.index < 0 || c.index > 15) {
        ASSERT_EQ(child_wait_exit(child, 10s), 0);
        EXPECT_EQ(child.out, banner + console_opening(c.port_number) +
                                 "illegal comport number\nCan not open comport\n");
        return;
    }
    // The command arriving on the pty proves which port was opened; the console line alone would
    // only prove which number was printed.
    device_expect("HEADER\n");
    expect_output(console_opening(c.port_number));
    EXPECT_EQ(child.out, banner + console_opening(c.port_number));
    // The header query is never answered here, so the exit within 10 s also shows that a silent
    // reader does not hold the program up for good.
    child_close_stdin(child);
    EXPECT_EQ(child_wait_exit(child, 10s), 0);
}

// The cases sit around the two-byte rule and the range 0 to 15. "123" is cut to "12", giving index
// 12 and port 13; " 7" uses up both bytes and still reads as 7; "-1" and "16" are the nearest
// values outside.
INSTANTIATE_TEST_SUITE_P(
    Files, ConfigTest,
    ::testing::Values(ConfigCase{"Missing", false, "", 0, 1},
                      ConfigCase{"ThreeAndLineEnd", true, "3\n", 3, 4},
                      ConfigCase{"OnlyTwoBytesCount", true, "123", 12, 13},
                      ConfigCase{"NotANumber", true, "x", 0, 1},
                      ConfigCase{"Empty", true, "", 0, 1},
                      ConfigCase{"LeadingSpace", true, " 7", 7, 8},
                      ConfigCase{"Fifteen", true, "15\r\n", 15, 16},
                      ConfigCase{"MinusOne", true, "-1", -1, 0},
                      ConfigCase{"Sixteen", true, "16", 16, 17}),
    [](const ::testing::TestParamInfo<ConfigCase> &info) { return std::string(info.param.name); });

TEST_F(ClientE2eTest, StartsQuietlyThenReadsTheHeaderWithoutTheMenu)
{
    // The port opens after the program starts, and nothing goes to the
    // reader for the 2 s after that while it settles.
    auto started = Clock::now();
    start();
    device_expect("HEADER\n");
    // The clock was read before the launch, so the span includes the program's start and only a
    // lower bound can be checked.
    EXPECT_GE(Clock::now() - started, 2000ms);
    expect_output(console_opening(1));
    // Exact equality while the query is still open: a menu printed before the reader answers would
    // fail here.
    EXPECT_EQ(child.out, banner + console_opening(1));

    fd_write_all(pty.master, header_reply("MYGAME", 0, 0, 0));
    expect_output(menu);
    child_send(child, "4\n");
    ASSERT_EQ(child_wait_exit(child, 10s), 0);
    EXPECT_EQ(child.out, banner + console_opening(1) +
                             "\nGame title... MYGAME\nMBC type... ROM ONLY\n"
                             "ROM size... 32KByte (no ROM banking)\nRAM size... None\n" +
                             menu);
    EXPECT_EQ(child.err, "");
    EXPECT_EQ(fd_read_for(pty.master, 100ms), "");
}

TEST_F(ClientE2eTest, MenuChoicesLineByLineUntilInputEnds)
{
    // The numbers after the title are the type, ROM and RAM codes. The ROM code doubles 32 KByte
    // each step: 3 gives 32 * 8 = 256 KByte, and the 5 used further down gives 32 * 32 = 1 MByte.
    start_with_header(header_reply("FIRST", 1, 3, 2));
    const std::string first = "\nGame title... FIRST\nMBC type... MBC1\nROM size... 256KByte (16 banks)\n"
                              "RAM size... 8 KBytes\n";
    const std::string unknown = "\nOption not recognised, please try again.\n";

    child_send(child, "\n");
    expect_output(unknown + menu);
    child_send(child, "9 and more\n");
    // The needle holds the refusal twice, so the answer to the empty line cannot satisfy it. The
    // rest of "9 and more" must be dropped with its line, or the full comparison at the end would
    // find extra refusals.
    expect_output(unknown + menu + unknown + menu);
    // A line starting with 0 is option 0, whatever follows.
    child_send(child, "0 read it again\n");
    device_expect("HEADER\n");
    fd_write_all(pty.master, header_reply("SECOND", 25, 5, 0));
    const std::string second = "\nGame title... SECOND\nMBC type... MBC5\nROM size... 1MByte (64 banks)\n"
                               "RAM size... None\n";
    expect_output(second + menu);

    // Nobody left to answer: the program ends as on Exit.
    child_close_stdin(child);
    ASSERT_EQ(child_wait_exit(child, 10s), 0);
    EXPECT_EQ(child.out, banner + console_opening(1) + first + menu + unknown + menu + unknown + menu +
                             second + menu);
    EXPECT_EQ(fd_read_for(pty.master, 100ms), "");
}

TEST_F(ClientE2eTest, RomDumpWritesEveryByteAndFinishesAfterTheSilence)
{
    start_with_header(header_reply("MYGAME", 1, 2, 0));
    // child.out keeps growing from start-up, so this offset marks where the dump's own dialogue
    // begins.
    std::size_t from = child.out.size();
    child_send(child, "1\n");
    expect_output("\nDumping ROM to MYGAME.gb... ");
    device_expect("READROM\n");
    // Four whole pieces of 32768 bytes and 1000 more, so the meter must reach 128K and the odd
    // remainder must get into the file too.
    const std::string rom = bytes_pattern(131072 + 1000, 3);
    fd_write_all(pty.master, rom);
    auto last_byte = Clock::now();
    expect_output("\nFinished\n", 15s);
    auto waited = Clock::now() - last_byte;
    // No end marker is sent, so silence is what finishes the dump. The stamp is taken after the
    // write returns, when the program may already have read the last bytes, so the measured wait
    // can come out a little short.
    EXPECT_GE(waited, 2450ms);
    EXPECT_LT(waited, 8s);
    expect_output(menu);

    EXPECT_EQ(file_read(dir + "/MYGAME.gb"), rom);
    std::string dialogue = child.out.substr(from);
    const std::string head = "\nDumping ROM to MYGAME.gb... ";
    const std::string tail = "\nFinished\n" + menu;
    ASSERT_EQ(dialogue.compare(0, head.size(), head), 0) << dialogue;
    // Needed before the meter is cut out: were head and tail to overlap, the unsigned subtraction
    // below would wrap to a huge length.
    ASSERT_GE(dialogue.size(), head.size() + tail.size());
    EXPECT_EQ(dialogue.substr(dialogue.size() - tail.size()), tail);
    EXPECT_TRUE(is_meter_for(dialogue.substr(head.size(), dialogue.size() - head.size() - tail.size()),
                             rom.size()));
}

TEST_F(ClientE2eTest, RamDumpOfALongTitleUsesItsFirstTwentyCharacters)
{
    // 25 letters: the console line shows them all, while the file name stops after the twentieth,
    // T.
    const std::string title = "ABCDEFGHIJKLMNOPQRSTUVWXY";
    start_with_header(header_reply(title, 3, 0, 2));
    child_send(child, "2\n");
    expect_output("\nDumping RAM to " + title + ".sav... ");
    device_expect("READRAM\n");
    const std::string ram = bytes_pattern(8192, 9);
    fd_write_all(pty.master, ram);
    expect_output("\nFinished\n" + menu, 15s);
    EXPECT_EQ(file_read(dir + "/ABCDEFGHIJKLMNOPQRST.sav"), ram);
}

TEST_F(ClientE2eTest, SilentReaderLeavesNoFile)
{
    start_with_header(header_reply("QUIET", 0, 0, 0));
    std::size_t from = child.out.size();
    child_send(child, "1\n");
    device_expect("READROM\n");
    auto asked = Clock::now();
    const std::string no_data = "\nNo data received, QUIET.gb left as it was\n";
    expect_output(no_data, 15s);
    EXPECT_GE(Clock::now() - asked, 2450ms);
    expect_output(menu);
    // Exact equality also shows that no '#' is printed when no byte comes.
    EXPECT_EQ(child.out.substr(from), "\nDumping ROM to QUIET.gb... " + no_data + menu);
    EXPECT_FALSE(file_exists(dir + "/QUIET.gb"));
}

TEST_F(ClientE2eTest, TitleThatLooksLikeAPathStaysInTheWorkingFolder)
{
    // Each slash becomes '_' and the dots stay, giving ".._.._x.gb". Used as it came, the title
    // would lead two folders up.
    start_with_header(header_reply("../../x", 0, 0, 0));
    child_send(child, "1\n");
    device_expect("READROM\n");
    fd_write_all(pty.master, "rom bytes");
    expect_output("\nFinished\n" + menu, 15s);
    EXPECT_EQ(file_read(dir + "/.._.._x.gb"), "rom bytes");
}

TEST_F(ClientE2eTest, DumpWhoseFileCannotBeCreatedTellsTheReaderNothing)
{
    mkdir((dir + "/MYGAME.gb").c_str(), 0755);
    start_with_header(header_reply("MYGAME", 0, 0, 0));
    std::size_t from = child.out.size();
    child_send(child, "1\n");
    expect_output(menu, 8s);
    // The offset makes this wait for the menu printed after the failed dump; the one from start-up
    // lies before it.
    ASSERT_TRUE(child_wait_output(child, menu, 8s, from));
    EXPECT_EQ(child.out.substr(from),
              "\nDumping ROM to MYGAME.gb... \nCan not create file MYGAME.gb: Is a directory\n" + menu);
    child_send(child, "4\n");
    EXPECT_EQ(child_wait_exit(child, 10s), 0);
    // Read after the exit, when no late READROM can follow, so silence here means the command was
    // never sent.
    EXPECT_EQ(fd_read_for(pty.master, 100ms), "");
}

TEST_F(ClientE2eTest, SaveUploadSendsTheFileInBlocksOfSixtyFour)
{
    const std::string save = bytes_pattern(8192, 5);
    file_write(dir + "/MYGAME.sav", save);
    start_with_header(header_reply("MYGAME", 3, 0, 2));
    std::size_t from = child.out.size();
    child_send(child, "3\n");
    const std::string confirm = "\nGoing to write to RAM from MYGAME.sav..."
                                "\n*** This will erase the save game from your Gameboy Cartridge ***"
                                "\nPress y to continue or any other key to abort.\n>";
    ASSERT_TRUE(child_wait_output(child, confirm, 8s, from));
    // Only the first character of the line decides, so "yes please" counts as y.
    child_send(child, "yes please\n");
    device_expect("WRITERAM\n");

    // The device ends the upload early: 10 blocks are 640 of the 8192 bytes, so the data is
    // compared with the start of the save only.
    const int blocks = 10;
    std::string received;
    auto first_request = Clock::now();
    for (int block = 0; block < blocks; ++block) {
        // One "R" asks for one block, and the next goes out only after all 64 bytes have come, so
        // the two sides stay in step.
        fd_write_all(pty.master, "R");
        std::string chunk = fd_read_count(pty.master, 64, 5s);
        ASSERT_EQ(chunk.size(), 64u) << "block " << block;
        received += chunk;
    }
    // Each block takes 64 pauses of 1 ms at the least.
    EXPECT_GE(Clock::now() - first_request, blocks * 64ms);
    fd_write_all(pty.master, "END");
    expect_output("\nFinished\n" + menu);
    EXPECT_EQ(received, save.substr(0, received.size()));
    EXPECT_EQ(child.out.substr(from), confirm + "\nWriting to RAM from MYGAME.sav... " +
                                          std::string(blocks, '#') + "\nFinished\n" + menu);
    EXPECT_EQ(fd_read_for(pty.master, 100ms), "");
}

struct AnswerCase {
    const char *name;
    std::string answer;
};

void PrintTo(const AnswerCase &c, std::ostream *os) { *os << c.name; }

class UploadAbortTest : public ClientE2eTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(UploadAbortTest, AnythingButLowerCaseYAbortsAndSendsNothing)
{
    // The save exists, so a refused answer is the only thing that can stop this upload.
    file_write(dir + "/MYGAME.sav", bytes_pattern(512, 1));
    start_with_header(header_reply("MYGAME", 3, 0, 2));
    std::size_t from = child.out.size();
    child_send(child, "3\n");
    // Sent without waiting for the prompt; the pipe holds the line until the program asks for it.
    child_send(child, GetParam().answer);
    ASSERT_TRUE(child_wait_output(child, "\nAborted\n" + menu, 8s, from)) << child.out;
    child_send(child, "4\n");
    EXPECT_EQ(child_wait_exit(child, 10s), 0);
    EXPECT_EQ(fd_read_for(pty.master, 100ms), "");
}

// " y" aborts because a leading space is not skipped here, unlike the one in config.ini.
INSTANTIATE_TEST_SUITE_P(Answers, UploadAbortTest,
                         ::testing::Values(AnswerCase{"EmptyLine", "\n"}, AnswerCase{"UpperCaseY", "Yes\n"},
                                           AnswerCase{"No", "n\n"}, AnswerCase{"SpaceFirst", " y\n"}),
                         [](const ::testing::TestParamInfo<AnswerCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(ClientE2eTest, UploadOfAMissingSaveTellsTheReaderNothing)
{
    start_with_header(header_reply("NOSAVE", 3, 0, 2));
    std::size_t from = child.out.size();
    // Both lines go in at once. The answer has to be y, or the upload would abort without the
    // missing file being reported.
    child_send(child, "3\ny\n");
    ASSERT_TRUE(child_wait_output(child, "Can not read file NOSAVE.sav: No such file or directory\n" + menu,
                                  8s, from))
        << child.out;
    // The program is still running at its menu, so this listens longer than the 100 ms used once
    // it has exited.
    EXPECT_EQ(fd_read_for(pty.master, 700ms), "");
}

TEST_F(ClientE2eTest, InputEndingAtTheConfirmationAbortsAndExits)
{
    file_write(dir + "/MYGAME.sav", bytes_pattern(512, 1));
    start_with_header(header_reply("MYGAME", 3, 0, 2));
    child_send(child, "3\n");
    child_close_stdin(child);
    ASSERT_EQ(child_wait_exit(child, 10s), 0);
    // End of input counts as a refusal, not as y. The menu is printed once more before the program
    // meets the same end of input there and exits.
    EXPECT_NE(child.out.find("\n>\nAborted\n" + menu), std::string::npos) << child.out;
    EXPECT_EQ(fd_read_for(pty.master, 100ms), "");
}
