// quorvantil-sim as a program, seen from its port: the test plays the client
// on the pseudo-terminal the simulator prints, with plain termios.
#include "sim_fault.h"
#include "sim_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The whole HEADER reply: the title and three decimal codes, each line ended by CR LF. That is 17
// + 3 × 3 = 26 bytes, and tests pass `demo_reply.size()` as the number of bytes to wait for.
const std::string demo_reply = "QUORVANTIL DEMO\r\n3\r\n1\r\n2\r\n";

// Gives a test its own scratch folder, one simulator started in it and one open client descriptor
// on the simulator's port. A test calls start() itself, because the arguments differ and files
// named in them must be written first.
class SimDevice : public testing::Test {
protected:
    std::string dir;
    SimRun sim;
    // -1 means no descriptor is open, and TearDown closes whatever else is here. A test that
    // closes the port early and does not reopen it has to set -1 again, or the same number would
    // be closed twice.
    int port = -1;

    void SetUp() override { dir = sim_scratch(); }
    void TearDown() override
    {
        if (port >= 0)
            close(port);
        // A status of -1 means the exit has not been collected yet, so a simulator that a test has
        // already stopped or waited for is not stopped again. A pid of 0 or less means start()
        // never got a process.
        if (sim.child.pid > 0 && sim.child.status == -1)
            sim_stop(sim);
        // Comes last, since the simulator has this folder as its own and may still be writing its
        // log or save file there until it has stopped.
        scratch_remove(dir);
    }
    // The assertions here only leave this helper, not the test that called it. Callers therefore
    // wrap it in ASSERT_NO_FATAL_FAILURE, or they would go on with a port of -1.
    void start(const std::vector<std::string> &args)
    {
        sim = sim_start(args, dir);
        ASSERT_FALSE(sim.port.empty());
        port = port_open_raw(sim.port);
        ASSERT_GE(port, 0) << sim.port;
    }
    // Sends the command exactly as given, newline included, and asks for no more than
    // `reply_bytes`. Anything the simulator sends beyond that count stays in the port for the next
    // read, so a test that cares about trailing bytes must look for them separately.
    std::string ask(const std::string &command, std::size_t reply_bytes,
                    std::chrono::milliseconds limit = 10s)
    {
        fd_write_all(port, command);
        return fd_read_count(port, reply_bytes, limit);
    }
    std::string path(const std::string &name) const { return dir + "/" + name; }
};

// Reads until `count` bytes came, noting when each read came and its size.
struct TimedRead {
    Clock::time_point when;
    std::size_t size;
};

// Stops at the count or at the deadline, whichever comes first, and returns what it has, so the
// caller must check the contents. `reads` gets one entry per successful read, in order of arrival,
// and the sizes add up to the length of the result.
std::string read_timed(int fd, std::size_t count, std::chrono::milliseconds limit,
                       std::vector<TimedRead> *reads)
{
    std::string bytes;
    auto deadline = Clock::now() + limit;
    while (bytes.size() < count && Clock::now() < deadline) {
        pollfd ready{fd, POLLIN, 0};
        // Waits in slices of 20 ms so that the deadline is looked at again even when nothing
        // comes. A timeout and an error both just go back to the loop condition.
        if (poll(&ready, 1, 20) <= 0)
            continue;
        // Larger than an 8192-byte RAM dump, so a read takes whatever has piled up and its size
        // shows how far the sender had got, not the limit of the buffer.
        char chunk[65536];
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got <= 0)
            continue;
        bytes.append(chunk, static_cast<std::size_t>(got));
        reads->push_back({Clock::now(), static_cast<std::size_t>(got)});
    }
    return bytes;
}

long long ms_between(Clock::time_point from, Clock::time_point to)
{
    // The cast drops fractions of a millisecond: 1399.9 ms counts as 1399 and fails a bound of
    // 1400.
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

TEST_F(SimDevice, DemoHeaderComesInOneWrite)
{
    ASSERT_NO_FATAL_FAILURE(start({"--fast"}));
    fd_write_all(port, "HEADER\n");
    pollfd ready{port, POLLIN, 0};
    // Waits for the first byte without taking it. The single read below then has to return exactly
    // the 26 bytes of the reply, so extra bytes arriving within the 100 ms fail the comparison
    // too.
    ASSERT_EQ(poll(&ready, 1, 5000), 1);
    std::this_thread::sleep_for(100ms); // let anything that would follow arrive
    char reply[4096];
    ssize_t got = read(port, reply, sizeof reply);
    ASSERT_GT(got, 0);
    EXPECT_EQ(std::string(reply, static_cast<std::size_t>(got)), demo_reply);
}

TEST_F(SimDevice, DumpsGiveTheDemoImageAndRamByteForByte)
{
    ASSERT_NO_FATAL_FAILURE(start({"--fast"}));
    EXPECT_TRUE(same_bytes(ask("READROM\n", 65536), bytes_text(simcart_demo_rom())));
    EXPECT_TRUE(same_bytes(ask("READRAM\n", 8192), bytes_text(simcart_demo_ram())));
    // Nothing follows a dump.
    EXPECT_EQ(fd_read_for(port, 300ms), "");
}

TEST_F(SimDevice, ImageAndSaveFromFilesAreServedAsGiven)
{
    // Codes unlike the demo's, so an answer from the built-in cartridge cannot pass. 0x1B is sent
    // in decimal as 27, which is what `file_reply` expects.
    Bytes rom = simcart_build_rom("FILE CART", 0x1B, 0x00, 0x01, 32768, 0x5A);
    // Puts a newline in the last byte of the first 16 KiB. A terminal that turned newlines into CR
    // LF on output would lengthen the dump and shift what follows.
    rom[0x4000 - 1] = '\n';
    Bytes sav(2048);
    // Counts down from 255 to 0 eight times over the 2048 bytes, so each byte value, control
    // characters among them, has to pass through the port unchanged.
    for (std::size_t i = 0; i < sav.size(); ++i)
        sav[i] = static_cast<unsigned char>(255 - i % 256);
    file_write(path("cart.gb"), bytes_text(rom));
    file_write(path("cart.sav"), bytes_text(sav));
    ASSERT_NO_FATAL_FAILURE(start({"--fast", "--sav", "cart.sav", "cart.gb"}));
    const std::string file_reply = "FILE CART\r\n27\r\n0\r\n1\r\n";
    EXPECT_EQ(ask("HEADER\n", file_reply.size()), file_reply);
    EXPECT_TRUE(same_bytes(ask("READROM\n", rom.size()), bytes_text(rom)));
    EXPECT_TRUE(same_bytes(ask("READRAM\n", sav.size()), bytes_text(sav)));
}

struct SavCase {
    const char *what;
    std::size_t sav_bytes; // 0: no --sav
    std::string ram;       // what READRAM gives for a 2 KiB cartridge
};

// GoogleTest finds this overload by argument type and prints the short label instead of the raw
// bytes of the case.
void PrintTo(const SavCase &c, std::ostream *os)
{
    *os << c.what;
}

class SimSaveSizes : public SimDevice, public testing::WithParamInterface<SavCase> {};

TEST_P(SimSaveSizes, RamIsSizedByTheHeader)
{
    // RAM code 1 in the header stands for 2 KiB here, and it stays the same in all four cases
    // while only the size of the save file changes.
    file_write(path("c.gb"), bytes_text(simcart_build_rom("S", 3, 0, 1, 32768)));
    std::vector<std::string> args{"--fast", "c.gb"};
    if (GetParam().sav_bytes != 0) {
        file_write(path("c.sav"), std::string(GetParam().sav_bytes, '\x77'));
        // Goes in front, giving `--sav c.sav --fast c.gb`, so the save name directly follows its
        // option and the image stays last.
        args.insert(args.begin(), {"--sav", "c.sav"});
    }
    ASSERT_NO_FATAL_FAILURE(start(args));
    fd_write_all(port, "READRAM\n");
    // Takes the 2048 bytes that are due and then listens for another 200 ms. Without the second
    // read, a 5000-byte save served uncut would look right, because the first read stops at its
    // count.
    std::string ram = fd_read_count(port, 2048, 10s);
    ram += fd_read_for(port, 200ms);
    EXPECT_TRUE(same_bytes(ram, GetParam().ram)) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Saves, SimSaveSizes,
    testing::Values(SavCase{"no save: zeros", 0, std::string(2048, '\0')},
                    SavCase{"exact", 2048, std::string(2048, '\x77')},
                    SavCase{"short: rest zeros", 100,
                            std::string(100, '\x77') + std::string(1948, '\0')},
                    SavCase{"long: cut", 5000, std::string(2048, '\x77')}));

TEST_F(SimDevice, SaveUploadAsksForEachBlockOnlyAfterTheLastHasArrived)
{
    Bytes save(8192);
    // `i * 7` alone repeats every 256 bytes; adding `i / 256` sets the pages apart. Byte 0 is 0
    // and byte 256 is 1793 mod 256 = 1. The 128 blocks all start with different values, so a lost
    // or swapped block shows.
    for (std::size_t i = 0; i < save.size(); ++i)
        save[i] = static_cast<unsigned char>(i * 7 + i / 256);
    ASSERT_NO_FATAL_FAILURE(start({"--fast", "--save-out", "out.sav"}));
    fd_write_all(port, "WRITERAM\n");
    // 128 blocks of 64 bytes make up the 8192 bytes of RAM. The simulator leads: it sends one `R`
    // for a block, and the client answers with exactly that block.
    for (std::size_t block = 0; block < 128; ++block) {
        std::string request = fd_read_count(port, 1, 5s);
        ASSERT_EQ(request, "R") << "block " << block;
        const char *bytes = reinterpret_cast<const char *>(save.data()) + block * 64;
        // True for blocks 0, 32, 64 and 96 only, which keeps the added waiting at 4 × 150 ms.
        if (block % 32 == 0) {
            // Half a block, a pause: no new request may come before the rest.
            fd_write_all(port, std::string(bytes, 32));
            ASSERT_EQ(fd_read_for(port, 150ms), "") << "block " << block;
            fd_write_all(port, std::string(bytes + 32, 32));
        } else {
            fd_write_all(port, std::string(bytes, 64));
        }
    }
    EXPECT_EQ(fd_read_count(port, 3, 5s), "END");
    // Read directly after END, without a pause, so the save file has to be complete by the time
    // END reaches the client.
    EXPECT_TRUE(same_bytes(file_read(path("out.sav")), bytes_text(save)));
    // The cartridge now holds what was written.
    EXPECT_TRUE(same_bytes(ask("READRAM\n", 8192), bytes_text(save)));
}

TEST_F(SimDevice, CartridgeWithoutRamEndsTheUploadAtOnce)
{
    // Type 0 and RAM code 0: there is nothing to fill, so END comes with no `R` before it. READRAM
    // has no bytes to give, and the second request is expected to run into its 500 ms limit.
    file_write(path("norom.gb"), bytes_text(simcart_build_rom("NO RAM", 0, 0, 0, 32768)));
    ASSERT_NO_FATAL_FAILURE(start({"--fast", "norom.gb"}));
    EXPECT_EQ(ask("WRITERAM\n", 3, 5s), "END");
    EXPECT_EQ(ask("READRAM\n", 1, 500ms), "");
}

TEST_F(SimDevice, StalledUploadKeepsWholeBlocksAndServesCommandsAgain)
{
    ASSERT_NO_FATAL_FAILURE(start({"--fast", "--save-out", "out.sav"}));
    fd_write_all(port, "WRITERAM\n");
    ASSERT_EQ(fd_read_count(port, 1, 5s), "R");
    fd_write_all(port, std::string(64, 'A'));
    // The second `R` shows that the first block was taken in full before the client stalls in the
    // middle of the next.
    ASSERT_EQ(fd_read_count(port, 1, 5s), "R");
    fd_write_all(port, std::string(10, 'B')); // then the client goes quiet
    // Within this time the simulator has to give up the upload, write the save file and return to
    // reading commands. Otherwise the HEADER below would be swallowed as bytes 11 to 17 of the
    // block.
    std::this_thread::sleep_for(1500ms);
    Bytes expected = simcart_demo_ram();
    // Only the 64 bytes of the finished block change. The ten `B` bytes must leave no trace, so
    // offsets 64 to 73 still hold the demo RAM.
    std::fill(expected.begin(), expected.begin() + 64, 'A');
    EXPECT_TRUE(same_bytes(file_read(path("out.sav")), bytes_text(expected)));
    EXPECT_EQ(ask("HEADER\n", demo_reply.size()), demo_reply);
}

TEST_F(SimDevice, BytesItDoesNotUnderstandAreIgnored)
{
    ASSERT_NO_FATAL_FAILURE(start({"--fast"}));
    // An unknown word, a command in lower case, one with CR before the newline, and one with no
    // newline yet. That last READROM stays pending, so the next request completes its line, and
    // HEADER is still found at the end of it.
    fd_write_all(port, "HELLO\nheader\nHEADER\r\nREADROM");
    EXPECT_EQ(fd_read_for(port, 300ms), "");
    // Stray bytes in front of a command do not hide it.
    EXPECT_EQ(ask("\x01\xff junk HEADER\n", demo_reply.size()), demo_reply);
    // An overlong line holding no command must neither bring an answer nor keep the command after
    // it from being recognised.
    fd_write_all(port, std::string(5000, 'x') + "\n");
    EXPECT_EQ(ask("HEADER\n", demo_reply.size()), demo_reply);
}

TEST_F(SimDevice, PacedDumpRunsAtTheLineRateInSmallWrites)
{
    // No `--fast`, so the dump is paced. This is the one test of this group that checks the line
    // rate itself.
    ASSERT_NO_FATAL_FAILURE(start({"--log", "sim.log"}));
    std::vector<TimedRead> reads;
    fd_write_all(port, "READRAM\n");
    // Taken after the command was written, so the time spent writing does not count towards the
    // bound measured from here.
    auto asked = Clock::now();
    std::string ram = read_timed(port, 8192, 20s, &reads);
    ASSERT_TRUE(same_bytes(ram, bytes_text(simcart_demo_ram())));
    // 8191 byte times at 5760 bytes a second lie between the first byte and
    // the last: 1422 ms.  The line can be slower on a busy machine, never faster.
    EXPECT_GE(ms_between(reads.front().when, reads.back().when), 1400);
    EXPECT_GE(ms_between(asked, reads.back().when), 1400);
    // Spread out: most reads find only a few milliseconds' worth.
    std::vector<std::size_t> sizes;
    for (const TimedRead &read : reads)
        sizes.push_back(read.size);
    // The median tolerates a few large reads after the test process was held up. 100 bytes are
    // about 17 ms of line time, whereas a dump sent in one burst would arrive in a few big reads
    // and miss both bounds.
    std::sort(sizes.begin(), sizes.end());
    EXPECT_LE(sizes[sizes.size() / 2], 100u);
    EXPECT_GE(reads.size(), 40u);
}

TEST_F(SimDevice, FastDumpDoesNotWaitForTheLine)
{
    // ROM code 3 means 32 KiB doubled three times, 256 KiB, so the header agrees with the size of
    // the image.
    Bytes rom = simcart_build_rom("BIG", 0x19, 0x03, 0, 256 * 1024, 0x33);
    file_write(path("big.gb"), bytes_text(rom));
    ASSERT_NO_FATAL_FAILURE(start({"--fast", "big.gb"}));
    auto asked = Clock::now();
    ASSERT_TRUE(same_bytes(ask("READROM\n", rom.size(), 30s), bytes_text(rom)));
    // Paced, 256 KiB take 45 s.
    EXPECT_LT(ms_between(asked, Clock::now()), 20000);
}

TEST_F(SimDevice, LinkPointsAtThePortAndGoesAtExit)
{
    ASSERT_NO_FATAL_FAILURE(start({"--fast", "--link", "port"}));
    char target[4096];
    ssize_t length = readlink(path("port").c_str(), target, sizeof target);
    ASSERT_GT(length, 0);
    // readlink does not end the target with a null byte, so the string is built from the returned
    // length.
    EXPECT_EQ(std::string(target, static_cast<std::size_t>(length)), sim.port);
    // Opens the port a second time, through the link, while `port` is still open. Only `linked` is
    // read here, so the reply cannot be split between the two descriptors.
    int linked = port_open_raw(path("port"));
    ASSERT_GE(linked, 0);
    fd_write_all(linked, "HEADER\n");
    EXPECT_EQ(fd_read_count(linked, demo_reply.size(), 5s), demo_reply);
    close(linked);
    EXPECT_EQ(sim_stop(sim), 0);
    struct stat gone {};
    // lstat looks at the link itself. stat would follow it and also fail when only the port behind
    // it had gone, so a link left behind would pass as removed.
    EXPECT_NE(lstat(path("port").c_str(), &gone), 0);
}

TEST_F(SimDevice, LinkReplacesAStaleLink)
{
    // A link whose target does not exist, as a run that ended without tidying up would leave it.
    // Only symbolic links are replaced: the start on the ordinary file `plain` further down is
    // refused.
    ASSERT_EQ(symlink("/nonexistent/old", path("stale").c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(start({"--fast", "--link", "stale"}));
    int linked = port_open_raw(path("stale"));
    EXPECT_GE(linked, 0);
    if (linked >= 0)
        close(linked);
}

TEST_F(SimDevice, PortSurvivesTheClientClosingAndReopeningIt)
{
    ASSERT_NO_FATAL_FAILURE(start({"--fast"}));
    close(port);
    port = port_open_raw(sim.port);
    ASSERT_GE(port, 0);
    EXPECT_EQ(ask("HEADER\n", demo_reply.size()), demo_reply);
    close(port);
    // A reply that the client left unread waits in the port for the next run.
    int first = port_open_raw(sim.port);
    fd_write_all(first, "HEADER\n");
    // Gives the simulator time to put the reply into the port before the client closes it, so that
    // the reply really is waiting when the port is opened again.
    std::this_thread::sleep_for(200ms);
    close(first);
    port = port_open_raw(sim.port);
    EXPECT_EQ(fd_read_count(port, demo_reply.size(), 5s), demo_reply);
}

TEST_F(SimDevice, StopsCleanlyOnSigterm)
{
    ASSERT_NO_FATAL_FAILURE(start({"--fast"}));
    // sim_stop must report exit status 0, and the descriptor still open on this side must then see
    // the line go down.
    EXPECT_EQ(sim_stop(sim), 0);
    EXPECT_TRUE(port_wait_hangup(port, 5s));
}

// ---- faults ----

TEST_F(SimDevice, PauseAfterByteKHoldsTheRestOfEveryDump)
{
    ASSERT_NO_FATAL_FAILURE(start({"--fast", "--pause-after", "1000", "--pause-ms", "600"}));
    // The second round shows that the count to 1000 starts afresh with each dump and does not run
    // on from the last one.
    for (int dump = 0; dump < 2; ++dump) {
        fd_write_all(port, "READRAM\n");
        std::string before = fd_read_count(port, 1000, 5s);
        ASSERT_EQ(before.size(), 1000u) << "dump " << dump;
        auto paused = Clock::now();
        EXPECT_EQ(fd_read_for(port, 400ms), "") << "dump " << dump;
        std::string after = fd_read_count(port, 8192 - 1000, 10s);
        // 50 ms less than the pause, because `paused` is noted only after the client has read the
        // 1000th byte, when the simulator may already be some way into its 600 ms.
        EXPECT_GE(ms_between(paused, Clock::now()), 550);
        EXPECT_TRUE(same_bytes(before + after, bytes_text(simcart_demo_ram()))) << "dump " << dump;
    }
}

TEST_F(SimDevice, VanishAfterByteKClosesTheLineAndExits)
{
    ASSERT_NO_FATAL_FAILURE(start({"--fast", "--vanish-after", "5000", "--log", "sim.log"}));
    // Were these 26 bytes counted, the dump would break off after 4974 bytes instead of 5000.
    EXPECT_EQ(ask("HEADER\n", demo_reply.size()), demo_reply); // not a dump: untouched
    fd_write_all(port, "READROM\n");
    std::string got = fd_read_count(port, 5000, 5s);
    EXPECT_TRUE(port_wait_hangup(port, 5s));
    EXPECT_TRUE(same_bytes(got, bytes_text(simcart_demo_rom()).substr(0, 5000)));
    EXPECT_EQ(child_wait_exit(sim.child, 5s), 0);
    EXPECT_NE(file_read(path("sim.log")).find(" vanish"), std::string::npos);
}

TEST_F(SimDevice, VanishDuringUploadKeepsTheBlocksThatArrived)
{
    // For an upload the option counts blocks, not bytes: 3 means the line drops after 192 bytes
    // have been received.
    ASSERT_NO_FATAL_FAILURE(start({"--fast", "--vanish-after", "3", "--save-out", "out.sav"}));
    fd_write_all(port, "WRITERAM\n");
    for (int block = 0; block < 3; ++block) {
        ASSERT_EQ(fd_read_count(port, 1, 5s), "R");
        fd_write_all(port, std::string(64, static_cast<char>('a' + block)));
    }
    EXPECT_TRUE(port_wait_hangup(port, 5s));
    EXPECT_EQ(child_wait_exit(sim.child, 5s), 0);
    std::string saved = file_read(path("out.sav"));
    // The file has the full RAM size although the upload broke off: 192 new bytes, then the old
    // contents from offset 192 on.
    ASSERT_EQ(saved.size(), 8192u);
    EXPECT_EQ(saved.substr(0, 192), std::string(64, 'a') + std::string(64, 'b') +
                                        std::string(64, 'c'));
    EXPECT_TRUE(same_bytes(saved.substr(192), bytes_text(simcart_demo_ram()).substr(192)));
}

TEST_F(SimDevice, SplitHeaderSendsTheTitleLineFirst)
{
    ASSERT_NO_FATAL_FAILURE(start({"--fast", "--split-header", "--split-ms", "300"}));
    fd_write_all(port, "HEADER\n");
    std::string first;
    ASSERT_TRUE(fd_read_until(port, &first, "\r\n", 5s));
    auto title_came = Clock::now();
    EXPECT_EQ(first, "QUORVANTIL DEMO\r\n");
    // Half of the 300 ms gap must be silent. The 9 bytes that follow are the three code lines, and
    // 17 + 9 gives the usual 26-byte reply.
    EXPECT_EQ(fd_read_for(port, 150ms), "");
    std::string rest = fd_read_count(port, 9, 5s);
    EXPECT_EQ(rest, "3\r\n1\r\n2\r\n");
    EXPECT_GE(ms_between(title_came, Clock::now()), 250);
}

TEST_F(SimDevice, NoiseComesBeforeEveryReply)
{
    // The noise depends only on its length, so the test can compute the bytes it expects. The same
    // 40 bytes come before each of the three replies, even before the single `R` of an upload.
    const std::string noise = bytes_text(simfault_noise(40));
    ASSERT_NO_FATAL_FAILURE(start({"--fast", "--noise", "40"}));
    EXPECT_EQ(ask("HEADER\n", 40 + demo_reply.size()), noise + demo_reply);
    EXPECT_TRUE(same_bytes(ask("READRAM\n", 40 + 8192), noise + bytes_text(simcart_demo_ram())));
    EXPECT_EQ(ask("WRITERAM\n", 41), noise + "R");
}

TEST_F(SimDevice, MuteDeviceNeverAnswersButKeepsTheLineUp)
{
    ASSERT_NO_FATAL_FAILURE(start({"--fast", "--mute", "--log", "sim.log"}));
    for (const char *command : {"HEADER\n", "READROM\n", "READRAM\n", "WRITERAM\n"})
        fd_write_all(port, command);
    EXPECT_EQ(fd_read_for(port, 700ms), "");
    std::string log = file_read(path("sim.log"));
    for (const char *name : {"HEADER", "READROM", "READRAM", "WRITERAM"})
        EXPECT_NE(log.find(std::string("command name=") + name), std::string::npos) << name;
    // Still -1, so no exit has been collected: silence alone must not be mistaken for a simulator
    // that has ended.
    EXPECT_EQ(sim.child.status, -1);
}

// ---- the log, the demo files, the command line ----

TEST_F(SimDevice, LogRecordsCommandsStreamsAndEveryUploadByte)
{
    ASSERT_NO_FATAL_FAILURE(start({"--fast", "--log", "sim.log", "--save-out", "out.sav"}));
    EXPECT_EQ(ask("READRAM\n", 8192).size(), 8192u);
    fd_write_all(port, "WRITERAM\n");
    for (int block = 0; block < 128; ++block) {
        ASSERT_EQ(fd_read_count(port, 1, 5s), "R");
        fd_write_all(port, std::string(64, 'z'));
    }
    ASSERT_EQ(fd_read_count(port, 3, 5s), "END");
    // Stops the simulator before the log is read, so that its `stop` line is in the file.
    EXPECT_EQ(sim_stop(sim), 0);

    std::ifstream log(path("sim.log"));
    std::string line;
    std::vector<std::string> events;
    std::size_t received = 0;
    long long previous = 0;
    while (std::getline(log, line)) {
        std::size_t space = line.find(' ');
        ASSERT_NE(space, std::string::npos) << line;
        long long stamp = std::stoll(line.substr(0, space));
        // Stamps may repeat, since two events can fall on the same tick, but they must not go
        // backwards.
        EXPECT_GE(stamp, previous) << line;
        previous = stamp;
        std::string event = line.substr(space + 1);
        // Searching backwards from position 0 makes rfind a test for a prefix. The `rx` lines are
        // counted, one per upload byte, and the many `block` and `request` lines are left out.
        // Other events are kept, cut at ` port=` because the port name changes from run to run;
        // without that text the event stays whole.
        if (event.rfind("rx ", 0) == 0)
            ++received;
        else if (event.rfind("block ", 0) != 0 && event.rfind("request ", 0) != 0)
            events.push_back(event.substr(0, event.find(" port=")));
    }
    EXPECT_EQ(received, 8192u);
    std::vector<std::string> expected{"start",
                                      "command name=READRAM",
                                      "stream_begin name=READRAM bytes=8192",
                                      "stream_end name=READRAM sent=8192",
                                      "command name=WRITERAM",
                                      "save_out bytes=8192",
                                      "end blocks=128",
                                      "stop"};
    EXPECT_EQ(events, expected);
}

// Tired contacts: each read spoilt anew, only as the lines asked for, and
// the same way again for the same seed.
TEST_F(SimDevice, FlakyLinesSpoilEachReadAnewAndRepeatForTheSeed)
{
    const Bytes rom = simcart_demo_rom();
    struct Case {
        std::vector<std::string> args;
        // A plain function pointer, which works because the lambdas capture nothing; the image is
        // passed in instead.
        bool (*fits)(const Bytes &rom, std::size_t offset, unsigned char got);
    };
    const Case cases[] = {
        {{"--flaky-bit", "3"},
         [](const Bytes &rom, std::size_t offset, unsigned char got) {
             // Exactly bit 3 may differ, in either direction: 0x41 may be read as 0x49, and 0x49
             // as 0x41.
             return (rom[offset] ^ got) == 0x08;
         }},
        // A14 set on the pins, for banks 1 and up: the byte of bank 0.
        {{"--flaky-address", "14"},
         [](const Bytes &rom, std::size_t offset, unsigned char got) {
             // Offset 0x8123, in bank 2, may only come back as the byte at 0x0123. Bank 0 itself
             // must never be spoilt.
             return offset >= 0x4000 && got == rom[offset % 0x4000];
         }},
        {{"--flaky-address", "0"},
         [](const Bytes &rom, std::size_t offset, unsigned char got) {
             // Only odd offsets may suffer, and they get their even neighbour: 0x0101 reads as
             // 0x0100.
             return (offset & 1) != 0 && got == rom[offset - 1];
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::vector<std::string> reads;
        // Two runs with two reads each: `reads` holds 0 and 1 from the first run, 2 and 3 from the
        // second. Reads within a run must differ, while the same positions in the two runs must
        // match.
        for (int run = 0; run < 2; ++run) {
            std::vector<std::string> args = c.args;
            args.insert(args.end(), {"--fast", "--flaky-rate", "0.01", "--seed", "77"});
            ASSERT_NO_FATAL_FAILURE(start(args));
            for (int read = 0; read < 2; ++read)
                reads.push_back(ask("READROM\n", rom.size()));
            sim_stop(sim);
            close(port);
            // start() overwrites `port` and `sim`, so the old ones are finished with first. With
            // -1, TearDown closes nothing stale if the next start fails.
            port = -1;
        }
        ASSERT_EQ(reads.size(), 4u);
        EXPECT_NE(reads[0], reads[1]);
        EXPECT_EQ(reads[0], reads[2]);
        EXPECT_EQ(reads[1], reads[3]);
        const Bytes got = text_bytes(reads[0]);
        ASSERT_EQ(got.size(), rom.size());
        // Counts only misreads that changed the byte. 1% of the 65536 bytes is about 655 for the
        // data bit, 491 for A14 (three of four banks) and 327 for A0 (odd offsets), less those
        // where both bytes happen to be equal.
        std::size_t spoilt = 0;
        for (std::size_t offset = 0; offset < rom.size(); ++offset) {
            if (got[offset] == rom[offset])
                continue;
            ++spoilt;
            EXPECT_TRUE(c.fits(rom, offset, got[offset])) << offset;
        }
        // About 1% of the bytes the line reaches.
        EXPECT_GT(spoilt, 100u);
        EXPECT_LT(spoilt, 1000u);
    }
}

TEST_F(SimDevice, WritesTheDemoFilesOnRequest)
{
    Child writer = child_start({path_quorvantil_sim(), "--write-demo", "demo.gb",
                                "--write-demo-sav", "demo.sav"},
                               dir);
    EXPECT_EQ(child_wait_exit(writer, 10s), 0);
    // Nothing on standard output means that no port was offered: the program writes the two files
    // and ends.
    EXPECT_EQ(writer.out, "");
    EXPECT_TRUE(same_bytes(file_read(path("demo.gb")), bytes_text(simcart_demo_rom())));
    EXPECT_TRUE(same_bytes(file_read(path("demo.sav")), bytes_text(simcart_demo_ram())));
}

// In the cases below, status 1 goes with files that cannot be used and status 2 with a command
// line that is wrong in itself.
struct BadStart {
    std::vector<std::string> args;
    int status;
    const char *message; // part of what stderr says
};

void PrintTo(const BadStart &c, std::ostream *os)
{
    for (const std::string &arg : c.args)
        *os << arg << ' ';
}

class SimBadStart : public SimDevice, public testing::WithParamInterface<BadStart> {};

TEST_P(SimBadStart, RefusesWithAMessageAndNoPort)
{
    // 0x14F bytes end at offset 0x14E, one byte short of a complete cartridge header, which runs
    // to 0x14F.
    file_write(path("tiny.gb"), std::string(0x14F, '\0'));
    file_write(path("plain"), "a file");
    std::vector<std::string> argv{path_quorvantil_sim()};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    Child child = child_start(argv, dir);
    EXPECT_EQ(child_wait_exit(child, 10s), GetParam().status);
    EXPECT_EQ(child.out, "");
    EXPECT_NE(child.err.find(GetParam().message), std::string::npos) << child.err;
    // A usage error is one line, not the whole usage.
    if (GetParam().status == 2) {
        // Only for status 2, since the one-line rule concerns usage errors.
        EXPECT_EQ(std::count(child.err.begin(), child.err.end(), '\n'), 1) << child.err;
    }
}

// `a.gb` and `b.gb` do not exist, yet the expected status is 2: the number of images is checked
// before a file is opened. The value 8 is the first past bits 0 to 7 of a byte.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, SimBadStart,
    testing::Values(BadStart{{"missing.gb"}, 1, "missing.gb"},
                    BadStart{{"tiny.gb"}, 1, "too small"},
                    BadStart{{"--sav", "missing.sav"}, 1, "missing.sav"},
                    BadStart{{"--link", "plain"}, 1, "not a symbolic link"},
                    BadStart{{"--pause-after", "-3"}, 2, "--pause-after"},
                    BadStart{{"--noise", "many"}, 2, "--noise"},
                    BadStart{{"a.gb", "b.gb"}, 2, "one image"},
                    BadStart{{"--no-such-option"}, 2, "--no-such-option"},
                    BadStart{{"--flaky-bit", "8"}, 2, "--flaky-bit"},
                    BadStart{{"--flaky-rate", "2"}, 2, "--flaky-rate"},
                    BadStart{{"--seed", "x"}, 2, "--seed"}));

} // namespace
