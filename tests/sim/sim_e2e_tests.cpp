// The real quorvantil against the real simulator: every menu option on the
// demo cartridge and on images the tests make, and every fault of the
// simulator ending cleanly.  Each test has its own simulator, pty and folder.
#include "e2e_session.h"
#include "sim_fault.h"
#include "sim_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/stat.h>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Transcripts are compared as whole strings built from these parts, so one stray or missing
// character in the client's output fails a test.
const std::string opening = console_banner + console_opening(1);
const std::string menu = console_menu;
// How the client words the reply codes 3, 1 and 2: cartridge type, ROM size and RAM size.
const std::string demo_header =
    "\nGame title... QUORVANTIL DEMO\nMBC type... MBC1+RAM+BATTERY\n"
    "ROM size... 64KByte (4 banks)\nRAM size... 8 KBytes\n";
const std::string confirm = console_confirm("QUORVANTIL DEMO");
// The end of a successful transfer. expect_dump cuts it off the end of the transcript to get at
// the meter.
const std::string finished_menu = console_finished + menu;

// A save of our own, unlike the demo RAM, so an upload shows in the RAM.
std::string test_save(std::size_t size)
{
    std::string save(size, '\0');
    // `i * 13 + 5` repeats every 256 bytes, and mixing in the block number `i >> 6` breaks that
    // up: byte 0 is 5, while byte 256 is 5 ^ 4 = 1.
    for (std::size_t i = 0; i < size; ++i)
        save[i] = static_cast<char>((i * 13 + 5) ^ (i >> 6));
    return save;
}

// The time of the last event `name` in the simulator's log, on the clock of
// std::chrono::steady_clock (both are CLOCK_MONOTONIC).
Clock::time_point log_time(const std::string &log_path, const std::string &event)
{
    std::ifstream log(log_path);
    std::string line;
    // Stays -1 if the event never occurs, which gives a time just before the clock's zero. A
    // caller checking only for a minimum distance would then pass, so an upper bound is needed as
    // well.
    long long stamp = -1;
    while (std::getline(log, line))
        if (line.find(" " + event) != std::string::npos)
            stamp = std::stoll(line.substr(0, line.find(' ')));
    return Clock::time_point(std::chrono::microseconds(stamp));
}

// Dumps at the line's real speed: 64 KiB take 12 s.
constexpr auto transfer_limit = 30s;

// Runs a client against a simulator in one shared work folder. start() brings up both, the tests
// talk to the client's menu, and the simulator is judged by its log and by the save it writes out.
class SimE2E : public E2eSession {
protected:
    // Set by expect_dump and overwritten by the next dump, so a test must look at it before
    // starting another.
    std::string meter; // the progress meter of the last dump

    std::string path(const std::string &name) const { return work_path(name); }

    // Starts the simulator with `args` (and its log) and the client on it.
    void start(std::vector<std::string> args)
    {
        // Puts the log and the save file in place for each test, ahead of its own arguments, so
        // that an image name among those still comes last.
        args.insert(args.begin(), {"--log", "sim.log", "--save-out", "received.sav"});
        // The simulator has to be up first, and if that fails the client is not started at all.
        ASSERT_NO_FATAL_FAILURE(simulator_start(args));
        program_start();
    }
    // Option 4: the client ends with status 0, having printed nothing more.
    void exit_client()
    {
        // Compares what lies beyond the part of the output the test has already taken, so a late
        // or unexpected line fails here even if no earlier step looked for it.
        EXPECT_EQ(client.out.substr(console_seen), "");
        exit_choose();
    }
    // Runs a dump option and splits its transcript around the meter.
    void expect_dump(const std::string &option, const std::string &message, std::size_t total)
    {
        // The transcript up to the next menu has three parts: message, meter, finished_menu.
        // Message and ending are checked literally, and what remains between them is the meter.
        std::string step = choose(option, menu, transfer_limit);
        ASSERT_EQ(step.substr(0, message.size()), message);
        // Must stop the helper here: the sizes are unsigned, and in a shorter transcript the
        // subtractions below would wrap round to huge positions.
        ASSERT_GE(step.size(), message.size() + finished_menu.size()) << step;
        EXPECT_EQ(step.substr(step.size() - finished_menu.size()), finished_menu);
        meter = step.substr(message.size(), step.size() - message.size() - finished_menu.size());
        // An empty string means no fault. `total` is the number of bytes received, which the fault
        // tests set below the size of the cartridge.
        EXPECT_EQ(meter_fault(meter, total), "");
    }
};

TEST_F(SimE2E, StartShowsTheDemoHeaderThenTheMenuAndOptionZeroAsksAgain)
{
    ASSERT_NO_FATAL_FAILURE(start({"--fast"}));
    EXPECT_EQ(console_next(), opening + demo_header + menu);
    EXPECT_EQ(choose("0\n"), demo_header + menu);
    EXPECT_EQ(choose("9\n"), "\nOption not recognised, please try again.\n" + menu);
    exit_client();
    // One query at the start and one for option 0. The unknown option 9 must not reach the reader.
    EXPECT_EQ(sim_log_count(path("sim.log"), "command name=HEADER"), 2u);
}

TEST_F(SimE2E, RomDumpIsTheImageAndEndsNoSoonerThanTheSilence)
{
    ASSERT_NO_FATAL_FAILURE(start({"--fast"}));
    console_next();
    ASSERT_NO_FATAL_FAILURE(expect_dump("1\n", "\nDumping ROM to QUORVANTIL DEMO.gb... ", 65536));
    // Taken as soon as the menu is back, before the files are compared, so that the comparison
    // does not add to the measured silence.
    auto finished = Clock::now();
    EXPECT_TRUE(same_bytes(file_read(path("QUORVANTIL DEMO.gb")), bytes_text(simcart_demo_rom())));
    auto silence = finished - log_time(path("sim.log"), "stream_end name=READROM");
    // A dump carries no end mark, so the client can only tell the end by the line staying quiet.
    // The lower bound shows that it waited, and the wide upper one leaves room for a busy machine.
    EXPECT_GE(silence, 2450ms);
    EXPECT_LT(silence, 15s);
    exit_client();
}

TEST_F(SimE2E, RamDumpIsTheSaveRam)
{
    ASSERT_NO_FATAL_FAILURE(start({"--fast"}));
    console_next();
    ASSERT_NO_FATAL_FAILURE(
        expect_dump("2\n", "\nDumping RAM to QUORVANTIL DEMO.sav... ", 8192));
    EXPECT_TRUE(same_bytes(file_read(path("QUORVANTIL DEMO.sav")), bytes_text(simcart_demo_ram())));
    exit_client();
}

TEST_F(SimE2E, PacedRamDumpIsTheSaveRam)
{
    ASSERT_NO_FATAL_FAILURE(start({}));
    console_next();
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
    // The client finds the save by the cartridge title, so the file must have this name and lie in
    // its work folder.
    file_write(path("QUORVANTIL DEMO.sav"), save);
    ASSERT_NO_FATAL_FAILURE(start({"--fast"}));
    console_next();
    EXPECT_EQ(choose("3\n", confirm), confirm);
    // 128 requests of one byte: 128 '#' and no mark.
    EXPECT_EQ(choose("y\n", menu, 60s),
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
    console_next();
    // Only a lower-case `y` starts the upload. An upper-case one and an empty line count as no,
    // just like `n`.
    for (const char *answer : {"n\n", "Y\n", "\n"}) {
        EXPECT_EQ(choose("3\n", confirm), confirm);
        EXPECT_EQ(choose(answer), "\nAborted\n" + menu) << answer;
    }
    exit_client();
    EXPECT_EQ(sim_log_count(path("sim.log"), "command name=WRITERAM"), 0u);
    // The simulator was given this name with `--save-out`, but without an upload it must not
    // create the file.
    EXPECT_FALSE(file_exists(path("received.sav")));
}

TEST_F(SimE2E, ImageAndSaveFromFilesDumpAsGiven)
{
    // The title fills all 16 characters of the title field, so there is no padding to end it. The
    // codes 0x1B, 0 and 1 lead to the three lines expected below.
    Bytes rom = simcart_build_rom("SIXTEEN CHARS OK", 0x1B, 0x00, 0x01, 32768, 0x0D);
    // Starts behind the header, which ends at 0x14F. In a full 256-byte page the offset mixed with
    // the page number gives each byte value once, CR and LF included.
    for (std::size_t i = 0x150; i < rom.size(); ++i)
        rom[i] = static_cast<unsigned char>(i ^ (i >> 8));
    // Has to follow the loop, because the cartridge's global checksum covers the bytes just
    // changed.
    simcart_fix_checksums(&rom);
    const std::string save = test_save(2048);
    file_write(path("in.gb"), bytes_text(rom));
    file_write(path("in.sav"), save);
    ASSERT_NO_FATAL_FAILURE(start({"--fast", "--sav", "in.sav", "in.gb"}));
    EXPECT_EQ(console_next(), opening +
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
    // 1200 ms is well below the silence of at least 2450 ms checked above, so the client must keep
    // waiting and receive the full image.
    ASSERT_NO_FATAL_FAILURE(start({"--fast", "--pause-after", "20000", "--pause-ms", "1200"}));
    console_next();
    ASSERT_NO_FATAL_FAILURE(expect_dump("1\n", "\nDumping ROM to QUORVANTIL DEMO.gb... ", 65536));
    EXPECT_TRUE(same_bytes(file_read(path("QUORVANTIL DEMO.gb")), bytes_text(simcart_demo_rom())));
    exit_client();
}

TEST_F(SimE2E, PauseLongerThanTheSilenceEndsTheDumpWithWhatCame)
{
    // 4000 ms outlasts the client's patience. The dump then counts as finished after 3000 bytes,
    // and the file holds exactly those; the other 5192 are sent too late.
    ASSERT_NO_FATAL_FAILURE(start({"--fast", "--pause-after", "3000", "--pause-ms", "4000"}));
    console_next();
    ASSERT_NO_FATAL_FAILURE(expect_dump("2\n", "\nDumping RAM to QUORVANTIL DEMO.sav... ", 3000));
    EXPECT_TRUE(same_bytes(file_read(path("QUORVANTIL DEMO.sav")),
                           bytes_text(simcart_demo_ram()).substr(0, 3000)));
    exit_client();
}

TEST_F(SimE2E, ReaderVanishingInADumpKeepsWhatCameAndTheMenuAnswers)
{
    ASSERT_NO_FATAL_FAILURE(start({"--fast", "--vanish-after", "20000"}));
    console_next();
    ASSERT_NO_FATAL_FAILURE(expect_dump("1\n", "\nDumping ROM to QUORVANTIL DEMO.gb... ", 20000));
    EXPECT_TRUE(same_bytes(file_read(path("QUORVANTIL DEMO.gb")),
                           bytes_text(simcart_demo_rom()).substr(0, 20000)));
    // Makes sure the reader has really gone before option 0 queries it.
    EXPECT_EQ(child_wait_exit(simulator.child, 5s), 0);
    // No reader: the header query finds nothing, and the menu comes back.
    EXPECT_EQ(choose("0\n"), menu);
    exit_client();
    // A closed line can report itself ready at once each time it is polled. Little processor time
    // shows that the client does not loop on that.
    EXPECT_LT(client.cpu_seconds, 1.0); // it waited, it did not spin
}

TEST_F(SimE2E, ReaderVanishingInAnUploadEndsIt)
{
    const std::string save = test_save(8192);
    file_write(path("QUORVANTIL DEMO.sav"), save);
    ASSERT_NO_FATAL_FAILURE(start({"--fast", "--vanish-after", "5"}));
    console_next();
    EXPECT_EQ(choose("3\n", confirm), confirm);
    // Five requests were answered before the line dropped, hence five `#` and a closing message
    // instead of finished_menu.
    EXPECT_EQ(choose("y\n", menu, transfer_limit),
              "\nWriting to RAM from QUORVANTIL DEMO.sav... " + std::string(5, '#') +
                  "\nThe reader stopped after 5 blocks without END, the save may be incomplete\n" + menu);
    EXPECT_EQ(child_wait_exit(simulator.child, 5s), 0);
    std::string received = file_read(path("received.sav"));
    // The simulator writes its entire RAM even after a broken upload. Only the first 5 × 64 = 320
    // bytes are compared with the client's save.
    ASSERT_EQ(received.size(), 8192u);
    EXPECT_TRUE(same_bytes(received.substr(0, 5 * 64), save.substr(0, 5 * 64)));
    exit_client();
    EXPECT_LT(client.cpu_seconds, 1.0);
}

TEST_F(SimE2E, SplitHeaderShowsOnlyTheTitleAndLeavesTheRestForTheNextCommand)
{
    ASSERT_NO_FATAL_FAILURE(start({"--fast", "--split-header", "--split-ms", "400"}));
    EXPECT_EQ(console_next(), opening + "\nGame title... QUORVANTIL DEMO\n" + menu);
    // Longer than the 400 ms split, so that the three code lines are in the port before the next
    // command goes out.
    std::this_thread::sleep_for(500ms);
    // The code lines wait in the port and become the next reply.
    EXPECT_EQ(choose("0\n"),
              "\nGame title... 3\nMBC type... MBC1\nROM size... 128KByte (8 banks)\n" + menu);
    // In the reply just checked, the late lines `3`, `1` and `2` were read one place too early: 3
    // as the title, 1 as MBC1 and 2 as 128KByte. Nothing was left over for a RAM line.
    exit_client();
}

TEST_F(SimE2E, NoiseBeforeEachReplyReachesTheDumpUnchanged)
{
    const std::string noise = bytes_text(simfault_noise(24));
    ASSERT_NO_FATAL_FAILURE(start({"--fast", "--noise", "24"}));
    std::string start_up = console_next();
    // Only the opening is compared, as the noise lands in the first reply and may garble the title
    // shown after it.
    EXPECT_EQ(start_up.substr(0, opening.size()), opening);
    // expect_dump needs the exact message, which contains the file name and so the garbled title.
    // The option is therefore sent directly, and only the ending is awaited.
    child_send(client, "1\n");
    ASSERT_TRUE(console_wait(finished_menu, transfer_limit)) << client.out;
    // Whatever the noise made of the title, one ROM file holds noise + image.
    std::vector<std::string> images;
    for (const auto &entry : std::filesystem::directory_iterator(work_dir))
        if (entry.path().extension() == ".gb")
            images.push_back(entry.path().filename().string());
    // The name is unknown, so the file is found by its ending; exactly one match means that no
    // second dump file was made.
    ASSERT_EQ(images.size(), 1u);
    EXPECT_TRUE(same_bytes(file_read(path(images[0])), noise + bytes_text(simcart_demo_rom())));
    exit_client();
}

TEST_F(SimE2E, MuteReaderLeavesNoTitleAndNoDump)
{
    ASSERT_NO_FATAL_FAILURE(start({"--fast", "--mute"}));
    EXPECT_EQ(console_next(), opening + menu);
    // No title: untitled.gb, the mend of the hidden ".gb".
    EXPECT_EQ(choose("1\n"),
              "\nDumping ROM to untitled.gb... \nNo data received, untitled.gb left as it was\n" +
                  menu);
    EXPECT_FALSE(file_exists(path("untitled.gb")));
    exit_client();
    EXPECT_LT(client.cpu_seconds, 1.0);
}

} // namespace

namespace {

// Inputs that are no cartridge: each ends the simulator at once with a line
// saying why, before it offers a port.
TEST(SimInputFiles, OnlyRegularFilesOfBoundedSizeAreRead)
{
    const std::string dir = sim_scratch();
    const std::string image = dir + "/demo.gb";
    // A usable image for the two `--sav` cases, so that the save file is the only thing left to
    // refuse there.
    Child demo = child_start({path_quorvantil_sim(), "--write-demo", image}, dir);
    ASSERT_EQ(child_wait_exit(demo, 10s), 0) << demo.err;
    // Merely opening a FIFO for reading can block until somebody opens it for writing, so the
    // simulator has to look at the kind of file before it reads.
    ASSERT_EQ(mkfifo((dir + "/fifo.gb").c_str(), 0644), 0);
    ASSERT_EQ(mkdir((dir + "/folder.gb").c_str(), 0755), 0);
    {
        // Past the bound, all of it a hole: no disk taken.
        std::ofstream huge(dir + "/huge.gb", std::ios::binary);
        // Moves 65 MiB in before a single byte is written, giving a file of 65 MiB and one byte,
        // above the 64 MiB named in the message. The enclosing block closes the file before the
        // simulator is started on it.
        huge.seekp(std::streamoff(65) << 20);
        huge.put('\0');
    }
    struct InputCase {
        std::vector<std::string> args;
        std::string message;
    };
    const InputCase cases[] = {
        {{"/dev/zero"}, "/dev/zero: not a regular file (a character device)"},
        {{dir + "/fifo.gb"}, "fifo.gb: not a regular file (a FIFO)"},
        {{dir + "/folder.gb"}, "folder.gb: not a regular file (a folder)"},
        {{dir + "/huge.gb"}, "huge.gb: larger than 64 MiB, no cartridge image"},
        {{image, "--sav", "/dev/zero"}, "/dev/zero: not a regular file"},
        {{image, "--sav", dir + "/fifo.gb"}, "fifo.gb: not a regular file (a FIFO)"},
    };
    for (const InputCase &c : cases) {
        // In each of these cases the last argument is the refused input, so it names the case when
        // a check fails.
        SCOPED_TRACE(c.args.back());
        std::vector<std::string> argv{path_quorvantil_sim()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Child child = child_start(argv, dir);
        child_close_stdin(child);
        // `/dev/zero` never ends, and a FIFO without a writer never begins. A simulator that tried
        // to read them would run past the 10 s instead of ending with status 1.
        EXPECT_EQ(child_wait_exit(child, 10s), 1);
        EXPECT_NE(child.err.find(c.message), std::string::npos) << child.err;
        EXPECT_EQ(child.out, "");
    }
    scratch_remove(dir);
}

} // namespace
