// The real quorvantil-cli against the real simulator, or against a device
// the test plays on a pty: each command's output and exit status, the
// faults it must catch, and what it must leave on disk.  Every test has its
// own simulator, port and folder.
#include "check_images.h"
#include "cli_support.h"
#include "safety_support.h"
#include "sim_cart.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <thread>

#include <ostream>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Runs the command-line program as a child process and judges it by exit status, the two output
// streams, the commands that reached the reader and the files left in the work folder. Most tests
// start a simulator, run the program through cli() and then count commands. Others hold the
// reader's end of a pty and answer each command by hand, in the order the program has to send
// them. The port must exist before the program starts, as the program opens it at once. Status 0
// is a pass, 1 a reader, check or confirmation that failed, 2 input refused, 130 an interruption.
const std::string demo_rom_name = "QUORVANTIL DEMO.gb";
const std::string demo_ram_name = "QUORVANTIL DEMO.sav";
const std::string demo_header_lines = "title: QUORVANTIL DEMO\n"
                                      "type: 0x03 MBC1+RAM+BATTERY\n"
                                      "rom-size: 0x01 64KByte (4 banks), 65536 bytes\n"
                                      "ram-size: 0x02 8 KBytes, 8192 bytes\n";

// A save unlike the demo's RAM, so a write shows.
std::string test_save(std::size_t size)
{
    return bytes_pattern(size, 77);
}

// The only file in `dir` whose name starts with `prefix`, "" unless one.
std::string file_with_prefix(const std::string &dir, const std::string &prefix);

// Cases that run on one target. It adds nothing to the session, but gives them a suite name apart
// from CliBoth, whose cases each run twice, once per target.
class CliE2E : public CliSession {};

// The cases that show the same on Windows, their texts with the line ends
// the target prints.
INSTANTIATE_TEST_SUITE_P(BothPlatforms, CliBoth,
                         testing::Values(E2eTarget::native, E2eTarget::wine), e2e_target_name);

TEST_F(CliE2E, HeaderPrintsTheFieldsOnStdoutAndMessagesOnStderr)
{
    // The one case that waits the console's 2 s, as a user's run does.
    program_lead_args.clear();
    // A failed ASSERT inside a helper returns from the helper alone. The wrapper ends the test as
    // well, so the program is not run against a simulator that did not come up. The other calls to
    // such helpers are wrapped for the same reason.
    ASSERT_NO_FATAL_FAILURE(sim_begin());
    CliRun run = cli({"header"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, demo_header_lines);
    EXPECT_TRUE(contains(run.err, "waiting 2000 ms")) << run.err;

    // The header lines are results and go to stdout, so --quiet must empty stderr and leave stdout
    // exactly as it was.
    CliRun quiet = cli({"--quiet", "header"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, demo_header_lines);
    EXPECT_EQ(quiet.err, "");
    // Common options go after the command as well.
    CliRun after = cli({"header", "--quiet"});
    EXPECT_EQ(after.out, demo_header_lines);
    EXPECT_EQ(after.err, "");

    // The lead arguments were cleared above, so the 100 ms reported here can come from this option
    // alone.
    CliRun settled = cli({"--settle-ms", "100", "header"});
    EXPECT_EQ(settled.out, demo_header_lines);
    EXPECT_TRUE(contains(settled.err, "waiting 100 ms")) << settled.err;
}

// Each command on a reader of its own, so that the waits run side by side.
class CliMuteReader : public CliSession, public testing::WithParamInterface<const char *> {};

TEST_P(CliMuteReader, IsExitOne)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin({"--mute"}));
    CliRun run = cli({GetParam()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(contains(run.err, "did not answer")) << run.err;
    // The dump's name comes from the title in the header reply, so without a reply there must be
    // no image under that name.
    EXPECT_FALSE(file_exists(path(demo_rom_name)));
}

INSTANTIATE_TEST_SUITE_P(Commands, CliMuteReader, testing::Values("header", "dump-rom", "dump-ram"),
                         [](const testing::TestParamInfo<const char *> &info) {
                             std::string name = info.param;
                             // gtest takes letters, digits and underscores in a case's name, so
                             // the hyphen has to go: "dump-rom" becomes "dumprom".
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

TEST_F(CliE2E, DeviceThatIsATerminalIsLeftAsItWas)
{
    // As `--device /dev/tty`: the user's terminal, cooked, echoing.
    int master = device_attach(1);
    const std::string terminal = devices.back().pty.slave_path;
    // A second descriptor on the slave end, held across the run to set the modes before it and
    // read them after it. O_NOCTTY keeps the pty from becoming the test's own controlling
    // terminal.
    int other = open(terminal.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_NE(other, -1);
    termios before;
    ASSERT_EQ(tcgetattr(other, &before), 0);
    // These are modes that raw serial use has to turn off, and 9600 baud is set besides. With all
    // of them on at the start, one that the program fails to put back shows up as a difference.
    before.c_iflag |= ICRNL | IXON;
    before.c_oflag |= OPOST | ONLCR;
    before.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    cfsetispeed(&before, B9600);
    cfsetospeed(&before, B9600);
    ASSERT_EQ(tcsetattr(other, TCSANOW, &before), 0);
    // tcsetattr reports success when it could make any of the changes, so the settings are read
    // back. The later comparison is then with what the terminal really held, not with what was
    // asked for.
    ASSERT_EQ(tcgetattr(other, &before), 0);
    CliRun run = cli_run(cli_settled({path_quorvantil_cli(), "--device", terminal, "header"}), dir);
    EXPECT_EQ(run.status, 1) << run.err;
    // Proof that the program got as far as talking on the terminal. Without it the settings check
    // below would also pass for a program that gave up before it touched anything.
    EXPECT_NE(fd_read_for(master, std::chrono::milliseconds(100)).find("HEADER"),
              std::string::npos);
    EXPECT_EQ(tty_settings_difference(other, before), "");
    close(other);
}

TEST_F(CliE2E, HeaderWithItsCodeLinesLateIsExitOne)
{
    // Only the title comes in the first poll's data: not a header to act on.
    ASSERT_NO_FATAL_FAILURE(sim_begin({"--split-header", "--split-ms", "400"}));
    CliRun run = cli({"header"});
    // Part of a header counts as a failure and stdout stays empty, so a script that reads stdout
    // does not take a lone title for a result.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(contains(run.err, "held 1 of its 4 lines")) << run.err;
}

TEST_F(CliE2E, BytesTheReaderSentUnaskedAreDroppedBeforeTheHeader)
{
    reader = device_attach(1);
    // A wait long enough for the noise to land well inside it: the test sends at about 500 ms, a
    // second before the 1500 ms are over.
    program_lead_args = {"--settle-ms", "1500"};
    program_args = {"--port", "1", "header"};
    ASSERT_NO_FATAL_FAILURE(program_start());
    child_close_stdin(client);
    // A reader that chatters while it starts up, inside the wait.
    std::this_thread::sleep_for(500ms);
    // 10 + 2 + 5 + 2 = 19 bytes, the number the program must report as dropped. Were they kept,
    // "boot noise" would be read as the title line and READY as the cartridge type.
    fd_write_all(reader, "boot noise\r\nREADY\r\n");
    ASSERT_NO_FATAL_FAILURE(device_expect(reader, "HEADER\n"));
    // Title, type, ROM code and RAM code. ROM code 3 means 32768 shifted left by 3, which is
    // 262144 bytes, and RAM code 2 means 8192, as the lines expected below show.
    fd_write_all(reader, header_reply("MYGAME", 1, 3, 2));
    EXPECT_EQ(child_wait_exit(client, session_exit_limit), 0) << client.err;
    EXPECT_EQ(client.out, "title: MYGAME\ntype: 0x01 MBC1\n"
                          "rom-size: 0x03 256KByte (16 banks), 262144 bytes\n"
                          "ram-size: 0x02 8 KBytes, 8192 bytes\n");
    EXPECT_TRUE(contains(client.err, "Dropped 19 bytes")) << client.err;
}

TEST_F(CliE2E, PortComesFromDeviceThenPortThenConfigIni)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin());
    // A decoy that does not exist. Where a case could pick the wrong source for the port, that
    // source leads here, so a wrong order of precedence fails to open instead of passing by luck.
    const std::string absent = path("absent");
    struct PortCase {
        const char *name;
        const char *config_ini; // nullptr: none
        std::vector<std::string> args;
        std::vector<std::string> env;
    };
    // config.ini counts from 0 and --port from 1: "3" in the file and --port 4 both mean
    // QUORVANTIL_COM4. In the cases with "0" the file would lead to COM1, and with "5" to COM6,
    // both of them the absent path, so the option has to win.
    const std::vector<PortCase> cases = {
        {"--port N names QUORVANTIL_COM<N>", nullptr, {"--port", "4"},
         {"QUORVANTIL_COM4=" + link, "QUORVANTIL_COM1=" + absent}},
        {"config.ini without options", "3\r\n", {}, {"QUORVANTIL_COM4=" + link}},
        {"--port over config.ini", "0", {"--port", "12"},
         {"QUORVANTIL_COM12=" + link, "QUORVANTIL_COM1=" + absent}},
        {"--port COMN in any case", "0", {"--port", "cOm12"},
         {"QUORVANTIL_COM12=" + link, "QUORVANTIL_COM1=" + absent}},
        {"--device over config.ini and the variable", "5", {"--device", link},
         {"QUORVANTIL_COM6=" + absent, "QUORVANTIL_COM1=" + absent}},
    };
    for (const PortCase &entry : cases) {
        SCOPED_TRACE(entry.name);
        // The cases share one folder, so a config.ini from an earlier case would still count.
        // Where a case wants none it is removed, and it does not matter if there was none to
        // remove.
        if (entry.config_ini != nullptr)
            file_write(path("config.ini"), entry.config_ini);
        else
            unlink(path("config.ini").c_str());
        std::vector<std::string> argv = cli_settled({path_quorvantil_cli()});
        argv.insert(argv.end(), entry.args.begin(), entry.args.end());
        argv.push_back("header");
        CliRun run = cli_run(argv, dir, entry.env);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, demo_header_lines);
    }
}

TEST_F(CliE2E, DumpRomWritesTheImageAndPrintsTheCheckersLines)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin());
    CliRun run = cli({"dump-rom"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(same_bytes(file_read(path(demo_rom_name)), bytes_text(simcart_demo_rom())));
    // Each report line starts with the name of the file it is about. The last expected line
    // includes its line end on purpose: a pass with a warning reads "every check passed, 1
    // warning" and must not match here.
    const std::string p = demo_rom_name + ": ";
    for (const std::string &line :
         {p + "header-checksum: OK", p + "global-checksum: OK",
          p + "size: OK exact 65536 bytes, expected 65536 (ROM size code 0x01)",
          p + "result: OK every check passed\n"})
        EXPECT_TRUE(contains(run.out, line)) << run.out;
    // Without --twice or --retries a single dump is all the reader is asked for.
    EXPECT_EQ(commands("READROM"), 1u);

    // A name of one's own; no temporary file is left beside it.
    CliRun named = cli({"--quiet", "dump-rom", "mine.gb"});
    EXPECT_EQ(named.status, 0);
    EXPECT_TRUE(same_bytes(file_read(path("mine.gb")), bytes_text(simcart_demo_rom())));
    EXPECT_TRUE(contains(named.out, "mine.gb: result: OK"));
    EXPECT_EQ(named.err, "");
}

TEST_F(CliE2E, DumpRomWhoseChecksFailIsExitOneAndKeepsTheDump)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin({"--first-dump-differs", "1000"}));
    CliRun run = cli({"dump-rom"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.out, "global-checksum: BAD")) << run.out;
    // Exactly one check fails because offset 1000 (0x3E8) lies past the header, which ends at
    // 0x14F. The header checksum and the size still hold, and only the checksum over the whole ROM
    // notices the change.
    EXPECT_TRUE(contains(run.out, "result: BAD 1 check failed")) << run.out;
    std::string spoilt = bytes_text(simcart_demo_rom());
    // The simulator inverts the byte at the offset it was given, and the same is done here to get
    // the expected file. The ~ works on an int, hence the cast back to char.
    spoilt[1000] = static_cast<char>(~spoilt[1000]);
    EXPECT_TRUE(same_bytes(file_read(path(demo_rom_name)), spoilt));
    EXPECT_EQ(commands("READROM"), 1u);
}

TEST_P(CliBoth, DumpRomRetriesUntilADumpPassesAndKeepsThatOne)
{
    // Only the first dump is spoilt, so the second attempt is the one that passes.
    ASSERT_NO_FATAL_FAILURE(sim_begin({"--first-dump-differs", "1000"}));
    const std::vector<std::string> args = {"dump-rom", "--retries", "3"};
    CliRun run;
    if (target == E2eTarget::wine) {
        // COM23, past the driver's table, as a Windows user names it.
        port_map(23, link);
        std::vector<std::string> named = {"--device", "COM23"};
        named.insert(named.end(), args.begin(), args.end());
        run = program_run(named);
    } else {
        run = cli(args);
    }
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, demo_rom_name + ": result: BAD")) << run.out;
    EXPECT_TRUE(same_bytes(file_read(path(demo_rom_name)), bytes_text(simcart_demo_rom())));
    // The bad dump's lines, then the good one's; no dump after the first pass.
    std::size_t bad = run.out.find("result: BAD");
    std::size_t good = run.out.find("result: OK");
    // npos is the largest size_t, so a missing "result: OK" would still satisfy the comparison
    // below. Both texts must be shown to be there before their order means anything.
    EXPECT_NE(bad, std::string::npos) << run.out;
    EXPECT_NE(good, std::string::npos) << run.out;
    EXPECT_LT(bad, good);
    // One bad dump and one good one. --retries 3 would have allowed more, so a count above 2 means
    // that the program did not stop at the first pass.
    EXPECT_EQ(commands("READROM"), 2u);
}

TEST_P(CliBoth, DumpRomTwicePassesWhenBothDumpsAreTheSame)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin());
    CliRun run = cli({"dump-rom", "--twice"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "twice: OK the second dump is the same 65536 bytes")) << run.out;
    EXPECT_TRUE(same_bytes(file_read(path(demo_rom_name)), bytes_text(simcart_demo_rom())));
    // console() is needed because this text holds a line end, which differs between the two
    // targets. The texts without one are compared as they stand.
    EXPECT_TRUE(contains(run.out, console(demo_rom_name + ": result: OK every check passed\n")))
        << run.out;
    EXPECT_EQ(commands("READROM"), 2u);
}

TEST_F(CliE2E, DumpRomTwiceNamesTheFirstDifferingOffset)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin({"--first-dump-differs", "1000"}));
    CliRun run = cli({"dump-rom", "--twice"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.out, "twice: BAD")) << run.out;
    // The offset is printed in decimal and hex: 0x3E8 is 3 * 256 + 14 * 16 + 8 = 1000. The second
    // dump is right, so the inverted byte is the one difference.
    EXPECT_TRUE(contains(run.out, "from offset 1000 (0x0003E8), 1 byte differs")) << run.out;
    EXPECT_EQ(commands("READROM"), 2u);
}

TEST_F(CliE2E, DumpRomTwiceWithRetriesDumpsAgainUntilTwoDumpsAgree)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin({"--first-dump-differs", "1000"}));
    CliRun run = cli({"dump-rom", "--twice", "--retries", "1"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "twice: BAD")) << run.out;
    EXPECT_TRUE(contains(run.out, "twice: OK")) << run.out;
    EXPECT_TRUE(same_bytes(file_read(path(demo_rom_name)), bytes_text(simcart_demo_rom())));
    // Two attempts of two dumps each. In the first pair one dump is spoilt and they disagree; in
    // the second pair both are right. That makes 2 * 2 = 4.
    EXPECT_EQ(commands("READROM"), 4u);
}

TEST_F(CliE2E, DumpRomLooksTheDumpUpInTheDats)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin());
    const std::string rom = bytes_text(simcart_demo_rom());
    // Three DATs: one whose single entry is some other data, one that describes the demo ROM
    // correctly, and one that describes it with a wrong SHA-1.
    file_write(path("other.dat"), test_dat_text("Other", {{"Some Game", bytes_pattern(4096, 3)}}));
    file_write(path("demo.dat"), test_dat_text("Demo", {{"Quorvantil Demo (World)", rom}}));
    TestDatRom altered{"Quorvantil Demo (Bad)", rom};
    altered.altered = "sha1";
    file_write(path("altered.dat"), test_dat_text("Altered", {altered}));

    // Each --dat takes one DAT, so FILE after them stays FILE.
    CliRun found = cli({"dump-rom", "--dat", "other.dat", "--dat", "demo.dat", "mine.gb"});
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_TRUE(contains(found.out, "mine.gb: dat: OK \"Quorvantil Demo (World)\" (Demo)"))
        << found.out;

    // The other digests of the altered entry still fit the dump, so this is a contradiction and
    // not an unknown ROM. It counts as a failed check, where a DAT without a match did not stop
    // the run above from passing.
    CliRun wrong = cli({"dump-rom", "--dat", "altered.dat", "mine.gb"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_TRUE(contains(wrong.out, "mine.gb: dat: BAD matches")) << wrong.out;
    // One dump per run: looking an image up, even in two DATs, costs no further read of the
    // cartridge.
    EXPECT_EQ(commands("READROM"), 2u);
}

TEST_F(CliE2E, DumpRomWithADatThatCannotBeReadIsExitTwoBeforeTheReaderHearsOfIt)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin());
    // The elements are left open, so the file ends in the middle of the document.
    file_write(path("broken.dat"), "<datafile><game name=\"x\">");
    // Nested far past what a DAT needs: refused, not a crash.
    std::string deep = "<datafile>\n";
    for (int level = 0; level < 60000; ++level)
        deep += "<a>";
    file_write(path("deep.dat"), deep);
    const std::pair<const char *, const char *> cases[] = {
        {"broken.dat", "can not use the DAT broken.dat"},
        {"deep.dat", "can not use the DAT deep.dat: cannot parse: line 2, column 190: elements "
                     "nested deeper than 64 levels"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        CliRun run = cli({"dump-rom", "--dat", c.first});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(contains(run.err, c.second)) << run.err;
    }
    // The DATs are read before the reader is asked anything, so a mistake in a DAT's name or
    // contents does not cost the user a whole dump first.
    EXPECT_EQ(commands("HEADER"), 0u);
}

// Made cartridges for the simulator: the smallest ROM, a header of one's own.
std::string made_rom(const std::string &title, int type, int ram_code)
{
    // ROM code 0x00 declares 32 KiB, and 0x8000 is 32768 bytes, so the image has the size its
    // header promises and passes the size check.
    return test_image_text(test_rom_build(title, type, 0x00, ram_code, 0x8000));
}

// The same ROM with a global checksum it never had right.
std::string made_rom_never_right(const std::string &title)
{
    ImageBytes rom = test_rom_build(title, 0x00, 0x00, 0x00, 0x8000);
    // 0x14F is the low byte of the global checksum. XOR with a value other than zero changes the
    // byte whatever it was, so the checksum is sure to be wrong. The header checksum stops at
    // 0x14C and stays right, which leaves one fault in the image.
    rom[0x14F] ^= 0x5A;
    return test_image_text(rom);
}

// "untitled-" and the image's CRC32, as hex (zlib's, not the program's).
std::string untitled_name(const std::string &rom)
{
    char name[32];
    std::snprintf(name, sizeof name, "untitled-%08lX.gb",
                  crc32(0L, reinterpret_cast<const Bytef *>(rom.data()),
                        static_cast<uInt>(rom.size())));
    return name;
}

TEST_P(CliBoth, UntitledCartridgeHasItsHeaderAndANameOfItsOwn)
{
    const std::string rom = made_rom("", 0x13, 0x02);
    file_write(path("untitled.img"), rom);
    // An image path among the simulator's arguments makes it serve that cartridge in place of the
    // demo.
    ASSERT_NO_FATAL_FAILURE(sim_begin({path("untitled.img")}));
    CliRun header = cli({"--quiet", "header"});
    EXPECT_EQ(header.status, 0) << header.err;
    EXPECT_EQ(header.out, console("title: \n"
                                  "type: 0x13 MBC3+RAM+BATTERY\n"
                                  "rom-size: 0x00 32KByte (no ROM banking), 32768 bytes\n"
                                  "ram-size: 0x02 8 KBytes, 8192 bytes\n"));

    CliRun dump = cli({"--quiet", "dump-rom"});
    EXPECT_EQ(dump.status, 0) << dump.err;
    const std::string name = untitled_name(rom);
    EXPECT_TRUE(same_bytes(file_read(path(name)), rom)) << dump.out;
    EXPECT_TRUE(contains(dump.out, name + ": result: OK")) << dump.out;
    // An empty title with the extension put after it would give ".gb", a hidden file that the next
    // untitled cartridge would overwrite.
    EXPECT_FALSE(file_exists(path(".gb")));

    // Nothing in the header tells one untitled save from another.
    CliRun save = cli({"--quiet", "dump-ram"});
    // The save is refused for want of a name, not for anything wrong with the cartridge. The dump
    // with a name below gets the full 8192 bytes from the same cartridge.
    EXPECT_EQ(save.status, 2);
    EXPECT_TRUE(contains(save.err, "the cartridge has no title")) << save.err;
    EXPECT_EQ(commands("READRAM"), 0u);
    EXPECT_FALSE(file_exists(path(".sav")));
    CliRun named = cli({"--quiet", "dump-ram", "mine.sav"});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(file_read(path("mine.sav")).size(), 8192u);
}

// Title, type, ROM and RAM codes all 0 are an untitled ROM-only cartridge
// as much as an empty slot: the header says so, and the dump decides.
TEST_P(CliBoth, UntitledRomOnlyCartridgeIsDumpedAndPasses)
{
    const std::string rom = made_rom("", 0x00, 0x00);
    file_write(path("plain.img"), rom);
    ASSERT_NO_FATAL_FAILURE(sim_begin({path("plain.img")}));
    CliRun header = cli({"--quiet", "header"});
    EXPECT_EQ(header.status, 0) << header.err;
    EXPECT_TRUE(contains(header.out, console("type: 0x00 ROM ONLY\n"))) << header.out;
    EXPECT_TRUE(contains(header.out, console("slot: the title is empty and every code is 0: an "
                                             "untitled ROM-only cartridge, or an empty slot; "
                                             "dump-rom tells them apart\n")))
        << header.out;
    CliRun dump = cli({"--quiet", "dump-rom"});
    EXPECT_EQ(dump.status, 0) << dump.err;
    const std::string name = untitled_name(rom);
    EXPECT_TRUE(same_bytes(file_read(path(name)), rom)) << dump.out;
    EXPECT_TRUE(contains(dump.out, name + ": result: OK every check passed")) << dump.out;
}

// The colour flag is no part of the name; on Windows no ANSI code page could
// take the byte and the '.' after it for one character either.
TEST_P(CliBoth, TitleWithTheColourFlagNamesItsDumpWithoutIt)
{
    file_write(path("colour.img"), made_rom("UNHOLY II  AAAA\xC0", 0x00, 0x00));
    ASSERT_NO_FATAL_FAILURE(sim_begin({path("colour.img")}));
    // Nor of the title header prints, as the checker's title line shows.
    CliRun header = cli({"--quiet", "header"});
    EXPECT_EQ(header.status, 0) << header.err;
    EXPECT_TRUE(contains(header.out, console("title: UNHOLY II  AAAA\n"))) << header.out;
    CliRun dump = cli({"--quiet", "dump-rom"});
    EXPECT_EQ(dump.status, 0) << dump.err;
    EXPECT_TRUE(same_bytes(file_read(path("UNHOLY II  AAAA.gb")), file_read(path("colour.img"))));
    EXPECT_TRUE(
        contains(dump.out, console("UNHOLY II  AAAA.gb: title: INFO \"UNHOLY II  AAAA\"\n")))
        << dump.out;
}

TEST_F(CliE2E, WrongGlobalChecksumIsBadUnlessTwoReadsAgree)
{
    const std::string rom = made_rom_never_right("NEVER RIGHT");
    file_write(path("odd.img"), rom);
    ASSERT_NO_FATAL_FAILURE(sim_begin({path("odd.img")}));
    // A single dump cannot tell a misread from a cartridge whose own checksum is wrong, so it
    // fails, and the report says how to find out.
    CliRun once = cli({"--quiet", "dump-rom", "once.gb"});
    EXPECT_EQ(once.status, 1);
    EXPECT_TRUE(contains(once.out, "once.gb: global-checksum: BAD ")) << once.out;
    EXPECT_TRUE(contains(once.out, "dump it twice, or check it against a DAT (--dat), to tell"))
        << once.out;
    EXPECT_EQ(commands("READROM"), 1u);

    const std::string agree = "global: WARN the cartridge's own checksum is wrong; two reads agree\n";
    CliRun twice = cli({"--quiet", "dump-rom", "--twice", "twice.gb"});
    EXPECT_EQ(twice.status, 0) << twice.out;
    // The three lines are matched as one string, which checks that they follow each other in this
    // order and that nothing comes between them.
    EXPECT_TRUE(contains(twice.out, "twice.gb: twice: OK the second dump is the same 32768 bytes\n"
                                    "twice.gb: " + agree +
                                    "twice.gb: result: OK every check passed, 1 warning\n"))
        << twice.out;
    // The counts run on over the whole test: 1 dump from the first run and 2 from --twice make 3.
    // The run with --retries below adds 2 more and reaches 5, although it was allowed further
    // attempts.
    EXPECT_EQ(commands("READROM"), 3u);

    // The second attempt agrees with the first: no third.
    CliRun retries = cli({"--quiet", "dump-rom", "--retries", "3", "retries.gb"});
    EXPECT_EQ(retries.status, 0) << retries.out;
    EXPECT_TRUE(contains(retries.out, "retries.gb: global: BAD the cartridge's own checksum is "
                                      "wrong, and no two reads agree yet\n"
                                      "retries.gb: result: BAD 1 check failed\n"))
        << retries.out;
    EXPECT_TRUE(contains(retries.out, "retries.gb: " + agree)) << retries.out;
    EXPECT_EQ(commands("READROM"), 5u);
    EXPECT_TRUE(same_bytes(file_read(path("retries.gb")), rom));
    // The verdict closes the report.
    EXPECT_EQ(retries.out.rfind("retries.gb: result: OK"),
              retries.out.rfind("\n", retries.out.size() - 2) + 1);
}

TEST_F(CliE2E, WrongGlobalChecksumThatADatOfEitherFormConfirmsIsAWarning)
{
    const std::string rom = made_rom_never_right("NEVER RIGHT");
    file_write(path("odd.img"), rom);
    file_write(path("odd.dat"), test_dat_text("Odd DAT", {{"Never Right (World)", rom}}));
    ASSERT_NO_FATAL_FAILURE(sim_begin({path("odd.img")}));
    CliRun run = cli({"--quiet", "dump-rom", "--dat", "odd.dat", "odd.gb"});
    EXPECT_EQ(run.status, 0) << run.out;
    // One read is enough here. A DAT entry that fits on every digest shows that the dump is what
    // the cartridge holds, so the wrong checksum drops from BAD to WARN and the status is 0.
    EXPECT_TRUE(contains(run.out, "odd.gb: global-checksum: WARN ")) << run.out;
    EXPECT_TRUE(contains(run.out, "\"Never Right (World)\" (Odd DAT) on every digest")) << run.out;
    EXPECT_TRUE(contains(run.out, "odd.gb: dat: OK \"Never Right (World)\" (Odd DAT)\n"
                                  "odd.gb: result: OK every check passed, 1 warning\n"))
        << run.out;

    // The same entry in ClrMamePro's text form.
    file_write(path("odd-cmpro.dat"), test_dat_cmpro_text("Odd Text", {{"Never Right", rom}}));
    CliRun text = cli({"--quiet", "dump-rom", "--dat", "odd-cmpro.dat", "text.gb"});
    EXPECT_EQ(text.status, 0) << text.out;
    EXPECT_TRUE(contains(text.out, "text.gb: dat: OK \"Never Right\" (Odd Text)\n"
                                   "text.gb: result: OK every check passed, 1 warning\n"))
        << text.out;
    EXPECT_EQ(commands("READROM"), 2u);
}

TEST_F(CliE2E, WriteRamWritesTheRamOfASaveWithAClockFooter)
{
    // MBC3+TIMER+RAM+BATTERY with 2 KiB of RAM.
    file_write(path("clock.img"), made_rom("CLOCK", 0x10, 0x01));
    ASSERT_NO_FATAL_FAILURE(sim_begin({path("clock.img")}));
    const std::string ram = test_save(2048);
    // 2048 bytes of RAM and a 48-byte footer make a file of 2096 bytes. The footer must be
    // recognised by its length and cut off, not taken for a save of the wrong size.
    file_write(path("clock.sav"), ram + std::string(48, '\x01'));
    CliRun run = cli({"--quiet", "write-ram", "--yes", "clock.sav"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "clock.sav: clock: INFO the 48-byte clock footer is not written; the "
                       "reader cannot set the clock\n"
                       "clock.sav: verify: OK the save read back is the 2048 bytes sent\n");
    // received.sav is what the simulator took in. It must equal the RAM part alone, with no footer
    // bytes after it.
    EXPECT_TRUE(same_bytes(file_read(path("received.sav")), ram));
    // The helper gives "" for no match and for more than one, so this also says that there is
    // exactly one backup.
    EXPECT_NE(file_with_prefix(dir, "clock.backup-"), "");

    file_write(path("short.sav"), ram + std::string(44, '\x02'));
    CliRun older = cli({"--quiet", "write-ram", "--yes", "--no-backup", "--no-verify", "short.sav"});
    EXPECT_EQ(older.status, 0) << older.err;
    EXPECT_TRUE(contains(older.out, "the 44-byte clock footer is not written")) << older.out;
    EXPECT_EQ(commands("WRITERAM"), 2u);

    // Any other length is the wrong size, as before.
    file_write(path("odd.sav"), ram + std::string(47, '\x03'));
    // 2048 + 47 = 2095 is neither the RAM's size nor that size with a 44- or 48-byte footer. The
    // count of WRITERAM below stays at 2, so the refusal came before the write.
    CliRun odd = cli({"--quiet", "write-ram", "--yes", "odd.sav"});
    EXPECT_EQ(odd.status, 2);
    EXPECT_TRUE(contains(odd.err, "odd.sav holds 2095 bytes")) << odd.err;
    EXPECT_EQ(commands("WRITERAM"), 2u);
}

TEST_F(CliE2E, DumpRomIntoAFolderIsAFileErrorAndLeavesItAlone)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin());
    // A folder in the place where the image should go. The run must neither remove nor replace it
    // to make room for the dump.
    ASSERT_EQ(mkdir(path("taken.gb").c_str(), 0755), 0);
    CliRun run = cli({"dump-rom", "taken.gb"});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(contains(run.err, "can not write taken.gb")) << run.err;
    struct stat info;
    EXPECT_EQ(stat(path("taken.gb").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
}

TEST_F(CliE2E, DumpRamWritesTheSaveAndChecksItsSize)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin());
    CliRun run = cli({"dump-ram"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(same_bytes(file_read(path(demo_ram_name)), bytes_text(simcart_demo_ram())));
    // The whole output is compared, so a line too many fails as well as a line missing.
    EXPECT_EQ(run.out, demo_ram_name +
                           ": size: OK exact 8192 bytes, expected 8192 (RAM size code 0x02 of the "
                           "reader's header)\n" +
                           demo_ram_name + ": result: OK every check passed\n");
}

// A reader that misbehaves, or a cartridge with nothing to dump: each case is
// one run against a reader the test plays, and what it must leave on disk.
struct ReaderFault {
    // Also the name of the gtest case, so it may hold letters, digits and underscores only.
    const char *name;
    std::vector<std::string> args; // after --port 1
    std::vector<std::pair<std::string, std::string>> before; // files made first
    std::string header;  // the reply to HEADER; "" when no HEADER may come
    std::string command; // what the reader then gets; "" when nothing more may come
    std::string answer;  // the reader's answer to it
    int status;
    std::string err; // in standard error
    std::string out; // in standard output ("" for none at all)
    std::vector<std::pair<std::string, std::string>> after; // files and what they hold
    std::vector<std::string> absent;                        // files that must not be
};

// gtest uses this to print the parameter when it lists or reports a case. Without it gtest would
// fall back to the bytes of the struct.
std::ostream &operator<<(std::ostream &out, const ReaderFault &fault)
{
    return out << fault.name;
}

// Has to stand before the table below, which copies it. Objects like these are set up in the order
// of their definitions within a file, so further down it would still be empty when the table is
// filled.
const std::string earlier = "the earlier file";

// RAM code 2 promises 8192 bytes and ROM code 0 promises 32768, so answers of 100 and 1000 bytes
// are short. A short dump goes to a name of its own, SHORT.short.gb, or SHORT.short-2.gb when that
// one is taken, so neither a good file nor an earlier short dump is lost. Where header is empty
// the program has to refuse before it sends anything.
const ReaderFault reader_faults[] = {
    {"DumpRamThatReceivesNothingLeavesTheSave",
     {"dump-ram", "x\x07\xE9.sav"},
     {{"x\x07\xE9.sav", earlier}},
     header_reply("SHORT", 3, 1, 2),
     "READRAM\n",
     "",
     1,
     "the reader sent no save RAM; x\\x07\\xE9.sav left as it was",
     "",
     {{"x\x07\xE9.sav", earlier}},
     {"x\x07\xE9.short.sav"}},
    {"DumpRamThatIsShortKeepsItBesideTheSave",
     {"dump-ram"},
     {{"SHORT.sav", earlier}},
     header_reply("SHORT", 3, 1, 2),
     "READRAM\n",
     std::string(100, 'x'),
     1,
     "the reader sent 100 of the header's 8192 bytes; SHORT.sav left as it was, the short dump "
     "is in SHORT.short.sav",
     "SHORT.short.sav: size: BAD short 100 bytes, expected 8192",
     {{"SHORT.sav", earlier}, {"SHORT.short.sav", std::string(100, 'x')}},
     {}},
    {"DumpRomThatIsShortKeepsItBesideTheImage",
     {"dump-rom"},
     {{"SHORT.gb", earlier}, {"SHORT.short.gb", "an earlier short dump"}},
     header_reply("SHORT", 0, 0, 0),
     "READROM\n",
     std::string(1000, 'y'),
     1,
     "the reader sent 1000 of the header's 32768 bytes; SHORT.gb left as it was, the short dump "
     "is in SHORT.short-2.gb\nquorvantil-cli: no cartridge, or its contacts are dirty: reseat it "
     "and try again\nquorvantil-cli: no dump of 1 passed its checks; the last one is in "
     "SHORT.short-2.gb, SHORT.gb left as it was",
     "SHORT.short-2.gb: result: BAD",
     {{"SHORT.gb", earlier},
      {"SHORT.short.gb", "an earlier short dump"},
      {"SHORT.short-2.gb", std::string(1000, 'y')}},
     {}},
    {"DumpRamOfACartridgeWithNoSaveRamMakesNoFile",
     {"dump-ram", "keep.sav"},
     {{"keep.sav", earlier}},
     header_reply("NOSAVE", 0, 0, 0),
     "",
     "",
     1,
     "this cartridge has no save RAM",
     "",
     {{"keep.sav", earlier}},
     {"keep.short.sav"}},
    {"HeaderOfTheTailOfADumpIsNoHeader",
     {"header"},
     {},
     "7\r\n\x07\x01\r\n\xFF\xFE\r\nabc\r\n",
     "",
     "",
     1,
     "the reader's header reply is no header: line 2 is not a number",
     "",
     {},
     {}},
    {"HeaderOfMoreThanFourLinesIsNoHeader",
     {"header"},
     {},
     header_reply("MYGAME", 1, 3, 2) + "1\r\n2\r\n",
     "",
     "",
     1,
     "the reader's header reply held 6 lines, not 4",
     "",
     {},
     {}},
    {"HeaderTitleIsPrintedEscaped",
     {"header"},
     {},
     header_reply("\x1B]0;x\x07T\xE9", 0, 0, 0),
     "",
     "",
     0,
     "",
     "title: \\x1B]0;x\\x07T\\xE9\n",
     {},
     {}},
    {"WriteRamThatTheReaderTakesNoBlockOfIsExitOne",
     {"write-ram", "new.sav", "--yes", "--force", "--no-backup"},
     {{"new.sav", std::string(8192, 's')}},
     header_reply("SAVE", 3, 1, 2),
     "WRITERAM\n",
     "END",
     1,
     "the reader asked for 0 blocks, fewer than the 8192 bytes of new.sav fill",
     "new.sav: write: BAD the reader took 0 of the save's 8192 bytes\n",
     {},
     {}},
    {"DumpRomIntoAFolderIsRefusedBeforeTheReaderHearsAnything",
     {"dump-rom", "taken.gb"},
     {},
     "",
     "",
     "",
     2,
     "can not write taken.gb: Is a directory",
     "",
     {},
     {}},
    {"DumpRamIntoAMissingFolderIsRefusedBeforeTheReaderHearsAnything",
     {"dump-ram", "missing/x.sav"},
     {},
     "",
     "",
     "",
     2,
     "can not write missing/x.sav: No such file or directory",
     "",
     {},
     {}},
};

class CliReaderFault : public CliSession, public testing::WithParamInterface<ReaderFault> {};

TEST_P(CliReaderFault, EndsAsItMustAndKeepsTheEarlierFiles)
{
    const ReaderFault &fault = GetParam();
    // These have to be on disk before the program starts, since the point is what it does with
    // files it finds there.
    for (const auto &file : fault.before)
        file_write(path(file.first), file.second);
    // Made for every case, although one case uses it. The others do not name it.
    ASSERT_EQ(mkdir(path("taken.gb").c_str(), 0755), 0);
    reader = device_attach(1);
    program_args = {"--port", "1"};
    program_args.insert(program_args.end(), fault.args.begin(), fault.args.end());
    ASSERT_NO_FATAL_FAILURE(program_start());
    child_close_stdin(client);
    if (!fault.header.empty()) {
        // The first command gets a limit of its own because the program first waits for the reader
        // to start up and for the line to be quiet.
        ASSERT_NO_FATAL_FAILURE(device_expect(reader, "HEADER\n", session_start_limit));
        fd_write_all(reader, fault.header);
    }
    if (!fault.command.empty()) {
        ASSERT_NO_FATAL_FAILURE(device_expect(reader, fault.command));
        fd_write_all(reader, fault.answer);
    }
    EXPECT_EQ(child_wait_exit(client, session_dump_limit), fault.status) << client.err;
    // Nothing more reached the reader than the case allows.
    std::string more;
    // The program has ended, so whatever it sent is already in the pty, and a read with no wait is
    // enough to see it. A command too many would show up here.
    fd_read_some(reader, &more, 0);
    EXPECT_EQ(more, "");
    EXPECT_TRUE(contains(client.err, fault.err)) << client.err;
    // Every output contains an empty string, so "" would check nothing if it were searched for. It
    // is compared exactly instead, and then means no output at all.
    if (fault.out.empty())
        EXPECT_EQ(client.out, "");
    else
        EXPECT_TRUE(contains(client.out, fault.out)) << client.out;
    for (const auto &file : fault.after)
        EXPECT_TRUE(same_bytes(file_read(path(file.first)), file.second)) << file.first;
    for (const std::string &file : fault.absent)
        EXPECT_FALSE(file_exists(path(file))) << file;
    // No temporary file is left behind.
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

INSTANTIATE_TEST_SUITE_P(Cases, CliReaderFault, testing::ValuesIn(reader_faults),
                         [](const testing::TestParamInfo<ReaderFault> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(CliE2E, DrainWaitsForTheLineToBeQuietBeforeTheHeader)
{
    // The rest of an interrupted dump, in bursts with pauses shorter than
    // a dump's end: a first empty poll is no sign that the reader is done.
    // The quiet is a dump's 2.45 s, as a user's run has it.
    reader = device_attach(1);
    program_lead_args = {"--settle-ms", "100"};
    program_args = {"--port", "1", "header"};
    ASSERT_NO_FATAL_FAILURE(program_start());
    child_close_stdin(client);
    for (int burst = 0; burst < 5; ++burst) {
        // Each burst starts the program's wait for quiet anew, and the 1 s read after it shows
        // that nothing was sent meanwhile. Five bursts of 100 bytes give the 500 bytes that must
        // be reported as dropped.
        fd_write_all(reader, std::string(100, static_cast<char>(0x07)));
        EXPECT_EQ(fd_read_for(reader, 1s), "") << "burst " << burst;
    }
    // Past the last burst: 2 s of quiet is not yet a dump's end.
    EXPECT_EQ(fd_read_for(reader, 1s), "");
    ASSERT_NO_FATAL_FAILURE(device_expect(reader, "HEADER\n"));
    fd_write_all(reader, header_reply("MYGAME", 1, 3, 2));
    EXPECT_EQ(child_wait_exit(client, session_exit_limit), 0) << client.err;
    EXPECT_TRUE(contains(client.out, "title: MYGAME\n")) << client.out;
    EXPECT_TRUE(contains(client.err, "Dropped 500 bytes")) << client.err;
}

TEST_F(CliE2E, ConfigIniThatIsAFifoCountsAsNoneAndAnInterruptionAtTheStartIsExitOneThirty)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin());
    // Opening a FIFO for reading normally blocks until somebody opens it for writing, so a program
    // that simply opened config.ini would hang here for good.
    ASSERT_EQ(mkfifo(path("config.ini").c_str(), 0644), 0);
    const std::vector<std::string> env = {"QUORVANTIL_COM1=" + link};
    // No writer ever comes: the start must not wait for one.
    CliRun run = cli_run({path_quorvantil_cli(), "header"}, dir, env, "", 20s);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, demo_header_lines);

    Child child = child_start({path_quorvantil_cli(), "header"}, dir, env);
    child_close_stdin(child);
    std::this_thread::sleep_for(1s); // inside the 2 s wait for the reader
    kill(child.pid, SIGINT);
    // 130 is 128 plus SIGINT's number, 2, the status a shell reports for a command stopped by
    // Ctrl-C.
    EXPECT_EQ(child_wait_exit(child, 10s), 130) << child.err;
    EXPECT_TRUE(contains(child.err, "quorvantil-cli: interrupted")) << child.err;
    EXPECT_EQ(child.out, "");
    // The one HEADER belongs to the first run. The second was interrupted before it had sent
    // anything.
    EXPECT_EQ(commands("HEADER"), 1u);
}

TEST_F(CliE2E, WriteRamToAReaderThatCannotKeepTheSaveIsExitOne)
{
    // The simulator's --save-out is a folder: it says so and never says END.
    ASSERT_EQ(mkdir(path("outdir").c_str(), 0755), 0);
    ASSERT_NO_FATAL_FAILURE(sim_begin({"--save-out", path("outdir")}));
    file_write(path("new.sav"), test_save(8192));
    CliRun run = cli({"write-ram", "new.sav", "--yes", "--no-backup"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, "never said END")) << run.err;
    // The simulator's log shows that the run failed for the reason meant here: the save could not
    // be stored, and no END was sent after it.
    EXPECT_EQ(sim_log_count(path("sim.log"), "save_out_failed"), 1u);
    EXPECT_EQ(sim_log_count(path("sim.log"), "end blocks="), 0u);
}

TEST_F(CliE2E, DumpIntoAFolderThatTakesNoFileIsRefusedBeforeTheReaderHearsAnything)
{
    // Root writes anywhere: the program runs as nobody, from a copy beside
    // the work folder, which that user can reach.
    ASSERT_EQ(mkdir(path("locked").c_str(), 0555), 0);
    reader = device_attach(1);
    // Permission bits do not hold root back, and the tests may well run as root, in a container
    // for one. Only then does the program have to change to another user.
    if (getuid() == 0) {
        const passwd *nobody = getpwnam("nobody");
        ASSERT_NE(nobody, nullptr) << "no user nobody on this system";
        // The other user needs to pass through both folders to reach the copy and the work folder.
        // 0755 gives no right to write, so "locked" stays as closed as before.
        ASSERT_EQ(chmod(scratch.c_str(), 0755), 0);
        ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
        const std::string copy = scratch + "/quorvantil-cli";
        file_write(copy, file_read(program_native));
        ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
        // From here on the program started is setpriv, with the real one among its arguments. The
        // copy above must be made first, while program_native still holds the path of the real
        // program.
        program_native = program_find("setpriv");
        ASSERT_FALSE(program_native.empty()) << "setpriv is not on PATH";
        // setpriv takes its own options, then the program and that program's arguments. The path
        // is relative to the work folder, the copy being one level up. The groups are cleared so
        // that no right of root's groups is carried over.
        program_args = {"--reuid=" + std::to_string(nobody->pw_uid),
                        "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups",
                        "../quorvantil-cli"};
        // The program's own options go after its name, not setpriv's.
        program_args.insert(program_args.end(), program_lead_args.begin(), program_lead_args.end());
        program_lead_args.clear();
    }
    // Kept apart so that both commands start from the same arguments and the second does not
    // inherit the first one's.
    const std::vector<std::string> before = program_args;
    for (const char *command : {"dump-rom", "dump-ram"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> args = before;
        args.insert(args.end(), {"--port", "1", command, "locked/x.bin"});
        CliRun run = program_run(args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_TRUE(contains(run.err, "can not write locked/x.bin: the folder is not writable")) << run.err;
        EXPECT_EQ(fd_read_for(reader, 100ms), "");
    }
}

TEST_F(CliE2E, InterruptionWhileTheBackupIsWrittenSendsNoWrite)
{
    // Standard error is a FIFO the test fills to the brim once the backup
    // has begun: the message after the backup then waits, with the backup
    // on disk and WRITERAM not yet sent, and the interruption comes there.
    file_write(path("new.sav"), test_save(8192));
    reader = device_attach(1);
    const std::string fifo = path("stderr.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The reading end has to be opened first: opening a FIFO for writing with O_NONBLOCK fails
    // with ENXIO while nobody has it open for reading.
    const int said_fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int fill_fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(said_fd, 0);
    ASSERT_GE(fill_fd, 0);
    // A smaller pipe than the usual 64 KiB, so that there is less to fill before a write blocks.
    fcntl(fill_fd, F_SETPIPE_SZ, 4096);
    // The shell is there to point stderr at the FIFO. The program's path arrives as $0 and its
    // arguments as $@. exec puts the program in the shell's place under the same process id, so
    // the SIGINT below reaches the program and not a shell around it.
    Child child = child_start({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>\"" + fifo + "\"",
                               path_quorvantil_cli(), "--device", devices.back().link,
                               "write-ram", "new.sav", "--yes"},
                              dir);
    child_close_stdin(child);
    ASSERT_NO_FATAL_FAILURE(device_expect(reader, "HEADER\n", session_start_limit));
    fd_write_all(reader, header_reply("SAVE", 3, 1, 2));
    ASSERT_NO_FATAL_FAILURE(device_expect(reader, "READRAM\n"));
    std::string said;
    // Takes out what has been said so far, so that it is kept for the check and is not mixed up
    // with the filler.
    fd_read_some(said_fd, &said, 0);
    // One byte at a time until the pipe refuses. A larger block could be refused while there was
    // still some room, and a short message might then slip through without waiting.
    while (write(fill_fd, "-", 1) == 1) {
    }
    const std::string old_save(8192, 'b');
    // The save is sent after the filling, not before it. Otherwise the program could finish the
    // backup, print its message and go on to WRITERAM while the pipe still had room.
    fd_write_all(reader, old_save);
    auto give_up = std::chrono::steady_clock::now() + 20s;
    // Waits for the backup to appear instead of trusting a fixed time. The same deadline also
    // bounds the loop that empties the pipe below.
    while (file_with_prefix(dir, "new.backup-") == "" && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(20ms);
    // Gives the program time to get from the finished backup to the message that blocks, so the
    // signal finds it there.
    std::this_thread::sleep_for(200ms);
    kill(child.pid, SIGINT);
    std::this_thread::sleep_for(100ms);
    // Reading makes room in the pipe, which lets the blocked message out and the program carry on
    // to notice the interruption.
    while (!contains(said, "nothing was written\n") && std::chrono::steady_clock::now() < give_up)
        fd_read_some(said_fd, &said, 50);
    EXPECT_EQ(child_wait_exit(child, 10s), 130) << said;
    EXPECT_TRUE(contains(said, "quorvantil-cli: interrupted before writing: nothing was written\n"))
        << said;
    // No WRITERAM arrived even after the program could run again, so the interruption was noticed
    // before the step that cannot be undone.
    EXPECT_EQ(fd_read_for(reader, 300ms), "");
    const std::string backup = file_with_prefix(dir, "new.backup-");
    ASSERT_NE(backup, "");
    EXPECT_TRUE(same_bytes(file_read(path(backup)), old_save));
    close(said_fd);
    close(fill_fd);
}

// The demo's 128 blocks go up once, natively; under Wine the small
// cartridge's 32 take the same path in a quarter of the time.
TEST_P(CliBoth, WriteRamBacksUpWritesAndReadsBack)
{
    const bool small = target == E2eTarget::wine;
    const std::string title = small ? small_cart_title : "QUORVANTIL DEMO";
    const std::size_t size = small ? small_cart_ram_size : 8192;
    if (small)
        ASSERT_NO_FATAL_FAILURE(sim_begin_small());
    else
        ASSERT_NO_FATAL_FAILURE(sim_begin());
    const std::string save = test_save(size);
    file_write(path(title + ".sav"), save);
    CliRun run = cli({"write-ram", "--yes"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, console(title + ".sav: verify: OK the save read back is the " +
                               std::to_string(size) + " bytes sent\n"));
    EXPECT_TRUE(same_bytes(file_read(path("received.sav")), save));
    const std::string backup = file_with_prefix(dir, title + ".backup-");
    ASSERT_NE(backup, "");
    // The name holds the time of the run, which the test cannot know exactly, so the length is
    // checked and not the digits.
    EXPECT_EQ(backup.size(), std::string(title + ".backup-YYYYMMDD-HHMMSS.sav").size());
    EXPECT_TRUE(same_bytes(file_read(path(backup)),
                           small ? small_cart_ram() : bytes_text(simcart_demo_ram())));
    // One READRAM for the backup and one for the read-back, with the single WRITERAM between them.
    EXPECT_EQ(commands("READRAM"), 2u);
    EXPECT_EQ(commands("WRITERAM"), 1u);
}

// A name with a look-alike in the ANSI code page (the Polish \xC5\x82, which
// the code page's best fit turns into l) and a name outside the page: the
// dump lands in the file named, the upload sends the save named, and the
// look-alike is left as it was.
TEST_P(CliBoth, NamesReachTheirOwnFilesNotALookAlike)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin_small());
    const std::string lookalike = "Krysztal";
    const std::string named = "Kryszta\xC5\x82";
    file_write(path(lookalike + ".gb"), "the look-alike's dump");
    file_write(path(lookalike + ".sav"), "the look-alike's save");

    // The small cartridge's ROM fails the checks (status 1); the dump is
    // kept under its name all the same.
    CliRun rom = cli({"--quiet", "dump-rom", named + ".gb"});
    EXPECT_LE(rom.status, 1) << rom.err;
    const std::string dumped = file_read(path(named + ".gb"));
    EXPECT_GT(dumped.size(), 0u);
    EXPECT_EQ(file_read(path(lookalike + ".gb")), "the look-alike's dump");

    const std::string outside = "\xE6\x97\xA5\xE6\x9C\xAC.gb";
    CliRun far = cli({"--quiet", "dump-rom", outside});
    EXPECT_LE(far.status, 1) << far.err;
    EXPECT_TRUE(same_bytes(file_read(path(outside)), dumped));

    const std::string save = test_save(small_cart_ram_size);
    file_write(path(named + ".sav"), save);
    CliRun write = cli({"write-ram", "--yes", "--no-backup", "--no-verify", named + ".sav"});
    EXPECT_EQ(write.status, 0) << write.err;
    EXPECT_TRUE(same_bytes(file_read(path("received.sav")), save));
    EXPECT_EQ(file_read(path(lookalike + ".sav")), "the look-alike's save");
}

// A backup of a save of such a name never takes the name of an earlier
// backup made in the same second: the earlier one is seen as there and the
// new one numbered.  Every second the run may fall in holds one already.
TEST_P(CliBoth, AnEarlierBackupOfANonAsciiSaveIsNeverReplaced)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin_small());
    const std::string named = "Kryszta\xC5\x82";
    std::vector<std::string> earlier;
    const std::time_t now = std::time(nullptr);
    for (std::time_t when = now - 2; when <= now + 40; ++when) {
        char stamp[32];
        std::tm local = *std::localtime(&when);
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
        earlier.push_back(named + ".backup-" + stamp + ".sav");
        file_write(path(earlier.back()), "an earlier backup");
    }
    file_write(path(named + ".sav"), test_save(small_cart_ram_size));
    CliRun run = cli({"write-ram", "--yes", "--no-verify", named + ".sav"});
    EXPECT_EQ(run.status, 0) << run.err;
    for (const std::string &name : earlier)
        EXPECT_TRUE(file_read(path(name)) == "an earlier backup") << name << " was replaced";
    bool numbered = false;
    for (const std::string &name : earlier) {
        const std::string second = name.substr(0, name.size() - 4) + "-2.sav";
        numbered = numbered || (file_exists(path(second)) &&
                                same_bytes(file_read(path(second)), small_cart_ram()));
    }
    EXPECT_TRUE(numbered);
}

TEST_P(CliBoth, WriteRamThatTheCartridgeStoresWrongIsExitOneAndTheBackupHoldsTheOldSave)
{
    // Under Wine the save's last byte, at the end of the last block.
    const std::string bad_byte = target == E2eTarget::wine ? "2047" : "1100";
    ASSERT_NO_FATAL_FAILURE(sim_begin_small({"--bad-write-byte", bad_byte}));
    file_write(path("new.sav"), test_save(small_cart_ram_size));
    CliRun run = cli({"write-ram", "new.sav", "--yes"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.out, "new.sav: verify: BAD")) << run.out;
    EXPECT_TRUE(contains(run.out, "from offset " + bad_byte + ", 1 byte differs")) << run.out;
    const std::string backup = file_with_prefix(dir, "new.backup-");
    ASSERT_NE(backup, "");
    EXPECT_TRUE(contains(run.err, "the save as it was is in " + backup)) << run.err;
    EXPECT_TRUE(same_bytes(file_read(path(backup)), small_cart_ram()));
}

TEST_F(CliE2E, WriteRamNoBackupAndNoVerifyLeaveOutTheirDumps)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin_small({"--bad-write-byte", "5"}));
    file_write(path("new.sav"), test_save(small_cart_ram_size));
    CliRun no_backup = cli({"write-ram", "new.sav", "--yes", "--no-backup"});
    EXPECT_EQ(no_backup.status, 1);
    EXPECT_TRUE(contains(no_backup.err, "no backup was made")) << no_backup.err;
    EXPECT_EQ(file_with_prefix(dir, "new.backup-"), "");
    // The single READRAM is the read-back, which finds the wrong byte and gives exit 1. A backup
    // would have added another.
    EXPECT_EQ(commands("READRAM"), 1u);

    // Nothing read back: the wrong byte goes unseen.
    CliRun neither = cli({"write-ram", "new.sav", "--yes", "--no-backup", "--no-verify"});
    EXPECT_EQ(neither.status, 0) << neither.err;
    // The report says that nothing was read back, so the exit status 0 is not mistaken for a save
    // that was checked.
    EXPECT_EQ(neither.out, "new.sav: write: OK 32 blocks sent, not read back\n");
    EXPECT_EQ(commands("READRAM"), 1u);
    EXPECT_EQ(commands("WRITERAM"), 2u);
}

struct WriteAnswer {
    const char *name;
    // What the program gets on its standard input. "" means that the input ends at once, as it
    // does for a script with no terminal.
    const char *input;
    int status;
};

// The hook gtest looks for when it prints a parameter. It is found through the type's namespace,
// so it has to stay in the same one as the struct.
void PrintTo(const WriteAnswer &answer, std::ostream *out) { *out << answer.name; }

// Each answer on a simulator of its own, so that the runs go side by side.
class CliWriteAnswer : public CliSession, public testing::WithParamInterface<WriteAnswer> {};

TEST_P(CliWriteAnswer, AsksFirstUnlessYes)
{
    const WriteAnswer &answer = GetParam();
    ASSERT_NO_FATAL_FAILURE(sim_begin_small());
    file_write(path("new.sav"), test_save(small_cart_ram_size));
    CliRun run = cli({"write-ram", "new.sav", "--no-backup"}, answer.input);
    EXPECT_EQ(run.status, answer.status) << run.err;
    EXPECT_TRUE(contains(run.err, "Press y to continue or any other key to abort.\n>")) << run.err;
    // A refusal has to show at the reader as well as in the status: no WRITERAM for any answer but
    // the accepted one.
    EXPECT_EQ(commands("WRITERAM"), answer.status == 0 ? 1u : 0u);
}

// Only a line that starts with a lower-case y goes on, as in the console.
INSTANTIATE_TEST_SUITE_P(Answers, CliWriteAnswer,
                         testing::Values(WriteAnswer{"Nothing", "", 1}, WriteAnswer{"No", "n\n", 1},
                                         WriteAnswer{"UpperCaseY", "Y\n", 1},
                                         WriteAnswer{"EmptyLine", "\n", 1},
                                         WriteAnswer{"YesPlease", "yes please\n", 0}),
                         [](const testing::TestParamInfo<WriteAnswer> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(CliE2E, InterruptionAtTheQuestionReleasesThePortAndWritesNothing)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin_small());
    file_write(path("new.sav"), test_save(small_cart_ram_size));
    Child child = child_start(cli_settled({path_quorvantil_cli(), "--device", link, "write-ram",
                                           "new.sav"}),
                              dir);
    std::string asked;
    ASSERT_TRUE(fd_read_until(child.stderr_fd, &asked, "abort.\n>", 20s)) << asked;
    kill(child.pid, SIGINT);
    EXPECT_EQ(child_wait_exit(child, 10s), 130) << asked << child.err;
    EXPECT_EQ(commands("READRAM"), 0u);
    EXPECT_EQ(commands("WRITERAM"), 0u);
    EXPECT_EQ(file_with_prefix(dir, "new.backup-"), "");
    // The port given back as the question's release leaves it (by its own
    // path, which the user can reach, not the link in the scratch folder).
    EXPECT_TRUE(port_free_for_a_user(std::filesystem::canonical(link).string()));
}

TEST_F(CliE2E, WriteRamOfTheWrongSizeNeedsForce)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin_small());
    const std::string half = test_save(small_cart_ram_size / 2);
    file_write(path("half.sav"), half);
    CliRun refused = cli({"write-ram", "half.sav", "--yes"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(contains(refused.err, "half.sav holds 1024 bytes, the cartridge's save RAM 2048"))
        << refused.err;
    EXPECT_EQ(commands("WRITERAM"), 0u);
    // The size is checked before the backup too, so a file of the wrong length costs no dump of
    // the save RAM.
    EXPECT_EQ(commands("READRAM"), 0u);

    CliRun forced = cli({"write-ram", "half.sav", "--yes", "--force", "--no-backup"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    // The reader asked for all its blocks: the rest went out as filler.
    EXPECT_TRUE(same_bytes(file_read(path("received.sav")), half + std::string(1024, '\xFF')));
}

TEST_F(CliE2E, WriteRamRefusesWhatIsNoSaveBeforeTheReaderHearsOfIt)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin());
    file_write(path("empty.sav"), "");
    ASSERT_EQ(mkdir(path("folder.sav").c_str(), 0755), 0);
    for (const char *file : {"empty.sav", "missing.sav", "folder.sav"}) {
        SCOPED_TRACE(file);
        // --force lifts the size check and nothing more: an empty file, a missing one and a folder
        // are refused even with it.
        CliRun run = cli({"write-ram", file, "--yes", "--force"});
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(contains(run.err, std::string("can not use ") + file)) << run.err;
    }
    EXPECT_EQ(commands("WRITERAM"), 0u);
    EXPECT_EQ(commands("READRAM"), 0u);
}

TEST_F(CliE2E, ProgressLineOnlyWhenStderrIsATerminal)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin());
    const std::string cli_path = path_quorvantil_cli();
    CliRun terminal = cli_run_tty_stderr(cli_settled({cli_path, "--device", link, "dump-ram"}), dir);
    EXPECT_EQ(terminal.status, 0) << terminal.err;
    // The carriage return takes the cursor back to the start of the line so that the progress is
    // drawn over itself. A finished transfer must end on the full count.
    EXPECT_TRUE(contains(terminal.err, "\rRAM 8192 of 8192 bytes 100%")) << terminal.err;
    EXPECT_TRUE(contains(terminal.err, "KiB/s")) << terminal.err;

    CliRun piped = cli({"dump-ram"});
    EXPECT_EQ(piped.status, 0);
    // In a log file or a pipe such redraws would pile up as clutter, so not a single carriage
    // return may come through.
    EXPECT_FALSE(contains(piped.err, "\r")) << piped.err;
    EXPECT_FALSE(contains(piped.err, "KiB/s")) << piped.err;

    CliRun quiet =
        cli_run_tty_stderr(cli_settled({cli_path, "--device", link, "--quiet", "dump-ram"}), dir);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
}

TEST_F(CliE2E, ProgressOfAPacedDumpShowsTheTimeLeft)
{
    // At line speed the 8 KiB take 1.4 s: the line is redrawn on the way.
    ASSERT_NO_FATAL_FAILURE(sim_begin({}, false));
    CliRun run =
        cli_run_tty_stderr(cli_settled({path_quorvantil_cli(), "--device", link, "dump-ram"}), dir);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.err, " left")) << run.err;
    // More than three redraws show that the line moved while the data came in, and was not just
    // printed at the end.
    EXPECT_GT(std::count(run.err.begin(), run.err.end(), '\r'), 3) << run.err;
}

TEST_F(CliE2E, ListPortsFindsTheSimulatorsLinkUnderItsNumber)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin());
    CliRun run = cli_run({path_quorvantil_cli(), "list-ports"}, dir,
                         {"QUORVANTIL_COM5=" + link, "QUORVANTIL_COM7=" + path("absent")});
    EXPECT_EQ(run.status, 0) << run.err;
    // The columns are the path, the COM number, the number config.ini needs (one less, so COM5 is
    // 4) and the variable it came from. A path that does not exist is still listed, marked as
    // missing, so a wrong setting can be seen.
    EXPECT_TRUE(contains(run.out, link + "\tCOM5\tconfig.ini 4\tQUORVANTIL_COM5\n")) << run.out;
    EXPECT_TRUE(contains(run.out, path("absent") + "\tCOM7\tconfig.ini 6\tQUORVANTIL_COM7\tmissing\n"))
        << run.out;
    EXPECT_EQ(commands("HEADER"), 0u);
}

TEST_F(CliE2E, ResultsIntoAPipeNobodyReadsEndAsAnInterruption)
{
    // As `quorvantil-cli header | true`: no SIGPIPE death, no silent 0.
    ASSERT_NO_FATAL_FAILURE(sim_begin());
    Child child = child_start({path_quorvantil_cli(), "--device", link, "header"}, dir);
    child_close_stdin(child);
    // With the one reading end closed, the program's write to stdout fails. This happens while the
    // program still waits for the reader, well before it has anything to print.
    close(child.stdout_fd);
    // The system may hand the closed number out again, so it is wiped here to keep later code from
    // using a descriptor that belongs to something else.
    child.stdout_fd = -1;
    EXPECT_EQ(child_wait_exit(child, 20s), 130) << child.err;
    EXPECT_TRUE(contains(child.err, "quorvantil-cli: interrupted\n")) << child.err;
}

TEST_F(CliE2E, InterruptedDumpIsExitOneThirtyAndLeavesTheFileAsItWas)
{
    // At line speed the 64 KiB take 11 s: time to interrupt in the middle.
    ASSERT_NO_FATAL_FAILURE(sim_begin({}, false));
    file_write(path("kept.gb"), "earlier");
    Child child =
        child_start(cli_settled({path_quorvantil_cli(), "--device", link, "dump-rom", "kept.gb"}), dir);
    child_close_stdin(child);
    // Past the 2.45 s of quiet the start waits for, into the dump.
    std::this_thread::sleep_for(4s);
    kill(child.pid, SIGINT);
    EXPECT_EQ(child_wait_exit(child, 20s), 130) << child.err;
    // The old contents survive because a dump does not take the file's place until it is complete.
    // The READROM counted below shows that the dump had really begun.
    EXPECT_EQ(file_read(path("kept.gb")), "earlier");
    EXPECT_EQ(file_with_prefix(dir, "kept.gb."), "");
    EXPECT_EQ(commands("READROM"), 1u);
}

TEST_F(CliE2E, InterruptedWriteIsExitOneThirtyAndNamesTheBackup)
{
    // At line speed the upload's 128 blocks take seconds: time to interrupt.
    ASSERT_NO_FATAL_FAILURE(sim_begin({}, false));
    file_write(path("new.sav"), test_save(8192));
    Child child =
        child_start(cli_settled({path_quorvantil_cli(), "--device", link, "write-ram", "new.sav", "--yes"}),
                    dir);
    child_close_stdin(child);
    auto give_up = std::chrono::steady_clock::now() + 30s;
    // Waits for a certain block to be asked for rather than for a time. At block 10 of 128 the
    // cartridge is sure to be partly written and far from finished, however slow the machine is.
    while (sim_log_count(path("sim.log"), "request block=10") == 0 &&
           std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(20ms);
    kill(child.pid, SIGINT);
    EXPECT_EQ(child_wait_exit(child, 20s), 130) << child.err;
    const std::string backup = file_with_prefix(dir, "new.backup-");
    ASSERT_NE(backup, "");
    EXPECT_TRUE(contains(child.err, "only partly written; the save as it was is in " + backup))
        << child.err;
    EXPECT_TRUE(same_bytes(file_read(path(backup)), bytes_text(simcart_demo_ram())));
    // No read-back after the interruption.
    EXPECT_EQ(commands("READRAM"), 1u);
}

TEST_F(CliE2E, ConsoleIgnoresTheCommandLinesArgumentsByteForByte)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin());
    const std::vector<std::string> env = {"QUORVANTIL_COM1=" + link};
    // The same answers go to both runs, so any difference could come from the arguments alone. The
    // "n" turns down the write, which is why "Aborted" is expected and no WRITERAM is.
    const std::string answers = "0\n9\n3\nn\n4\n";
    CliRun plain = cli_run({path_quorvantil()}, dir, env, answers);
    // Arguments that would matter if they were read: a port and a device that lead nowhere,
    // options that print and leave, and a write that does not ask.
    CliRun with_arguments =
        cli_run({path_quorvantil(), "header", "--port", "3", "--device", path("absent"), "--help",
                 "--version", "write-ram", "--yes"},
                dir, env, answers);
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(with_arguments.status, 0);
    EXPECT_EQ(with_arguments.out, plain.out);
    EXPECT_EQ(with_arguments.err, plain.err);
    EXPECT_TRUE(contains(plain.out, "Game title... QUORVANTIL DEMO")) << plain.out;
    EXPECT_TRUE(contains(plain.out, "\nAborted\n")) << plain.out;
    // Two runs, each asking for the header twice and writing nothing.
    EXPECT_EQ(commands("HEADER"), 4u);
    EXPECT_EQ(commands("WRITERAM"), 0u);
}

// What only Windows has, so only under Wine: the DLLs the .exe imports, the
// COM port names a Windows user types, and the port list the system's
// registry gives (natively the list comes from the device files:
// ListPortsFindsTheSimulatorsLinkUnderItsNumber).
class CliWine : public CliSession {
protected:
    // The target is set in the constructor because gtest builds the fixture before it calls SetUp,
    // so it is in place for all that follows.
    CliWine() { target = E2eTarget::wine; }
    // The simulator, reached as COM1 and as COM23.
    void wine_sim_begin()
    {
        // A failure here returns from this method alone, so the tests that call it wrap the call
        // once more.
        ASSERT_NO_FATAL_FAILURE(sim_begin());
        port_map(23, link);
    }
};

// Statically linked: only what every Windows has.  The port list reads the
// registry (advapi32); the checker's libgcrypt brings user32 and ws2_32,
// the timer resolution winmm.
TEST_F(CliWine, ProgramNeedsOnlyDllsEveryWindowsHas)
{
    expect_exe_imports_only(program_exe, WindowsVersion::xp,
                            {"advapi32.dll", "kernel32.dll", "msvcrt.dll", "user32.dll",
                             "winmm.dll", "ws2_32.dll"});
}

TEST_F(CliWine, HeaderOnTheComPortsAWindowsUserNames)
{
    ASSERT_NO_FATAL_FAILURE(wine_sim_begin());
    const std::string header = text_lf_to_crlf("title: QUORVANTIL DEMO\n"
                                               "type: 0x03 MBC1+RAM+BATTERY\n"
                                               "rom-size: 0x01 64KByte (4 banks), 65536 bytes\n"
                                               "ram-size: 0x02 8 KBytes, 8192 bytes\n");
    // COM23 is past the driver's table: only --device reaches it.
    for (const std::vector<std::string> &port :
         {std::vector<std::string>{"--port", "1"}, {"--device", "COM23"},
          {"--device", "\\\\.\\COM23"}}) {
        SCOPED_TRACE(port[0] + " " + port[1]);
        std::vector<std::string> args = port;
        args.push_back("header");
        CliRun run = program_run(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, header);
    }
    EXPECT_EQ(commands("HEADER"), 3u);

    // A port that leads nowhere: the system's reason and the hint on
    // stderr, not stdout; the driver's own line is not shown.
    CliRun absent = program_run({"--device", "COM24", "header"});
    EXPECT_EQ(absent.status, 2);
    EXPECT_EQ(absent.out, "");
    EXPECT_TRUE(contains(absent.err, "quorvantil-cli: can not open COM24: ")) << absent.err;
    EXPECT_TRUE(contains(absent.err, "(error 2)\r\nquorvantil-cli: no such port; 'quorvantil-cli "
                                     "list-ports' shows the serial ports present\r\n"))
        << absent.err;
    EXPECT_FALSE(contains(absent.err, "unable to open comport")) << absent.err;
    // A file is no serial port.
    CliRun file = program_run({"--device", "C:\\windows\\win.ini", "header"});
    EXPECT_EQ(file.status, 2);
    EXPECT_TRUE(contains(file.err, "C:\\windows\\win.ini is not a serial port")) << file.err;
}

TEST_F(CliWine, ListPortsShowsTheComPortsTheSystemHas)
{
    ASSERT_NO_FATAL_FAILURE(wine_sim_begin());
    CliRun run = program_run({"list-ports"});
    EXPECT_EQ(run.status, 0) << run.err;
    // COM23 is past the table: no number of its own.
    EXPECT_TRUE(contains(run.out, "COM1\tCOM1\tconfig.ini 0\r\n")) << run.out;
    EXPECT_TRUE(contains(run.out, "COM23\t-\t-\r\n")) << run.out;
    EXPECT_EQ(commands("HEADER"), 0u);
}

TEST_F(CliE2E, TheBoxScriptBacksUpEachCartridge)
{
    // The script as it ships, run as a user would.
    ASSERT_NO_FATAL_FAILURE(sim_begin());
    const std::string cli_dir = path("bin");
    ASSERT_NO_FATAL_FAILURE(box_cli_make(cli_dir));
    // The same cartridge twice, as two copies of one game; stderr on a
    // terminal, as the user sees it.
    CliRun run = cli_run_tty_stderr({"/bin/sh", "-c", "printf '\\n\\nq\\n' | sh \"$0\" \"$1\"",
                                     path_box_script(), link},
                                    dir, {"PATH=" + cli_dir + ":/usr/bin:/bin"}, 120s);
    EXPECT_EQ(run.status, 0) << run.err;
    for (const char *number : {"001", "002"}) {
        SCOPED_TRACE(number);
        const std::string name = path("box/") + number + " QUORVANTIL DEMO";
        EXPECT_TRUE(same_bytes(file_read(name + ".gb"), bytes_text(simcart_demo_rom())));
        EXPECT_TRUE(same_bytes(file_read(name + ".sav"), bytes_text(simcart_demo_ram())));
        const std::string log = file_read(name + ".txt");
        EXPECT_EQ(log.rfind(demo_header_lines, 0), 0u) << log;
        EXPECT_TRUE(contains(log, "twice: OK")) << log;
        EXPECT_TRUE(contains(log, "size: OK exact 8192 bytes")) << log;
        EXPECT_TRUE(contains(run.err, std::string(number) + " QUORVANTIL DEMO: done")) << run.err;
    }
    // The transfers showed their progress.
    EXPECT_TRUE(contains(run.err, "\rROM 65536 of 65536 bytes 100%")) << run.err;
    EXPECT_TRUE(contains(run.err, "\rRAM 8192 of 8192 bytes 100%")) << run.err;
}

TEST_F(CliE2E, TheBoxScriptKeepsTheSaveOfACartridgeWhoseRomWillNotRead)
{
    // A contact on A14 that fails one read in twenty: every ROM read of the
    // upper banks differs, the save (A14 low throughout) reads clean.
    ASSERT_NO_FATAL_FAILURE(
        sim_begin({"--flaky-address", "14", "--flaky-rate", "0.05", "--seed", "7"}));
    const std::string cli_dir = path("bin");
    ASSERT_NO_FATAL_FAILURE(box_cli_make(cli_dir));
    CliRun run = cli_run({"/bin/sh", path_box_script(), link}, dir,
                         {"PATH=" + cli_dir + ":/usr/bin:/bin"}, "\nq\n", 170s);
    EXPECT_EQ(run.status, 1) << run.err;
    const std::string name = path("box/001 QUORVANTIL DEMO");
    EXPECT_TRUE(same_bytes(file_read(name + ".sav"), bytes_text(simcart_demo_ram())));
    EXPECT_FALSE(file_exists(name + ".read-2.sav"));
    const std::string log = file_read(name + ".txt");
    EXPECT_TRUE(contains(log, "save-twice: OK")) << log;
    // The save was read, twice, before the ROM was tried.
    EXPECT_EQ(commands("READRAM"), 2u);
    // The last try was --reads auto's: its vote is in the log, and, no two
    // reads the same, it was never taken for the ROM.
    EXPECT_TRUE(contains(log, "001 QUORVANTIL DEMO.gb: vote: BAD ")) << log;
    EXPECT_FALSE(contains(log, "001 QUORVANTIL DEMO.gb: result: OK")) << log;
    EXPECT_TRUE(contains(run.err, "001 QUORVANTIL DEMO: the ROM failed its checks; reading it "
                                  "again with --reads auto\n"))
        << run.err;
    EXPECT_TRUE(contains(run.err, "001 QUORVANTIL DEMO: FAILED: the ROM failed")) << run.err;
    EXPECT_TRUE(contains(run.err, "clean the cartridge's contacts")) << run.err;
}

TEST_F(CliE2E, TheBoxScriptTakesTheRomThatReadsAutoConfirms)
{
    // D3 flips in about two bytes of a read: each --twice pair differs
    // somewhere, and --reads auto reads on until two reads are the same.
    ASSERT_NO_FATAL_FAILURE(
        sim_begin({"--flaky-bit", "3", "--flaky-rate", "0.00003", "--seed", "5"}));
    const std::string cli_dir = path("bin");
    ASSERT_NO_FATAL_FAILURE(box_cli_make(cli_dir));
    CliRun run = cli_run({"/bin/sh", path_box_script(), link}, dir,
                         {"PATH=" + cli_dir + ":/usr/bin:/bin"}, "\nq\n", 170s);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string name = path("box/001 QUORVANTIL DEMO");
    const std::string log = file_read(name + ".txt");
    EXPECT_TRUE(contains(run.err, "001 QUORVANTIL DEMO: the ROM failed its checks; reading it "
                                  "again with --reads auto\n"))
        << run.err;
    EXPECT_TRUE(contains(log, "001 QUORVANTIL DEMO.gb: vote: OK ")) << log;
    EXPECT_TRUE(contains(run.err, "001 QUORVANTIL DEMO: done")) << run.err;
    // Done means the file is the cartridge's ROM, and the save beside it.
    EXPECT_TRUE(same_bytes(file_read(name + ".gb"), bytes_text(simcart_demo_rom())));
    EXPECT_TRUE(same_bytes(file_read(name + ".sav"), bytes_text(simcart_demo_ram())));
}

TEST(CliDemoScript, PrintsTheQuorvantilCliLineForItsSimulatorThatWorksAsItIs)
{
    std::string dir = sim_scratch();
    const std::string root = path_readme().substr(0, path_readme().rfind('/'));
    Child demo = child_start({"/bin/bash", root + "/demo.sh", "--fast"}, dir,
                             {"QUORVANTIL_DEMO_DIR=" + dir + "/demo",
                              "QUORVANTIL_DEMO_BUILD=" QUORVANTIL_TEST_BUILD_DIR});
    // Out of the console at once; the simulator stays for the command line.
    child_send(demo, "4\n");
    ASSERT_TRUE(child_wait_output(demo, "Press Enter here to stop the simulator.\n", 120s))
        << demo.out << demo.err;
    std::string line;
    std::stringstream lines(demo.out);
    for (std::string each; std::getline(lines, each);)
        if (each.find("quorvantil-cli") != std::string::npos && each.find(" header") != std::string::npos)
            line = each;
    ASSERT_NE(line, "") << demo.out;
    EXPECT_NE(line.find("--device /dev/pts/"), std::string::npos) << line;
    // Pasted as it is into a shell, from another folder.
    CliRun run = cli_run({"/bin/bash", "-c", line}, "/", {}, "", 30s);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, demo_header_lines);
    child_send(demo, "\n");
    EXPECT_EQ(child_wait_exit(demo, 20s), 0) << demo.err;
    scratch_remove(dir);
}

TEST(CliBoxScript, WithoutQuorvantilCliItStopsAtOnceSayingSo)
{
    std::string dir = sim_scratch();
    // PATH leaves out the folder with the program. The input holds answers in case the script
    // asks, so one that went on regardless would fail on the checks below and not sit waiting.
    CliRun run = cli_run({"/bin/sh", path_box_script(), "/dev/null"}, dir, {"PATH=/usr/bin:/bin"},
                         "\n\n\n", 10s);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "box-backup.sh: quorvantil-cli not found: install it, or add its folder "
                       "to PATH\n");
    // The script looks for the program before it makes its folder, so a failed start leaves
    // nothing behind.
    EXPECT_FALSE(file_exists(dir + "/box"));
    scratch_remove(dir);
}

// Lists the folder with ls and compares the start of each name. -A includes hidden files but not
// "." and "..". ls ends each name with a line end, so each pass cuts one name and steps over that
// character. Two matches give "" like none at all, so a test that expects one backup also fails
// when a second one turns up.
std::string file_with_prefix(const std::string &dir, const std::string &prefix)
{
    std::string found;
    int count = 0;
    std::string listing = cli_run({"/bin/ls", "-A", dir}, dir).out;
    std::size_t start = 0;
    while (start < listing.size()) {
        std::size_t end = listing.find('\n', start);
        std::string name = listing.substr(start, end - start);
        if (name.rfind(prefix, 0) == 0) {
            found = name;
            ++count;
        }
        start = end + 1;
    }
    return count == 1 ? found : "";
}

} // namespace
