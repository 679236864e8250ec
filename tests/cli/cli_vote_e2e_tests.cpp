// dump-rom --reads against the simulator's tired contacts: the voted image,
// the exit status, the line the report names, the reads kept, the progress;
// each test with its own simulator, seeded so that it repeats.
#include "check_images.h"
#include "cli_support.h"
#include "e2e_support.h"
#include "sim_cart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace std::chrono_literals;

namespace {

const std::string demo_rom_name = "QUORVANTIL DEMO.gb";

class CliVoteE2E : public CliSession {};

TEST_F(CliVoteE2E, CleanCartridgeHasNoUnstableByte)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin());
    CliRun run = cli({"dump-rom", "--reads", "3"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, demo_rom_name + ": result: OK every check passed\n")) << run.out;
    EXPECT_TRUE(contains(run.out, demo_rom_name + ": vote: OK 3 reads, 3 whole, 0 unstable bytes; 3 "
                                              "whole reads are the image byte for byte\n"))
        << run.out;
    EXPECT_FALSE(contains(run.out, "diagnosis:")) << run.out;
    // The demo is a genuine image: no sign of a stuck line.
    EXPECT_FALSE(contains(run.out, "lines:")) << run.out;
    EXPECT_TRUE(same_bytes(file_read(path(demo_rom_name)), bytes_text(simcart_demo_rom())));
    EXPECT_EQ(commands("READROM"), 3u);
}

INSTANTIATE_TEST_SUITE_P(BothPlatforms, CliBoth,
                         testing::Values(E2eTarget::native, E2eTarget::wine), e2e_target_name);

TEST_P(CliBoth, FlakyDataLineIsNamedAndTheReadsAreKept)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin({"--flaky-bit", "3", "--flaky-rate", "0.002", "--seed", "5"}));
    const std::vector<std::string> args = {"dump-rom", "rom.gb", "--reads", "3", "--keep-reads"};
    // The progress line wants standard error on a terminal: natively it
    // gets one; the .exe under Wine runs on the session's pipes.
    CliRun run;
    if (target == E2eTarget::native) {
        std::vector<std::string> argv = {path_quorvantil_cli(), "--device", link};
        argv.insert(argv.end(), args.begin(), args.end());
        run = cli_run_tty_stderr(argv, dir);
    } else {
        run = cli(args);
    }
    // No two of the three reads are the same: the vote is right, but
    // nothing confirms it.
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(contains(run.out, console("every flip is on data line D3: clean the cartridge's "
                                          "contacts (D3, pin 25)\n")))
        << run.out;
    EXPECT_TRUE(contains(run.out, "D2 0, D3 ")) << run.out;
    EXPECT_TRUE(same_bytes(file_read(path("rom.gb")), bytes_text(simcart_demo_rom())));
    EXPECT_EQ(commands("READROM"), 3u);
    // Each read as it came, spoilt where the contact failed.
    for (const char *read : {"rom.read-1.gb", "rom.read-2.gb", "rom.read-3.gb"}) {
        SCOPED_TRACE(read);
        const std::string bytes = file_read(path(read));
        EXPECT_EQ(bytes.size(), 65536u);
        EXPECT_NE(bytes, bytes_text(simcart_demo_rom()));
    }
    // The progress line tells the reads apart.
    if (target == E2eTarget::native) {
        EXPECT_TRUE(contains(run.err, "ROM read 3 of 3 ")) << run.err;
    }
}

TEST_F(CliVoteE2E, FlakyAddressLineIsNamed)
{
    ASSERT_NO_FATAL_FAILURE(
        sim_begin({"--flaky-address", "14", "--flaky-rate", "0.002", "--seed", "9"}));
    CliRun run = cli({"dump-rom", "--reads", "3"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(contains(run.out, "every unstable byte has address line A14 set, against 75% of "
                                  "the ROM's bytes: clean the cartridge's contacts (A14, pin 20)\n"))
        << run.out;
    EXPECT_TRUE(same_bytes(file_read(path(demo_rom_name)), bytes_text(simcart_demo_rom())));
}

TEST_F(CliVoteE2E, ByteWithoutAMajorityIsExitOneAndTheImageUnverified)
{
    // Two lines at a high rate: some bytes read three ways in three reads.
    ASSERT_NO_FATAL_FAILURE(sim_begin(
        {"--flaky-bit", "0", "--flaky-bit", "6", "--flaky-rate", "0.3", "--seed", "2"}));
    CliRun run = cli({"dump-rom", "rom.gb", "--reads", "3"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(contains(run.out, "; no two whole reads are the same, the closest two ")) << run.out;
    EXPECT_TRUE(contains(run.out, ": the image is unverified; ")) << run.out;
    EXPECT_TRUE(contains(run.err, "rom.gb holds an unverified image")) << run.err;
    EXPECT_EQ(file_read(path("rom.gb")).size(), 65536u);
}

TEST_F(CliVoteE2E, ByteReadThreeWaysIsExitOneEvenWhenTheImagePassesItsChecks)
{
    // A reader the test plays: one byte of the ROM comes three ways, the
    // lowest of them the right one, so the voted image is the ROM itself and
    // only the missing majority can fail the run.
    Bytes rom = simcart_build_rom("VOTE", 0, 0, 0, 0x8000, 0x10);
    std::copy(rom_boot_logo, rom_boot_logo + rom_logo_bytes, rom.begin() + rom_logo_offset);
    simcart_fix_checksums(&rom);
    reader = device_attach(1);
    program_args = {"--port", "1", "dump-rom", "rom.gb", "--reads", "3"};
    ASSERT_NO_FATAL_FAILURE(program_start());
    child_close_stdin(client);
    ASSERT_NO_FATAL_FAILURE(device_expect(reader, "HEADER\n"));
    fd_write_all(reader, header_reply("VOTE", 0, 0, 0));
    for (unsigned char byte : {0x10, 0x30, 0x50}) {
        // Each read ends with the reader's silence: allow a loaded machine.
        ASSERT_NO_FATAL_FAILURE(device_expect(reader, "READROM\n", 30s));
        Bytes read = rom;
        read[0x5000] = byte;
        fd_write_all(reader, bytes_text(read));
    }
    EXPECT_EQ(child_wait_exit(client, 60s), 1) << client.err;
    // The vote fails the file's result, and the result stays the last line.
    const std::string result = "rom.gb: result: BAD 1 check failed\n";
    EXPECT_TRUE(client.out.size() >= result.size() &&
                client.out.compare(client.out.size() - result.size(), result.size(), result) == 0)
        << client.out;
    EXPECT_TRUE(contains(client.out, "rom.gb: vote: BAD 3 reads, 3 whole, 1 unstable byte; no "
                                     "two whole reads are the same, the closest two 1 byte "
                                     "apart: the image is unverified; "))
        << client.out;
    EXPECT_TRUE(same_bytes(file_read(path("rom.gb")), bytes_text(rom)));
}

// Reads that flip the same byte the same way outvote the one that got it
// right: whenever such a vote says OK, the image must be the ROM.  At 5% a
// few hundred bytes of 64 KiB are flipped alike in two of three reads.
class CliVoteSeeds : public CliSession,
                     public testing::WithParamInterface<std::pair<const char *, int>> {};

TEST_P(CliVoteSeeds, AnOkIsNeverAWrongImage)
{
    const std::string seed = std::to_string(GetParam().second);
    ASSERT_NO_FATAL_FAILURE(
        sim_begin({"--flaky-bit", "3", "--flaky-rate", GetParam().first, "--seed", seed}));
    CliRun run = cli({"dump-rom", "rom.gb", "--reads", "3"});
    const bool right = file_read(path("rom.gb")) == bytes_text(simcart_demo_rom());
    if (run.status == 0)
        EXPECT_TRUE(right) << run.out;
    else
        EXPECT_EQ(run.status, 1) << run.err;
    // No two of three reads 650 (or 3,300) flipped bytes apiece are the same.
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(contains(run.out, "no two whole reads are the same")) << run.out;
    EXPECT_TRUE(contains(run.err, "clean data line D3 (pin 25) and read again with --reads 9"))
        << run.err;
}

INSTANTIATE_TEST_SUITE_P(Rates, CliVoteSeeds,
                         testing::Values(std::make_pair("0.01", 1), std::make_pair("0.05", 1),
                                         std::make_pair("0.05", 2), std::make_pair("0.05", 3),
                                         std::make_pair("0.05", 4)),
                         [](const testing::TestParamInfo<std::pair<const char *, int>> &info) {
                             return std::string(info.param.first[3] == '1' ? "OnePercent"
                                                                           : "FivePercent") +
                                    "Seed" + std::to_string(info.param.second);
                         });

// The claim itself, on every way of reading a cartridge: whenever dump-rom
// exits 0, the file holds the cartridge's ROM, byte for byte.  At 0.002 % a
// 64 KiB read has about one flipped byte, so over the seeds some reads are
// clean and agree and some agree on nothing: both verdicts are reached.
struct OkCase {
    const char *name;
    std::vector<std::string> mode;
    int seed;
};

void PrintTo(const OkCase &c, std::ostream *out)
{
    *out << c.name;
}

class CliOkIsTheCartridge : public CliSession, public testing::WithParamInterface<OkCase> {};

TEST_P(CliOkIsTheCartridge, WheneverItExitsZero)
{
    const OkCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(sim_begin(
        {"--flaky-bit", "3", "--flaky-rate", "0.00002", "--seed", std::to_string(c.seed)}));
    std::vector<std::string> args = {"dump-rom", "rom.gb"};
    args.insert(args.end(), c.mode.begin(), c.mode.end());
    CliRun run = cli(args);
    ASSERT_TRUE(run.status == 0 || run.status == 1) << run.err;
    if (run.status == 0) {
        EXPECT_EQ(file_read(path("rom.gb")), bytes_text(simcart_demo_rom())) << run.out;
        EXPECT_TRUE(contains(run.out, "rom.gb: result: OK")) << run.out;
    } else {
        EXPECT_FALSE(contains(run.out, "result: OK")) << run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, CliOkIsTheCartridge,
    testing::Values(OkCase{"ReadsAutoSeed1", {"--reads", "auto"}, 1},
                    OkCase{"ReadsAutoSeed2", {"--reads", "auto"}, 2},
                    OkCase{"ReadsAutoSeed3", {"--reads", "auto"}, 3},
                    OkCase{"ReadsAutoSeed4", {"--reads", "auto"}, 4},
                    OkCase{"TwiceRetriesSeed1", {"--twice", "--retries", "2"}, 1},
                    OkCase{"TwiceRetriesSeed2", {"--twice", "--retries", "2"}, 2},
                    OkCase{"TwiceRetriesSeed3", {"--twice", "--retries", "2"}, 3},
                    OkCase{"TwiceRetriesSeed4", {"--twice", "--retries", "2"}, 4},
                    OkCase{"RetriesSeed1", {"--retries", "2"}, 1},
                    OkCase{"RetriesSeed2", {"--retries", "2"}, 2}),
    [](const testing::TestParamInfo<OkCase> &info) { return std::string(info.param.name); });

// A line that never changes reads the same wrong image every time: agreeing
// reads, however many, cannot make it right, and the checker says so too.
struct StuckCase {
    const char *name;
    std::vector<std::string> fault;
    std::vector<std::string> mode;
    const char *sign;
};

void PrintTo(const StuckCase &c, std::ostream *out)
{
    *out << c.name;
}

class CliStuckLine : public CliSession, public testing::WithParamInterface<StuckCase> {};

TEST_P(CliStuckLine, IsBadWhateverTheReadsSay)
{
    const StuckCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(sim_begin(c.fault));
    std::vector<std::string> args = {"dump-rom", "stuck.gb"};
    args.insert(args.end(), c.mode.begin(), c.mode.end());
    CliRun run = cli(args);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(contains(run.out, std::string("stuck.gb: lines: BAD ") + c.sign)) << run.out;
    EXPECT_FALSE(contains(run.out, "global: WARN")) << run.out;
    EXPECT_FALSE(contains(run.out, "result: OK")) << run.out;
    // The file holds the reads' image (nothing stood there before): the
    // checker finds the same sign in it.
    const std::string image = file_read(path("stuck.gb"));
    ASSERT_EQ(image.size(), 65536u);
    EXPECT_NE(image, bytes_text(simcart_demo_rom()));
    CliRun check = cli_run({path_quorvantil_check(), "stuck.gb"}, dir);
    EXPECT_EQ(check.status, 1) << check.out;
    EXPECT_TRUE(contains(check.out, std::string("stuck.gb: lines: BAD ") + c.sign)) << check.out;
}

const char a14_sign[] = "every byte equals its twin with A14 flipped: A14 is stuck "
                        "(edge-connector pin 20), or the chip is smaller than the size code says";
const char d3_sign[] = "bit 3 is 0 in every byte: data line D3 is stuck (edge-connector pin 25)";

INSTANTIATE_TEST_SUITE_P(
    Modes, CliStuckLine,
    testing::Values(
        StuckCase{"AddressTwice", {"--flaky-address", "14", "--flaky-rate", "1.0"}, {"--twice"}, a14_sign},
        StuckCase{"AddressRetries", {"--flaky-address", "14", "--flaky-rate", "1.0"}, {"--retries", "2"}, a14_sign},
        StuckCase{"AddressReads", {"--flaky-address", "14", "--flaky-rate", "1.0"}, {"--reads", "3"}, a14_sign},
        StuckCase{"DataTwice", {"--stuck-bit", "3"}, {"--twice"}, d3_sign},
        StuckCase{"DataRetries", {"--stuck-bit", "3"}, {"--retries", "2"}, d3_sign},
        StuckCase{"DataReads", {"--stuck-bit", "3"}, {"--reads", "3"}, d3_sign}),
    [](const testing::TestParamInfo<StuckCase> &info) { return std::string(info.param.name); });

// A DAT entry matching every digest it lists confirms the voted image when
// no two reads are the same.
TEST_F(CliVoteE2E, ADatConfirmsAVoteNoTwoReadsAgreeOn)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin({"--flaky-bit", "3", "--flaky-rate", "0.002", "--seed", "5"}));
    file_write(path("demo.dat"), test_dat_text("Demo", {{"Quorvantil Demo (World)",
                                                          bytes_text(simcart_demo_rom())}}));
    CliRun run = cli({"dump-rom", "rom.gb", "--reads", "3", "--dat", "demo.dat"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(contains(run.out, "; no two whole reads are the same, the closest two ")) << run.out;
    EXPECT_TRUE(contains(run.out, ", but the DAT confirms the image\n")) << run.out;
    EXPECT_TRUE(contains(run.out, "rom.gb: dat: OK \"Quorvantil Demo (World)\" (Demo)\n"))
        << run.out;
    EXPECT_TRUE(same_bytes(file_read(path("rom.gb")), bytes_text(simcart_demo_rom())));
}

TEST_F(CliVoteE2E, ReadsAutoStopsAtTwoWholeReadsTheSame)
{
    // The first read differs from every later one: the second and third agree.
    ASSERT_NO_FATAL_FAILURE(sim_begin({"--first-dump-differs", "5000"}));
    CliRun run = cli({"dump-rom", "rom.gb", "--reads", "auto"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(contains(run.out, "rom.gb: vote: OK 3 reads, 3 whole, 1 unstable byte; 2 whole "
                                  "reads are the image byte for byte\n"))
        << run.out;
    EXPECT_EQ(commands("READROM"), 3u);
    EXPECT_TRUE(same_bytes(file_read(path("rom.gb")), bytes_text(simcart_demo_rom())));
}

TEST_F(CliVoteE2E, ReadsAutoStopsAtItsCap)
{
    ASSERT_NO_FATAL_FAILURE(
        sim_begin({"--flaky-bit", "3", "--flaky-rate", "0.01", "--seed", "3"}));
    CliRun run = cli({"dump-rom", "rom.gb", "--reads", "auto:4"});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(contains(run.out, "rom.gb: vote: BAD 4 reads, 4 whole, ")) << run.out;
    EXPECT_EQ(commands("READROM"), 4u);
}

// What a clean cartridge costs with --reads auto, and what an unverified
// image does to an earlier file, natively and under Wine.
TEST_P(CliBoth, ReadsAutoTakesTwoReadsOfACleanCartridge)
{
    ASSERT_NO_FATAL_FAILURE(sim_begin());
    CliRun run = cli({"dump-rom", "rom.gb", "--reads", "auto"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out, console("rom.gb: vote: OK 2 reads, 2 whole, 0 unstable bytes; "
                                          "2 whole reads are the image byte for byte\n")))
        << run.out;
    EXPECT_EQ(commands("READROM"), 2u);
    EXPECT_TRUE(same_bytes(file_read(path("rom.gb")), bytes_text(simcart_demo_rom())));
}

TEST_P(CliBoth, AnUnverifiedImageIsKeptBesideAnEarlierFile)
{
    ASSERT_NO_FATAL_FAILURE(
        sim_begin({"--flaky-bit", "3", "--flaky-rate", "0.01", "--seed", "1"}));
    file_write(path("rom.gb"), "the earlier dump");
    for (const char *kept : {"rom.unverified.gb", "rom.unverified-2.gb"}) {
        SCOPED_TRACE(kept);
        CliRun run = cli({"dump-rom", "rom.gb", "--reads", "3"});
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_EQ(file_read(path("rom.gb")), "the earlier dump");
        EXPECT_EQ(file_read(path(kept)).size(), 65536u);
        EXPECT_TRUE(contains(run.err, console(std::string("rom.gb left as it was; the unverified "
                                                          "image is in ") + kept)))
            << run.err;
    }
}

// The made ROM the played readers below send: 32 KiB, logo and checksums right.
Bytes played_rom()
{
    Bytes rom = simcart_build_rom("VOTE", 0, 0, 0, 0x8000, 0x10);
    std::copy(rom_boot_logo, rom_boot_logo + rom_logo_bytes, rom.begin() + rom_logo_offset);
    simcart_fix_checksums(&rom);
    return rom;
}

TEST_F(CliVoteE2E, ReadsThatAreNotWholeAreNamedDrainedAndLeftOut)
{
    const std::string rom = bytes_text(played_rom());
    reader = device_attach(1);
    program_args = {"--port", "1", "dump-rom", "rom.gb", "--reads", "5"};
    ASSERT_NO_FATAL_FAILURE(program_start());
    child_close_stdin(client);
    ASSERT_NO_FATAL_FAILURE(device_expect(reader, "HEADER\n"));
    fd_write_all(reader, header_reply("VOTE", 0, 0, 0));
    // Whole; cut short; empty; split by a stall longer than the closing
    // silence, its rest coming while the next read would be; whole.
    const std::vector<std::string> sends = {rom, rom.substr(0, 20000), "", rom.substr(0, 10000),
                                            rom};
    for (std::size_t read = 0; read < sends.size(); ++read) {
        SCOPED_TRACE(read + 1);
        // Each read ends with the reader's silence: allow a loaded machine.
        ASSERT_NO_FATAL_FAILURE(device_expect(reader, "READROM\n", 30s));
        fd_write_all(reader, sends[read]);
        if (read == 3) {
            std::this_thread::sleep_for(3500ms);
            fd_write_all(reader, rom.substr(10000));
        }
    }
    EXPECT_EQ(child_wait_exit(client, 60s), 0) << client.err;
    EXPECT_TRUE(contains(client.err, "read 2: 20000 of 32768 bytes, left out of the vote\n"))
        << client.err;
    EXPECT_TRUE(contains(client.err, "read 3: 0 of 32768 bytes, left out of the vote\n"))
        << client.err;
    EXPECT_TRUE(contains(client.err, "read 4: 10000 of 32768 bytes, left out of the vote\n"))
        << client.err;
    EXPECT_TRUE(contains(client.err, "read 4: 22768 more bytes came after the silence and were "
                                     "dropped\n"))
        << client.err;
    EXPECT_TRUE(contains(client.out, "rom.gb: vote: OK 5 reads, 2 whole, 0 unstable bytes; 2 "
                                     "whole reads are the image byte for byte\n"))
        << client.out;
    EXPECT_TRUE(same_bytes(file_read(path("rom.gb")), rom));
}

// --retries as --reads: the rest of a dump a stall split is drained, never
// the start of the next attempt's image.
class RetriesDrain : public CliVoteE2E,
                     public testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(RetriesDrain, TheRestOfASplitDump)
{
    const std::string rom = bytes_text(played_rom());
    reader = device_attach(1);
    program_args = {"--port", "1", "dump-rom", "rom.gb", "--retries", "1"};
    program_args.insert(program_args.end(), GetParam().begin(), GetParam().end());
    const bool twice = !GetParam().empty();
    ASSERT_NO_FATAL_FAILURE(program_start());
    child_close_stdin(client);
    ASSERT_NO_FATAL_FAILURE(device_expect(reader, "HEADER\n"));
    fd_write_all(reader, header_reply("VOTE", 0, 0, 0));
    if (twice) {
        ASSERT_NO_FATAL_FAILURE(device_expect(reader, "READROM\n", 30s));
        fd_write_all(reader, rom);
    }
    // The split dump (the second of --twice), then whole ones.
    ASSERT_NO_FATAL_FAILURE(device_expect(reader, "READROM\n", 30s));
    fd_write_all(reader, rom.substr(0, 10000));
    std::this_thread::sleep_for(3500ms);
    fd_write_all(reader, rom.substr(10000));
    for (int dump = 0; dump < (twice ? 2 : 1); ++dump) {
        ASSERT_NO_FATAL_FAILURE(device_expect(reader, "READROM\n", 30s));
        fd_write_all(reader, rom);
    }
    EXPECT_EQ(child_wait_exit(client, 60s), 0) << client.err;
    EXPECT_TRUE(contains(client.err, "22768 more bytes came after the silence and were dropped\n"))
        << client.err;
    EXPECT_TRUE(same_bytes(file_read(path("rom.gb")), rom));
}

INSTANTIATE_TEST_SUITE_P(Ways, RetriesDrain,
                         testing::Values(std::vector<std::string>{},
                                         std::vector<std::string>{"--twice"}),
                         [](const testing::TestParamInfo<std::vector<std::string>> &info) {
                             return info.param.empty() ? std::string("ShortDump")
                                                       : std::string("ShortSecondOfTwice");
                         });

TEST_F(CliVoteE2E, NoTwoWholeReadsIsNoVoteAndTheEarlierFileStays)
{
    const std::string rom = bytes_text(played_rom());
    file_write(path("rom.gb"), "the earlier dump");
    reader = device_attach(1);
    program_args = {"--port", "1", "dump-rom", "rom.gb", "--reads", "3"};
    ASSERT_NO_FATAL_FAILURE(program_start());
    child_close_stdin(client);
    ASSERT_NO_FATAL_FAILURE(device_expect(reader, "HEADER\n"));
    fd_write_all(reader, header_reply("VOTE", 0, 0, 0));
    for (const std::string &send : {rom.substr(0, 20000), rom.substr(0, 30000), std::string()}) {
        ASSERT_NO_FATAL_FAILURE(device_expect(reader, "READROM\n", 30s));
        fd_write_all(reader, send);
    }
    EXPECT_EQ(child_wait_exit(client, 60s), 1) << client.err;
    EXPECT_TRUE(contains(client.err, "0 of 3 reads were whole (32768 bytes): no vote"))
        << client.err;
    EXPECT_EQ(file_read(path("rom.gb")), "the earlier dump");
    // The longest read is kept beside it, as a short dump is.
    EXPECT_TRUE(same_bytes(file_read(path("rom.short.gb")), rom.substr(0, 30000)));
    EXPECT_TRUE(contains(client.err, "rom.gb left as it was, the short dump is in rom.short.gb"))
        << client.err;
}

TEST(CliVoteE2EUsage, ReadsOutOfRangeOrWithTwiceIsExitTwo)
{
    std::string dir = sim_scratch();
    const std::vector<std::vector<std::string>> cases = {
        {"dump-rom", "--reads", "2"},
        {"dump-rom", "--reads", "10"},
        {"dump-rom", "--reads", "auto:1"},
        {"dump-rom", "--reads", "auto:10"},
        {"dump-rom", "--reads", "auto9"},
        {"dump-rom", "--reads", "automatic"},
        {"dump-rom", "--reads", "3", "--twice"},
        {"dump-rom", "--reads", "3", "--retries", "1"},
        {"dump-rom", "--keep-reads"},
    };
    for (const std::vector<std::string> &args : cases) {
        std::vector<std::string> argv{path_quorvantil_cli()};
        argv.insert(argv.end(), args.begin(), args.end());
        SCOPED_TRACE(args.back());
        CliRun run = cli_run(argv, dir, {}, "", 10s);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err, "");
    }
    scratch_remove(dir);
}

} // namespace
