// The real program end to end: its console dialogue through pipes, a device
// played by the test on a pseudo-terminal, real files in a scratch folder.
#include "e2e_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <csignal>

#include <sys/stat.h>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const std::string banner = console_banner;
const std::string menu = console_menu;
const std::string finished = console_finished;

class ClientE2eTest : public E2eSession {};

} // namespace

TEST_F(ClientE2eTest, FailedOpenEndsWithTwoLinesAndStatusZero)
{
    // The port leads to a path that does not exist, so the open fails and the program ends by
    // itself, still with status 0.
    port_map(1, scratch + "/absent");
    program_start();
    ASSERT_EQ(child_wait_exit(client, session_exit_limit), 0);
    EXPECT_EQ(client.out, banner + console_opening(1) + "unable to open comport\nCan not open comport\n");
    EXPECT_EQ(client.err, "");
}

// One config.ini and the port it selects. When present is false no file is written and content is
// unused; port_number is index plus one, as the console counts ports from 1.
struct ConfigCase {
    const char *name;
    bool present;
    std::string content;
    int index;       // the port the program must open
    int port_number; // what the opening line shows
};

// GoogleTest finds this by the argument's type and prints the case name in place of the raw bytes
// of the struct.
void PrintTo(const ConfigCase &c, std::ostream *os) { *os << c.name; }

class ConfigTest : public E2eSession, public ::testing::WithParamInterface<ConfigCase> {};

// Every other port leads nowhere, so only the right one reaches a reader.
TEST_P(ConfigTest, FirstTwoBytesChooseThePort)
{
    const ConfigCase &c = GetParam();
    if (c.present)
        file_write(work_path("config.ini"), c.content);
    // Index 0 to 15 stands for ports 1 to 16. Outside that no device is attached, and the program
    // has to end with its message.
    const bool legal = c.index >= 0 && c.index <= 15;
    const int master = legal ? device_attach(c.index + 1) : -1;
    program_start();
    if (!legal) {
        ASSERT_EQ(child_wait_exit(client, session_exit_limit), 0);
        EXPECT_EQ(client.out, banner + console_opening(c.port_number) +
                                  "illegal comport number\nCan not open comport\n");
        return;
    }
    ASSERT_NO_FATAL_FAILURE(device_expect(master, "HEADER\n", session_start_limit));
    ASSERT_TRUE(console_wait(console_opening(c.port_number), session_reply_limit)) << client.out;
    EXPECT_EQ(client.out, banner + console_opening(c.port_number));
    // HEADER gets no answer here. The end of input still ends the program with status 0 once it
    // comes to read a choice.
    child_close_stdin(client);
    EXPECT_EQ(child_wait_exit(client, session_exit_limit), 0);
}

// "123" is cut to "12" and gives index 12, shown as port 13; " 7" skips the space and gives 7; "x"
// and an empty file give 0, as a missing file does. -1 and 16 are the first values outside the
// range on either side.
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

TEST_F(ClientE2eTest, ConfigIniThatIsAFifoCountsAsNoneAndAnInterruptionAtTheStartEndsIt)
{
    // No writer ever comes to the FIFO: the start must not wait for one, and
    // COM1 is used as without a config.ini.
    ASSERT_EQ(mkfifo(work_path("config.ini").c_str(), 0644), 0);
    reader = device_attach(1);
    program_start();
    ASSERT_TRUE(console_wait(console_opening(1), session_reply_limit)) << client.out;
    // Inside the 2 s wait for the reader: the start ends at the first
    // prompt, as without a FIFO.
    kill(client.pid, SIGINT);
    // The signal does not cut the header query short: the command still goes out, and the program
    // stops at the prompt that follows the answer.
    ASSERT_NO_FATAL_FAILURE(device_expect(reader, "HEADER\n", session_start_limit));
    fd_write_all(reader, header_reply("GAME", 0, 0, 0));
    // 130 is 128 plus 2, the number of SIGINT, as shells report a process ended by it.
    EXPECT_EQ(child_wait_exit(client, session_exit_limit), 130) << client.out;
    const std::string ending = menu + "\nInterrupted\n";
    // Guards the subtraction below, which would wrap on a shorter output and make substr throw.
    ASSERT_GE(client.out.size(), ending.size()) << client.out;
    EXPECT_EQ(client.out.substr(client.out.size() - ending.size()), ending);
}

TEST_F(ClientE2eTest, StartsQuietlyThenReadsTheHeaderWithoutTheMenu)
{
    // The port opens after the program starts, and nothing goes to the
    // reader for the 2 s after that while it settles.
    reader = device_attach(1);
    // Taken before the start, so the time measured covers the whole wait and a slow start can only
    // lengthen it.
    auto started = Clock::now();
    program_start();
    ASSERT_NO_FATAL_FAILURE(device_expect(reader, "HEADER\n", session_start_limit));
    EXPECT_GE(Clock::now() - started, 2000ms);
    ASSERT_TRUE(console_wait(console_opening(1), session_reply_limit)) << client.out;
    EXPECT_EQ(client.out, banner + console_opening(1));

    fd_write_all(reader, header_reply("MYGAME", 0, 0, 0));
    ASSERT_NO_FATAL_FAILURE(menu_wait());
    exit_choose();
    EXPECT_EQ(client.out, banner + console_opening(1) +
                              "\nGame title... MYGAME\nMBC type... ROM ONLY\n"
                              "ROM size... 32KByte (no ROM banking)\nRAM size... None\n" +
                              menu);
    EXPECT_EQ(fd_read_for(reader, 100ms), "");
}

TEST_F(ClientE2eTest, MenuChoicesLineByLineUntilInputEnds)
{
    ASSERT_NO_FATAL_FAILURE(session_start(header_reply("FIRST", 1, 3, 2)));
    const std::string first = "\nGame title... FIRST\nMBC type... MBC1\nROM size... 256KByte (16 banks)\n"
                              "RAM size... 8 KBytes\n";
    const std::string unknown = "\nOption not recognised, please try again.\n";

    EXPECT_EQ(choose("\n"), unknown + menu);
    // The rest of the line goes with its first character: the ten characters bring one message and
    // one menu, not several.
    EXPECT_EQ(choose("9 and more\n"), unknown + menu);
    // A line starting with 0 is option 0, whatever follows.
    child_send(client, "0 read it again\n");
    ASSERT_NO_FATAL_FAILURE(device_expect(reader, "HEADER\n"));
    fd_write_all(reader, header_reply("SECOND", 25, 5, 0));
    const std::string second = "\nGame title... SECOND\nMBC type... MBC5\nROM size... 1MByte (64 banks)\n"
                               "RAM size... None\n";
    EXPECT_EQ(console_next(), second + menu);

    // Nobody left to answer: the program ends as on Exit.
    child_close_stdin(client);
    ASSERT_EQ(child_wait_exit(client, session_exit_limit), 0);
    // Compares the whole dialogue from the first byte, so a menu or message printed twice, or a
    // farewell at the end of input, would show.
    EXPECT_EQ(client.out, banner + console_opening(1) + first + menu + unknown + menu + unknown + menu +
                              second + menu);
    EXPECT_EQ(fd_read_for(reader, 100ms), "");
}

TEST_F(ClientE2eTest, RomDumpWritesEveryByteAndFinishesAfterTheSilence)
{
    // The largest ROM a header names, 4 MiB, with an odd tail: 128 marks.
    ASSERT_NO_FATAL_FAILURE(session_start(header_reply("MYGAME", 1, 7, 0)));
    const std::size_t from = console_seen;
    const std::string head = "\nDumping ROM to MYGAME.gb... ";
    child_send(client, "1\n");
    ASSERT_TRUE(console_wait(head, session_reply_limit)) << client.out;
    ASSERT_NO_FATAL_FAILURE(device_expect(reader, "READROM\n"));
    const std::string rom = bytes_pattern(4 * 1024 * 1024 + 123, 3);
    fd_write_all(reader, rom);
    auto last_byte = Clock::now();
    ASSERT_TRUE(console_wait(finished, session_dump_limit)) << client.out;
    auto waited = Clock::now() - last_byte;
    // Fifty empty polls with 50 ms between them make 49 * 50 = 2450 ms of silence. The upper limit
    // leaves room for a slow machine.
    EXPECT_GE(waited, 2450ms);
    EXPECT_LT(waited, 8s);
    ASSERT_NO_FATAL_FAILURE(menu_wait());

    // A plain comparison, since EXPECT_EQ would print both strings of over 4 MB on a mismatch.
    EXPECT_TRUE(file_read(work_path("MYGAME.gb")) == rom) << "MYGAME.gb differs from the ROM sent";
    std::string dialogue = client.out.substr(from);
    const std::string tail = finished + menu;
    ASSERT_EQ(dialogue.compare(0, head.size(), head), 0) << dialogue;
    // The meter is what lies between head and tail, so the output must hold both without overlap
    // before the lengths are subtracted.
    ASSERT_GE(dialogue.size(), head.size() + tail.size());
    EXPECT_EQ(dialogue.substr(dialogue.size() - tail.size()), tail);
    EXPECT_EQ(meter_fault(dialogue.substr(head.size(), dialogue.size() - head.size() - tail.size()),
                          rom.size()),
              "");
}

TEST_F(ClientE2eTest, RamDumpOfALongTitleUsesItsFirstTwentyCharacters)
{
    // Twenty-five letters: the console shows them all, while the file name stops after T, the
    // twentieth.
    const std::string title = "ABCDEFGHIJKLMNOPQRSTUVWXY";
    ASSERT_NO_FATAL_FAILURE(session_start(header_reply(title, 3, 0, 2)));
    const std::string ram = bytes_pattern(8192, 9);
    std::string transcript;
    ASSERT_NO_FATAL_FAILURE(dump_play(reader, "2\n", "READRAM\n", ram, &transcript));
    EXPECT_EQ(transcript.rfind("\nDumping RAM to " + title + ".sav... ", 0), 0u) << transcript;
    ASSERT_NO_FATAL_FAILURE(menu_wait());
    EXPECT_EQ(file_read(work_path("ABCDEFGHIJKLMNOPQRST.sav")), ram);
}

TEST_F(ClientE2eTest, SilentReaderLeavesNoFile)
{
    ASSERT_NO_FATAL_FAILURE(session_start(header_reply("QUIET", 0, 0, 0)));
    const std::size_t from = console_seen;
    // The silence starts at the command, which the program sends only after
    // the choice: timed from the choice, it cannot look shorter than it was.
    auto asked = Clock::now();
    child_send(client, "1\n");
    ASSERT_NO_FATAL_FAILURE(device_expect(reader, "READROM\n"));
    const std::string no_data = "\nNo data received, QUIET.gb left as it was\n";
    ASSERT_TRUE(console_wait(no_data, session_dump_limit)) << client.out;
    EXPECT_GE(Clock::now() - asked, 2450ms);
    ASSERT_NO_FATAL_FAILURE(menu_wait());
    // Head, message and menu with nothing between them: no meter mark is printed when no byte
    // came.
    EXPECT_EQ(client.out.substr(from), "\nDumping ROM to QUIET.gb... " + no_data + menu);
    EXPECT_FALSE(file_exists(work_path("QUIET.gb")));
}

TEST_F(ClientE2eTest, TitleThatLooksLikeAPathStaysInTheWorkingFolder)
{
    ASSERT_NO_FATAL_FAILURE(session_start(header_reply("../../x", 0, 0, 0)));
    ASSERT_NO_FATAL_FAILURE(dump_play(reader, "1\n", "READROM\n", "rom bytes"));
    ASSERT_NO_FATAL_FAILURE(menu_wait());
    // Each slash became an underscore, so the dots no longer climb out of the folder: ../../x
    // gives .._.._x.gb.
    EXPECT_EQ(file_read(work_path(".._.._x.gb")), "rom bytes");
}

TEST_F(ClientE2eTest, DumpWhoseFileCannotBeCreatedTellsTheReaderNothing)
{
    // A folder that holds the dump's name makes creating the file fail, whoever runs the test; a
    // file without write permission would not stop root.
    ASSERT_TRUE(std::filesystem::create_directory(work_path("MYGAME.gb")));
    ASSERT_NO_FATAL_FAILURE(session_start(header_reply("MYGAME", 0, 0, 0)));
    EXPECT_EQ(choose("1\n"),
              "\nDumping ROM to MYGAME.gb... \nCan not create file MYGAME.gb: Is a directory\n" + menu);
    exit_choose();
    // The file comes before the command, so after a failure the reader has not been asked for
    // anything.
    EXPECT_EQ(fd_read_for(reader, 100ms), "");
}

TEST_F(ClientE2eTest, SaveUploadSendsTheFileInBlocksOfSixtyFour)
{
    const std::string save = bytes_pattern(8192, 5);
    file_write(work_path("MYGAME.sav"), save);
    ASSERT_NO_FATAL_FAILURE(session_start(header_reply("MYGAME", 3, 0, 2)));
    // This choice ends in a question, not in the menu, so the text to wait for is passed in.
    EXPECT_EQ(choose("3\n", console_confirm("MYGAME")), console_confirm("MYGAME"));
    // The first letter decides; the rest of the line is read with it and does not become the next
    // menu choice.
    child_send(client, "yes please\n");
    ASSERT_NO_FATAL_FAILURE(device_expect(reader, "WRITERAM\n"));

    const int blocks = 10;
    std::string received;
    auto first_request = Clock::now();
    for (int block = 0; block < blocks; ++block) {
        // One R asks for one block. The next R waits for all 64 bytes, so blocks and requests stay
        // paired.
        fd_write_all(reader, "R");
        std::string chunk = fd_read_count(reader, 64, 5s);
        ASSERT_EQ(chunk.size(), 64u) << "block " << block;
        received += chunk;
    }
    // Each block takes 64 pauses of 1 ms at the least.
    EXPECT_GE(Clock::now() - first_request, blocks * 64ms);
    fd_write_all(reader, "END");
    EXPECT_EQ(console_next(), "\nWriting to RAM from MYGAME.sav... " + std::string(blocks, '#') +
                                  finished + menu);
    // Ten blocks are 640 of the 8192 bytes: END stops the upload although most of the file is
    // unsent.
    EXPECT_EQ(received, save.substr(0, received.size()));
    EXPECT_EQ(fd_read_for(reader, 100ms), "");
}

struct AnswerCase {
    const char *name;
    std::string answer;
};

void PrintTo(const AnswerCase &c, std::ostream *os) { *os << c.name; }

class UploadAbortTest : public E2eSession, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(UploadAbortTest, AnythingButLowerCaseYAbortsAndSendsNothing)
{
    file_write(work_path("MYGAME.sav"), bytes_pattern(512, 1));
    ASSERT_NO_FATAL_FAILURE(session_start(header_reply("MYGAME", 3, 0, 2)));
    child_send(client, "3\n");
    // Sent right behind the choice, perhaps before the question appears, so the answer may have to
    // wait in the pipe and still be read as a line of its own.
    child_send(client, GetParam().answer);
    EXPECT_EQ(console_next(), console_confirm("MYGAME") + "\nAborted\n" + menu);
    exit_choose();
    EXPECT_EQ(fd_read_for(reader, 100ms), "");
}

// A leading space is not skipped as in config.ini: " y" starts with a space and aborts.
INSTANTIATE_TEST_SUITE_P(Answers, UploadAbortTest,
                         ::testing::Values(AnswerCase{"EmptyLine", "\n"}, AnswerCase{"UpperCaseY", "Yes\n"},
                                           AnswerCase{"No", "n\n"}, AnswerCase{"SpaceFirst", " y\n"}),
                         [](const ::testing::TestParamInfo<AnswerCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(ClientE2eTest, UploadOfAMissingSaveTellsTheReaderNothing)
{
    ASSERT_NO_FATAL_FAILURE(session_start(header_reply("NOSAVE", 3, 0, 2)));
    child_send(client, "3\ny\n");
    // Waits for the message and the menu behind it, which shows that the program carries on after
    // the failure.
    ASSERT_TRUE(console_wait("Can not read file NOSAVE.sav: No such file or directory\n" + menu,
                             session_reply_limit))
        << client.out;
    EXPECT_EQ(fd_read_for(reader, 700ms), "");
}

TEST_F(ClientE2eTest, InputEndingAtTheConfirmationAbortsAndExits)
{
    file_write(work_path("MYGAME.sav"), bytes_pattern(512, 1));
    ASSERT_NO_FATAL_FAILURE(session_start(header_reply("MYGAME", 3, 0, 2)));
    child_send(client, "3\n");
    child_close_stdin(client);
    ASSERT_EQ(child_wait_exit(client, session_exit_limit), 0);
    // The end of input counts as a refusal. The menu is printed once more before the next read
    // finds the same end and the program leaves.
    EXPECT_EQ(client.out.substr(console_seen), console_confirm("MYGAME") + "\nAborted\n" + menu);
    EXPECT_EQ(fd_read_for(reader, 100ms), "");
}
