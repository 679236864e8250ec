// The real quorvantil against the real simulator: every menu option on the
// demo cartridge and on images the tests make, and every fault of the
// simulator ending cleanly.  Each test has its own simulator, pty and folder.
#include "sim_fault.h"
#include "sim_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include <dirent.h>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Each test builds the transcript it expects from these strings and compares it exactly with what
// the client prints. A test starts the simulator, then the client on the simulator's port, and
// moves through the output one step at a time: next_step returns the text up to the next menu and
// moves `seen` past it. Files in the scratch folder and the simulator's log then confirm what
// really crossed the line. Most of the flow lives in the fixture, so a test has to call start
// first and take the opening step before it sends any choice.
const std::string opening = console_banner + console_opening(1);
const std::string menu = console_menu;
const std::string demo_header =
    "\nGame title... QUORVANTIL DEMO\nMBC type... MBC1+RAM+BATTERY\n"
    "ROM size... 64KByte (4 banks)\nRAM size... 8 KBytes\n";
const std::string confirm =
    "\nGoing to write to RAM from QUORVANTIL DEMO.sav..."
    "\n*** This will erase the save game from your Gameboy Cartridge ***"
    "\nPress y to continue or any other key to abort.\n>";
const std::string finished_menu = "\nFinished\n" + menu;

// A save of our own, unlike the demo RAM, so an upload shows in the RAM.
std::string test_save(std::size_t size)
{
    // The low byte of i * 13 + 5 repeats every 256 bytes, so the XOR with the 64-byte block number
    // breaks the pattern: byte 0 is 5, while byte 256 is 5 ^ 4 = 1. In a save of 8192 bytes no two
    // blocks are equal, so a lost or swapped block shows up in the comparison.
    std::string save(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        save[i] = static_cast<char>((i * 13 + 5) ^ (i >> 6));
    return save;
}

// The progress meter of a dump of `total` bytes: '#' per poll with data and
// each "%iK" mark in turn, and at least the polls that 4095-byte reads need.
testing::AssertionResult progress_of_dump(const std::string &meter, std::size_t total)
{
    std::string rest = meter;
    // A dump of 65536 bytes must show 32K and 64K, one of 32768 bytes just 32K, and one of 8192
    // bytes no mark.
    for (std::size_t k = 32; k * 1024 <= total; k += 32) {
        std::string mark = "#" + std::to_string(k) + "K";
        std::size_t at = rest.find(mark);
        if (at == std::string::npos)
            return testing::AssertionFailure() << "no mark " << k << "K in " << meter;
        // Takes out only the digits and the K. The '#' stays because it stands for a poll and is
        // counted below.
        rest.erase(at + 1, mark.size() - 1);
    }
    if (rest.find_first_not_of('#') != std::string::npos)
        return testing::AssertionFailure() << "unexpected text in meter " << meter;
    // Rounds up: 65536 bytes need at least 17 polls, 8192 need 3 and 3000 need 1. More polls are
    // fine, since a read may return less than a full buffer.
    if (rest.size() < (total + 4094) / 4095)
        return testing::AssertionFailure() << rest.size() << " polls for " << total << " bytes";
    return testing::AssertionSuccess();
}

// The time of the last event `name` in the simulator's log, on the clock of
// std::chrono::steady_clock (both are CLOCK_MONOTONIC).
Clock::time_point log_time(const std::string &log_path, const std::string &event)
{
    std::ifstream log(log_path);
    std::string line;
    // Stays -1 if the event is not in the log. The time is then just before the clock's epoch, and
    // a silence measured from it comes out far too long instead of passing unnoticed.
    long long stamp = -1;
    // Each match overwrites the one before, so the last event wins. A line starts with its stamp
    // in microseconds, which ends at the first space.
    while (std::getline(log, line))
        if (line.find(" " + event) != std::string::npos)
            stamp = std::stoll(line.substr(0, line.find(' ')));
    return Clock::time_point(std::chrono::microseconds(stamp));
}

std::size_t log_count(const std::string &log_path, const std::string &event)
{
    std::string log = file_read(log_path);
    std::size_t count = 0;
    // The leading space ties the match to the start of a word, but whatever follows the event text
    // is not looked at.
    for (std::size_t at = log.find(" " + event); at != std::string::npos;
         at = log.find(" " + event, at + 1))
        ++count;
    return count;
}

class SimE2E : public testing::Test {
protected:
    std::string dir;
    SimRun sim;
    Child client;
    std::size_t seen = 0; // client output already checked
    std::string meter;    // the progress meter of the last dump

    void SetUp() override { dir = sim_scratch(); }
    void TearDown() override
    {
        // A test that left early through a failed ASSERT still has its processes running. A status
        // other than -1 means the child's end was already collected, as exit_client does for the
        // client.
        if (client.pid > 0 && client.status == -1)
            child_kill(client);
        if (sim.child.pid > 0 && sim.child.status == -1)
            sim_stop(sim);
        // Comes last, because until then both processes may still be using files in this folder.
        scratch_remove(dir);
    }
    std::string path(const std::string &name) const { return dir + "/" + name; }

    // Starts the simulator with `args` (and its log) and the client on it.
    void start(std::vector<std::string> args)
    {
        // The common options go in front, so a test's own arguments, such as an image name, stay
        // at the end of the command line.
        args.insert(args.begin(), {"--log", "sim.log", "--save-out", "received.sav"});
        sim = sim_start(args, dir);
        // A failed ASSERT only returns from this helper, which is why the tests wrap the call in
        // ASSERT_NO_FATAL_FAILURE. The client needs the port name in its environment, so the
        // simulator has to be up first.
        ASSERT_FALSE(sim.port.empty());
        client = child_start({path_quorvantil()}, dir, {"QUORVANTIL_COM1=" + sim.port});
    }
    // What the client printed since the last step, up to and with `until`.
    std::string next_step(std::chrono::milliseconds limit = 30s, const std::string &until = menu)
    {
        // On a timeout the text so far comes back with a marker added, so the caller's comparison
        // fails and prints both. `seen` does not move in that case.
        if (!child_wait_output(client, until, limit, seen))
            return client.out.substr(seen) + "<not seen: " + until + ">";
        // Output past `until` is left for the next step, so nothing the client prints is skipped.
        std::size_t end = client.out.find(until, seen) + until.size();
        std::string step = client.out.substr(seen, end - seen);
        seen = end;
        return step;
    }
    std::string choose(const std::string &line, std::chrono::milliseconds limit = 30s,
                       const std::string &until = menu)
    {
        // Where the menu does not come next, as with the question before an upload, the caller
        // must pass the text to wait for, or this waits out the whole limit.
        child_send(client, line);
        return next_step(limit, until);
    }
    // Option 4: the client ends with status 0.
    void exit_client()
    {
        child_send(client, "4\n");
        EXPECT_EQ(child_wait_exit(client, 10s), 0);
        // Fails if the client printed anything after the last step that was checked, so a test
        // must consume all the output before it calls this.
        EXPECT_EQ(client.out.substr(seen), "");
        EXPECT_EQ(client.err, "");
    }
    // Runs a dump option and splits its transcript around the meter.
    void expect_dump(const std::string &option, const std::string &message, std::size_t total)
    {
        std::string step = choose(option);
        ASSERT_EQ(step.substr(0, message.size()), message);
        // Keeps the subtractions below from wrapping round when the step is too short to hold both
        // the message and the ending.
        ASSERT_GE(step.size(), message.size() + finished_menu.size()) << step;
        EXPECT_EQ(step.substr(step.size() - finished_menu.size()), finished_menu);
        meter = step.substr(message.size(), step.size() - message.size() - finished_menu.size());
        EXPECT_TRUE(progress_of_dump(meter, total));
    }
};

TEST_F(SimE2E, StartShowsTheDemoHeaderThenTheMenuAndOptionZeroAsksAgain)
{
    ASSERT_NO_FATAL_FAILURE(start({"--fast"}));
    EXPECT_EQ(next_step(), opening + demo_header + menu);
    EXPECT_EQ(choose("0\n"), demo_header + menu);
    EXPECT_EQ(choose("9\n"), "\nOption not recognised, please try again.\n" + menu);
    exit_client();
    // One query comes from the start and one from option 0; the unknown option 9 sends none.
    EXPECT_EQ(log_count(path("sim.log"), "command name=HEADER"), 2u);
}

TEST_F(SimE2E, RomDumpIsTheImageAndEndsNoSoonerThanTheSilence)
{
    ASSERT_NO_FATAL_FAILURE(start({"--fast"}));
    next_step();
    ASSERT_NO_FATAL_FAILURE(expect_dump("1\n", "\nDumping ROM to QUORVANTIL DEMO.gb... ", 65536));
    // Taken before the files are compared, so that work does not count as silence.
    auto finished = Clock::now();
    EXPECT_TRUE(same_bytes(file_read(path("QUORVANTIL DEMO.gb")), bytes_text(simcart_demo_rom())));
    auto silence = finished - log_time(path("sim.log"), "stream_end name=READROM");
    // The client can only tell that a dump is over by the line staying quiet, so the menu must not
    // return soon after the last byte.
    EXPECT_GE(silence, 2450ms);
    EXPECT_LT(silence, 15s);
    exit_client();
}

TEST_F(SimE2E, RamDumpIsTheSaveRam)
{
    ASSERT_NO_FATAL_FAILURE(start({"--fast"}));
    next_step();
    ASSERT_NO_FATAL_FAILURE(
        expect_dump("2\n", "\nDumping RAM to QUORVANTIL DEMO.sav... ", 8192));
    EXPECT_TRUE(same_bytes(file_read(path("QUORVANTIL DEMO.sav")), bytes_text(simcart_demo_ram())));
    exit_client();
}

TEST_F(SimE2E, PacedRamDumpIsTheSaveRam)
{
    ASSERT_NO_FATAL_FAILURE(start({}));
    next_step();
    ASSERT_NO_FATAL_FAILURE(
        expect_dump("2\n", "\nDumping RAM to QUORVANTIL DEMO.sav... ", 8192));
    EXPECT_TRUE(same_bytes(file_read(path("QUORVANTIL DEMO.sav")), bytes_text(simcart_demo_ram())));
    // Paced: the meter shows many small polls, not a few full ones.
    EXPECT_GT(std::count(meter.begin(), meter.end(), '#'), 20) << meter;
    exit_client();
}

TEST_F(SimE2E, SaveUploadWritesTheFileIntoTheCartridge)
{
    const std::string save = test_save(8192);
    file_write(path("QUORVANTIL DEMO.sav"), save);
    ASSERT_NO_FATAL_FAILURE(start({"--fast"}));
    next_step();
    // The upload asks first, so this step ends at the question and not at the menu.
    EXPECT_EQ(choose("3\n", 5s, confirm), confirm);
    // 128 requests of one byte: 128 '#' and no mark.
    EXPECT_EQ(choose("y\n", 60s),
              "\nWriting to RAM from QUORVANTIL DEMO.sav... " + std::string(128, '#') +
                  finished_menu);
    EXPECT_TRUE(same_bytes(file_read(path("received.sav")), save));
    // The cartridge keeps it: a dump gives it back.
    ASSERT_NO_FATAL_FAILURE(
        expect_dump("2\n", "\nDumping RAM to QUORVANTIL DEMO.sav... ", 8192));
    EXPECT_TRUE(same_bytes(file_read(path("QUORVANTIL DEMO.sav")), save));
    exit_client();
}

TEST_F(SimE2E, DeclinedUploadSendsNothing)
{
    file_write(path("QUORVANTIL DEMO.sav"), test_save(8192));
    ASSERT_NO_FATAL_FAILURE(start({"--fast"}));
    next_step();
    // Only a small y goes ahead; a capital Y and an empty line abort just as n does.
    for (const char *answer : {"n\n", "Y\n", "\n"}) {
        EXPECT_EQ(choose("3\n", 5s, confirm), confirm);
        EXPECT_EQ(choose(answer, 5s), "\nAborted\n" + menu) << answer;
    }
    exit_client();
    EXPECT_EQ(log_count(path("sim.log"), "command name=WRITERAM"), 0u);
    EXPECT_FALSE(file_exists(path("received.sav")));
}

TEST_F(SimE2E, ImageAndSaveFromFilesDumpAsGiven)
{
    // The title fills all 16 bytes, so no zero ends it, and it must still give the full file name.
    Bytes rom = simcart_build_rom("SIXTEEN CHARS OK", 0x1B, 0x00, 0x01, 32768, 0x0D);
    // Starts behind the header to keep its fields. Mixing in the high byte makes neighbouring
    // 256-byte pages differ: 0x150 gives 0x51 and 0x250 gives 0x52.
    for (std::size_t i = 0x150; i < rom.size(); ++i)
        rom[i] = static_cast<unsigned char>(i ^ (i >> 8));
    // Must follow the fill, because the global checksum covers the whole image.
    simcart_fix_checksums(&rom);
    const std::string save = test_save(2048);
    file_write(path("in.gb"), bytes_text(rom));
    file_write(path("in.sav"), save);
    ASSERT_NO_FATAL_FAILURE(start({"--fast", "--sav", "in.sav", "in.gb"}));
    EXPECT_EQ(next_step(), opening +
                               "\nGame title... SIXTEEN CHARS OK\nMBC type... MBC5+RAM+BATTERY\n"
                               "ROM size... 32KByte (no ROM banking)\nRAM size... 2 KBytes\n" +
                               menu);
    ASSERT_NO_FATAL_FAILURE(expect_dump("1\n", "\nDumping ROM to SIXTEEN CHARS OK.gb... ", 32768));
    EXPECT_TRUE(same_bytes(file_read(path("SIXTEEN CHARS OK.gb")), bytes_text(rom)));
    ASSERT_NO_FATAL_FAILURE(expect_dump("2\n", "\nDumping RAM to SIXTEEN CHARS OK.sav... ", 2048));
    EXPECT_TRUE(same_bytes(file_read(path("SIXTEEN CHARS OK.sav")), save));
    exit_client();
}

// ---- faults ----

TEST_F(SimE2E, ShortPauseInADumpLosesNothing)
{
    // The pause is shorter than the silence that ends a dump, so the client has to keep reading
    // and get both parts.
    ASSERT_NO_FATAL_FAILURE(start({"--fast", "--pause-after", "20000", "--pause-ms", "1200"}));
    next_step();
    ASSERT_NO_FATAL_FAILURE(expect_dump("1\n", "\nDumping ROM to QUORVANTIL DEMO.gb... ", 65536));
    EXPECT_TRUE(same_bytes(file_read(path("QUORVANTIL DEMO.gb")), bytes_text(simcart_demo_rom())));
    exit_client();
}

TEST_F(SimE2E, PauseLongerThanTheSilenceEndsTheDumpWithWhatCame)
{
    ASSERT_NO_FATAL_FAILURE(start({"--fast", "--pause-after", "3000", "--pause-ms", "4000"}));
    next_step();
    // The meter is checked against the 3000 bytes sent before the pause, not the 8192 of the full
    // RAM.
    ASSERT_NO_FATAL_FAILURE(expect_dump("2\n", "\nDumping RAM to QUORVANTIL DEMO.sav... ", 3000));
    EXPECT_TRUE(same_bytes(file_read(path("QUORVANTIL DEMO.sav")),
                           bytes_text(simcart_demo_ram()).substr(0, 3000)));
    exit_client();
}

TEST_F(SimE2E, ReaderVanishingInADumpKeepsWhatCameAndTheMenuAnswers)
{
    ASSERT_NO_FATAL_FAILURE(start({"--fast", "--vanish-after", "20000"}));
    next_step();
    ASSERT_NO_FATAL_FAILURE(expect_dump("1\n", "\nDumping ROM to QUORVANTIL DEMO.gb... ", 20000));
    EXPECT_TRUE(same_bytes(file_read(path("QUORVANTIL DEMO.gb")),
                           bytes_text(simcart_demo_rom()).substr(0, 20000)));
    // The simulator ends by itself here with status 0. Collecting that also tells TearDown there
    // is nothing left to stop.
    EXPECT_EQ(child_wait_exit(sim.child, 5s), 0);
    // No reader: the header query finds nothing, and the menu comes back.
    EXPECT_EQ(choose("0\n"), menu);
    exit_client();
    EXPECT_LT(client.cpu_seconds, 1.0); // it waited, it did not spin
}

TEST_F(SimE2E, ReaderVanishingInAnUploadEndsIt)
{
    const std::string save = test_save(8192);
    file_write(path("QUORVANTIL DEMO.sav"), save);
    // In an upload the count is in blocks of 64 bytes, while the dump test above counts bytes.
    ASSERT_NO_FATAL_FAILURE(start({"--fast", "--vanish-after", "5"}));
    next_step();
    EXPECT_EQ(choose("3\n", 5s, confirm), confirm);
    EXPECT_EQ(choose("y\n", 30s),
              "\nWriting to RAM from QUORVANTIL DEMO.sav... " + std::string(5, '#') +
                  "\nThe reader stopped after 5 blocks without END, the save may be incomplete\n" + menu);
    EXPECT_EQ(child_wait_exit(sim.child, 5s), 0);
    std::string received = file_read(path("received.sav"));
    // The simulator writes out its whole RAM even though only 5 * 64 = 320 bytes arrived, so just
    // that first part is compared with the save.
    ASSERT_EQ(received.size(), 8192u);
    EXPECT_TRUE(same_bytes(received.substr(0, 5 * 64), save.substr(0, 5 * 64)));
    exit_client();
    EXPECT_LT(client.cpu_seconds, 1.0);
}

TEST_F(SimE2E, SplitHeaderShowsOnlyTheTitleAndLeavesTheRestForTheNextCommand)
{
    // The demo's codes are 3, 1 and 2. Read late as a reply of their own, 3 becomes the title, 1
    // the type MBC1 and 2 the size of 128 KByte, and no line is left for the RAM size.
    ASSERT_NO_FATAL_FAILURE(start({"--fast", "--split-header", "--split-ms", "400"}));
    EXPECT_EQ(next_step(), opening + "\nGame title... QUORVANTIL DEMO\n" + menu);
    // Longer than the 400 ms split, so the rest of the reply is waiting before the next query goes
    // out.
    std::this_thread::sleep_for(500ms);
    // The code lines wait in the port and become the next reply.
    EXPECT_EQ(choose("0\n"),
              "\nGame title... 3\nMBC type... MBC1\nROM size... 128KByte (8 banks)\n" + menu);
    exit_client();
}

TEST_F(SimE2E, NoiseBeforeEachReplyReachesTheDumpUnchanged)
{
    // The noise is the same on every call, so the test can work out the very bytes the simulator
    // sends.
    const std::string noise = bytes_text(simfault_noise(24));
    ASSERT_NO_FATAL_FAILURE(start({"--fast", "--noise", "24"}));
    std::string start_up = next_step();
    // Only the opening is compared, since the noise also lands in the header reply and changes
    // what follows.
    EXPECT_EQ(start_up.substr(0, opening.size()), opening);
    child_send(client, "1\n");
    ASSERT_TRUE(child_wait_output(client, finished_menu, 30s, seen));
    // Skips the text that depends on the garbled title, so exit_client finds nothing unread.
    seen = client.out.size();
    // Whatever the noise made of the title, one ROM file holds noise + image.
    std::vector<std::string> images;
    DIR *folder = opendir(dir.c_str());
    ASSERT_NE(folder, nullptr);
    while (dirent *entry = readdir(folder)) {
        std::string name = entry->d_name;
        if (name.size() > 3 && name.compare(name.size() - 3, 3, ".gb") == 0)
            images.push_back(name);
    }
    // Closed before the next ASSERT, which could otherwise return with the folder still open.
    closedir(folder);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_TRUE(same_bytes(file_read(path(images[0])), noise + bytes_text(simcart_demo_rom())));
    exit_client();
}

TEST_F(SimE2E, MuteReaderLeavesNoTitleAndNoDump)
{
    ASSERT_NO_FATAL_FAILURE(start({"--fast", "--mute"}));
    // With no reply at all the client prints no header lines and goes straight to the menu.
    EXPECT_EQ(next_step(), opening + menu);
    EXPECT_EQ(choose("1\n"), "\nDumping ROM to .gb... \nNo data received, .gb left as it was\n" + menu);
    EXPECT_FALSE(file_exists(path(".gb")));
    exit_client();
    EXPECT_LT(client.cpu_seconds, 1.0);
}

} // namespace
