// The backup jobs on the fake port and clock: the decisions of a dump (its
// attempts, --twice, the global checksum's settle, the vote, the drain), the
// refusals before anything is read, and the caller's stop, judged by the
// events a job reports and by the files it leaves.
#include "backup_dump.h"
#include "backup_header.h"
#include "backup_job.h"
#include "backup_port.h"
#include "check_images.h"
#include "fake_interrupt.h"
#include "fake_port.h"
#include "job_events.h"
#include "reader_protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

// The fake clock for the jobs' timed waits: the fake port's, which moves
// only when a job pauses.
long long platform_clock_now_ns()
{
    return fake_now_ms() * 1000000LL;
}
void platform_clock_doze_ns(long long) {}
void platform_clock_begin() {}
void platform_clock_idle() {}
void platform_clock_end() {}

namespace {

namespace fs = std::filesystem;

// Every event a job reported, in order, and each kind on its own.
// A reader on the fake port: each command it hears is answered with the
// next reply its script holds for it, in chunks a poll each.
struct FakeReader {
    std::string header;
    std::vector<std::string> roms; // one reply per READROM, the last repeated
    std::string ram;
    int rom_reads = 0;
    int ram_reads = 0;
    std::size_t heard = 0; // bytes of the sent stream already taken apart
    // Where a ROM reply pauses, as long as `pause_ms`, and goes on (0: none),
    // in the read `cut_read` (1 ...) alone.
    std::size_t rom_cut = 0;
    long long pause_ms = 0;
    int cut_read = 1;
};

FakeReader *reader_now = nullptr;

void reader_reply(const std::string &bytes, std::size_t cut, long long pause_ms)
{
    constexpr std::size_t chunk = 2048;
    long long at = fake_now_ms() + 1;
    for (std::size_t from = 0; from < bytes.size();) {
        std::size_t end = std::min(bytes.size(), from + chunk);
        if (cut > from && cut < end)
            end = cut;
        if (cut > 0 && from == cut)
            at += pause_ms;
        fake_arrive_at(at, bytes.substr(from, end - from));
        from = end;
    }
}

void reader_hears(const std::string &sent)
{
    FakeReader &reader = *reader_now;
    if (sent.empty() || sent.back() != '\n')
        return;
    const std::string line = sent.substr(reader.heard);
    reader.heard = sent.size();
    if (line == reader_cmd_header) {
        reader_reply(reader.header, 0, 0);
    } else if (line == reader_cmd_read_rom) {
        const std::size_t at = std::min<std::size_t>(reader.rom_reads++, reader.roms.size() - 1);
        reader_reply(reader.roms[at], reader.rom_reads == reader.cut_read ? reader.rom_cut : 0,
                     reader.pause_ms);
    } else if (line == reader_cmd_read_ram) {
        ++reader.ram_reads;
        reader_reply(reader.ram, 0, 0);
    }
}

std::string bytes_text(const ImageBytes &bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

std::string file_text(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void file_put(const fs::path &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A 32 KiB ROM-only cartridge, its checksums right.
constexpr std::size_t rom_size = 0x8000;
ImageBytes rom_clean()
{
    return test_rom_build("BACKUPJOB", 0x00, 0x00, 0x00, rom_size);
}

// The same with one byte of its body changed: the global checksum no
// longer matches, as after a bad read.
ImageBytes rom_flipped(std::size_t offset)
{
    ImageBytes rom = rom_clean();
    rom[offset] ^= 0x10;
    return rom;
}

class BackupJobTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_reset();
        fake_interrupt_reset();
        char pattern[] = "/tmp/quorvantil-backup-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        reader_now = &reader;
        fake_on_send(reader_hears);
        job = job_events_job(&heard);
        job.stop = &stop;
        header.title = "BACKUPJOB";
        header.lines = 4;
    }
    void TearDown() override
    {
        reader_now = nullptr;
        std::error_code error;
        fs::remove_all(dir, error);
    }

    BackupExit dump_rom(BackupDumpRomOptions options)
    {
        options.file = (dir / "rom.gb").string();
        DatIndex dats;
        return backup_dump_rom(job, header, options, &dats);
    }

    // The line of `check` for the file, "" when there is none.
    std::string line_of(const std::string &check) const
    {
        std::string found;
        for (const CheckLine &line : heard.lines)
            if (line.check == check)
                found = std::string(report_status_name(line.status)) + " " + line.detail;
        return found;
    }
    bool said(const std::string &part) const
    {
        for (const BackupMessage &message : heard.messages)
            if (message.text.find(part) != std::string::npos)
                return true;
        return false;
    }
    std::vector<std::string> files_of(BackupFileRole role) const
    {
        return job_files(heard, role);
    }
    int begins(BackupPhase phase) const
    {
        int count = 0;
        for (const BackupProgress &progress : heard.progress)
            count += progress.phase == phase && progress.state == BackupProgress::begin;
        return count;
    }
    // The names in the scratch folder.
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const fs::directory_entry &entry : fs::directory_iterator(dir))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

    fs::path dir;
    FakeReader reader;
    std::atomic<bool> stop{false};
    JobEvents heard;
    BackupJob job;
    ReaderHeader header;
};

TEST_F(BackupJobTest, CleanDumpReportsItsProgressLinesAndFileAndHoldsTheRom)
{
    reader.roms = {bytes_text(rom_clean())};
    EXPECT_EQ(dump_rom({}), BackupExit::done);
    EXPECT_EQ(file_text(dir / "rom.gb"), bytes_text(rom_clean()));
    ASSERT_FALSE(heard.progress.empty());
    const BackupProgress &first = heard.progress.front();
    const BackupProgress &last = heard.progress.back();
    EXPECT_EQ(first.state, BackupProgress::begin);
    EXPECT_EQ(first.phase, BackupPhase::rom);
    EXPECT_EQ(first.expected, static_cast<long long>(rom_size));
    EXPECT_EQ(last.state, BackupProgress::end);
    EXPECT_EQ(last.done, static_cast<long long>(rom_size));
    // A step per poll that brought bytes, counting up to the whole.
    long long done = 0;
    for (std::size_t i = 1; i + 1 < heard.progress.size(); ++i) {
        EXPECT_EQ(heard.progress[i].state, BackupProgress::step);
        EXPECT_GT(heard.progress[i].done, done);
        done = heard.progress[i].done;
    }
    EXPECT_EQ(done, static_cast<long long>(rom_size));
    EXPECT_EQ(line_of("global-checksum").substr(0, 2), "OK");
    EXPECT_EQ(line_of("result"), "OK every check passed");
    EXPECT_EQ(files_of(BackupFileRole::image), std::vector<std::string>{(dir / "rom.gb").string()});
    // The check lines come before the file is placed, the result line last
    // of them; a job leaves its end to the front end.
    EXPECT_EQ(heard.order.back(), "file");
    EXPECT_TRUE(heard.ends.empty());
    EXPECT_EQ(names(), std::vector<std::string>{"rom.gb"});
}

TEST_F(BackupJobTest, RetriesReadAgainUntilADumpPassesAndKeepThatOne)
{
    reader.roms = {bytes_text(rom_flipped(0x4000)), bytes_text(rom_clean())};
    BackupDumpRomOptions options;
    options.retries = 2;
    EXPECT_EQ(dump_rom(options), BackupExit::done);
    EXPECT_EQ(reader.rom_reads, 2);
    EXPECT_EQ(begins(BackupPhase::rom), 2);
    EXPECT_TRUE(said("Dump 1 of at most 3"));
    EXPECT_TRUE(said("Dump 2 of at most 3"));
    EXPECT_FALSE(said("Dump 3 of at most 3"));
    EXPECT_EQ(file_text(dir / "rom.gb"), bytes_text(rom_clean()));
    EXPECT_EQ(files_of(BackupFileRole::image).size(), 1u);
}

TEST_F(BackupJobTest, NoPassingAttemptKeepsAnEarlierFileAndIsExitOne)
{
    file_put(dir / "rom.gb", "the earlier dump");
    reader.roms = {bytes_text(rom_flipped(0x4000)), bytes_text(rom_flipped(0x5000))};
    BackupDumpRomOptions options;
    options.retries = 1;
    EXPECT_EQ(dump_rom(options), BackupExit::failed);
    EXPECT_EQ(reader.rom_reads, 2);
    EXPECT_EQ(file_text(dir / "rom.gb"), "the earlier dump");
    // The last attempt's image beside it, named as unverified.
    const std::vector<std::string> kept = files_of(BackupFileRole::unverified);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(file_text(kept[0]), bytes_text(rom_flipped(0x5000)));
    EXPECT_TRUE(files_of(BackupFileRole::image).empty());
    EXPECT_TRUE(said("no dump of 2 passed its checks"));
}

TEST_F(BackupJobTest, TwicePassesOnlyWhenBothReadsAreTheSame)
{
    struct Case {
        const char *name;
        std::vector<ImageBytes> reads;
        BackupExit exit;
        const char *twice;
    };
    const Case cases[] = {
        {"same", {rom_clean(), rom_clean()}, BackupExit::done, "OK the second dump is the same"},
        {"differ", {rom_clean(), rom_flipped(0x6000)}, BackupExit::failed,
         "BAD the second dump (32768 bytes) differs from the first"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (const ImageBytes &read : c.reads)
            reader.roms.push_back(bytes_text(read));
        BackupDumpRomOptions options;
        options.twice = true;
        EXPECT_EQ(dump_rom(options), c.exit);
        EXPECT_EQ(reader.rom_reads, 2);
        EXPECT_EQ(line_of("twice").substr(0, std::string(c.twice).size()), c.twice);
        TearDown();
        heard = JobEvents();
        reader = FakeReader();
    }
}

// A cartridge whose own global checksum is wrong reads the same every time:
// two whole reads that agree make the wrong sum a warning, one read alone
// cannot tell it from a bad read.
TEST_F(BackupJobTest, AWrongGlobalChecksumIsSettledByTwoReadsThatAgree)
{
    ImageBytes odd = rom_clean();
    odd[0x14E] ^= 0x01; // the sum the header holds, not the bytes
    struct Case {
        const char *name;
        bool twice;
        int retries;
        BackupExit exit;
        const char *check;
        const char *global;
        int reads;
    };
    const Case cases[] = {
        {"twice", true, 0, BackupExit::done, "global",
         "WARN the cartridge's own checksum is wrong; two reads agree", 2},
        {"retries", false, 1, BackupExit::done, "global",
         "WARN the cartridge's own checksum is wrong; two reads agree", 2},
        {"one read", false, 0, BackupExit::failed, "global-checksum", "BAD", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        reader.roms = {bytes_text(odd)};
        BackupDumpRomOptions options;
        options.twice = c.twice;
        options.retries = c.retries;
        EXPECT_EQ(dump_rom(options), c.exit);
        EXPECT_EQ(reader.rom_reads, c.reads);
        EXPECT_EQ(line_of(c.check).substr(0, std::string(c.global).size()), c.global);
        if (c.exit == BackupExit::done) {
            EXPECT_EQ(file_text(dir / "rom.gb"), bytes_text(odd));
        }
        TearDown();
        heard = JobEvents();
        reader = FakeReader();
    }
}

TEST_F(BackupJobTest, TheVoteTakesTheImageTwoWholeReadsAgreeOn)
{
    struct Case {
        const char *name;
        std::vector<ImageBytes> reads;
        bool until_agree;
        int reads_asked;
        BackupExit exit;
        int rom_reads;
        const char *vote;
    };
    const Case cases[] = {
        {"two of three", {rom_flipped(0x4100), rom_clean(), rom_clean()}, false, 3,
         BackupExit::done, 3, "OK 3 reads, 3 whole, 1 unstable byte; 2 whole reads are the image"},
        {"none agree", {rom_flipped(0x4100), rom_flipped(0x4200), rom_flipped(0x4300)}, false, 3,
         BackupExit::failed, 3, "BAD 3 reads, 3 whole, 3 unstable bytes; no two whole reads"},
        {"auto stops at two", {rom_clean(), rom_clean()}, true, 9, BackupExit::done, 2,
         "OK 2 reads, 2 whole, 0 unstable bytes; 2 whole reads are the image"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (const ImageBytes &read : c.reads)
            reader.roms.push_back(bytes_text(read));
        BackupDumpRomOptions options;
        options.reads = c.reads_asked;
        options.reads_until_agree = c.until_agree;
        EXPECT_EQ(dump_rom(options), c.exit);
        EXPECT_EQ(reader.rom_reads, c.rom_reads);
        EXPECT_EQ(line_of("vote").substr(0, std::string(c.vote).size()), c.vote);
        // Each read's progress names its number and the reads planned.
        int read = 0;
        for (const BackupProgress &progress : heard.progress)
            if (progress.state == BackupProgress::begin) {
                EXPECT_EQ(progress.read, ++read);
                EXPECT_EQ(progress.reads, c.reads_asked);
                EXPECT_EQ(progress.reads_at_most, c.until_agree);
            }
        if (c.exit == BackupExit::done) {
            EXPECT_EQ(file_text(dir / "rom.gb"), bytes_text(rom_clean()));
        } else {
            // Unverified: the vote is written where nothing stood, exit 1.
            EXPECT_TRUE(said("no two whole reads are the same"));
            EXPECT_EQ(file_text(dir / "rom.gb").size(), rom_size);
        }
        TearDown();
        heard = JobEvents();
        reader = FakeReader();
    }
}

// A read a stall splits ends at the silence; the rest of it, which comes
// later, is drained and dropped before the next read starts.
TEST_F(BackupJobTest, TheRestOfASplitReadIsDrainedBeforeTheNextAttempt)
{
    reader.roms = {bytes_text(rom_clean())};
    reader.rom_cut = rom_size / 2;
    reader.pause_ms = 3000; // longer than the 2.45 s of silence that ends a read
    BackupDumpRomOptions options;
    options.retries = 1;
    EXPECT_EQ(dump_rom(options), BackupExit::done);
    EXPECT_EQ(reader.rom_reads, 2);
    EXPECT_TRUE(said("the reader sent 16384 of the header's 32768 bytes"));
    EXPECT_TRUE(said("dump 1: 16384 more bytes came after the silence and were dropped"));
    EXPECT_EQ(begins(BackupPhase::drain), 1);
    EXPECT_EQ(files_of(BackupFileRole::short_dump).size(), 1u);
    EXPECT_EQ(file_text(dir / "rom.gb"), bytes_text(rom_clean()));
    EXPECT_EQ(fake_pending(), 0u);
}

TEST_F(BackupJobTest, HeaderQueryReportsTheHeaderOrRefusesAnEmptySlot)
{
    reader.header = "POKEMON RED\r\n19\r\n5\r\n3\r\n";
    ReaderHeader got;
    EXPECT_EQ(backup_header_query(job, &got), BackupExit::done);
    ASSERT_EQ(heard.headers.size(), 1u);
    EXPECT_EQ(heard.headers[0].title, "POKEMON RED");
    EXPECT_EQ(heard.headers[0].type_code, 19);
    EXPECT_EQ(heard.headers[0].rom_code, 5);
    EXPECT_EQ(heard.headers[0].ram_code, 3);

    TearDown();
    SetUp();
    heard = JobEvents();
    reader = FakeReader();
    reader.header = std::string(16, '\xFF') + "\r\n255\r\n255\r\n255\r\n";
    EXPECT_EQ(backup_header_query(job, &got), BackupExit::failed);
    EXPECT_TRUE(heard.headers.empty());
    EXPECT_TRUE(said(backup_header_no_cartridge_hint));
    TearDown();
}

TEST_F(BackupJobTest, ACartridgeWithoutSaveRamIsRefusedBeforeReadram)
{
    header.type_code = 0x00;
    header.ram_code = 0x00;
    std::string written = "unset";
    EXPECT_EQ(backup_dump_ram(job, header, (dir / "save.sav").string(), false, &written),
              BackupExit::failed);
    EXPECT_TRUE(said("this cartridge has no save RAM"));
    EXPECT_EQ(reader.ram_reads, 0);
    EXPECT_EQ(fake_sent(), "");
    EXPECT_TRUE(names().empty());
    EXPECT_TRUE(heard.files.empty());
}

TEST_F(BackupJobTest, DumpRamWritesTheSaveAndChecksItsSize)
{
    header.type_code = 0x03; // MBC1+RAM+BATTERY
    header.ram_code = 0x02;  // 8 KiB
    reader.ram = std::string(8192, '\x5A');
    std::string written;
    EXPECT_EQ(backup_dump_ram(job, header, (dir / "save.sav").string(), false, &written),
              BackupExit::done);
    EXPECT_EQ(written, (dir / "save.sav").string());
    EXPECT_EQ(file_text(written), reader.ram);
    EXPECT_EQ(line_of("size").substr(0, 2), "OK");
    EXPECT_EQ(files_of(BackupFileRole::image), std::vector<std::string>{written});
    EXPECT_EQ(begins(BackupPhase::ram), 1);
}

// The caller's stop, set from a step of the transfer: the job ends as
// interrupted at its next poll, writes nothing and leaves the earlier file.
TEST_F(BackupJobTest, TheCallersStopEndsTheJobAndLeavesTheEarlierFile)
{
    struct Case {
        const char *name;
        BackupDumpRomOptions options;
    };
    BackupDumpRomOptions twice;
    twice.twice = true;
    BackupDumpRomOptions reads;
    reads.reads = 3;
    const Case cases[] = {{"one dump", {}}, {"twice", twice}, {"reads", reads}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        file_put(dir / "rom.gb", "the earlier dump");
        reader.roms = {bytes_text(rom_clean())};
        // Stopped halfway through the last read the case makes.
        const int stop_in = c.options.twice ? 2 : c.options.reads > 0 ? c.options.reads : 1;
        heard.on_progress = [&](const BackupProgress &progress) {
            if (reader.rom_reads == stop_in && progress.done >= static_cast<long long>(rom_size / 2))
                stop = true;
        };
        EXPECT_EQ(dump_rom(c.options), BackupExit::interrupted);
        EXPECT_EQ(reader.rom_reads, stop_in);
        EXPECT_LT(heard.progress.back().done, static_cast<long long>(rom_size));
        EXPECT_EQ(file_text(dir / "rom.gb"), "the earlier dump");
        EXPECT_EQ(names(), std::vector<std::string>{"rom.gb"});
        EXPECT_TRUE(said("interrupted: " + (dir / "rom.gb").string() + " left as it was"));
        EXPECT_TRUE(files_of(BackupFileRole::image).empty());
        TearDown();
        heard = JobEvents();
        reader = FakeReader();
        stop = false;
    }
}

TEST_F(BackupJobTest, TheCallersStopInADumpRamLeavesTheEarlierSave)
{
    header.type_code = 0x03; // MBC1+RAM+BATTERY
    header.ram_code = 0x03;  // 32 KiB
    reader.ram = std::string(32768, '\x33');
    file_put(dir / "save.sav", "the earlier save");
    heard.on_progress = [&](const BackupProgress &progress) {
        if (progress.done >= 8192)
            stop = true;
    };
    std::string written = "unset";
    EXPECT_EQ(backup_dump_ram(job, header, (dir / "save.sav").string(), false, &written),
              BackupExit::interrupted);
    EXPECT_EQ(written, "");
    EXPECT_EQ(file_text(dir / "save.sav"), "the earlier save");
    EXPECT_EQ(names(), std::vector<std::string>{"save.sav"});
    EXPECT_TRUE(said("interrupted: " + (dir / "save.sav").string() + " left as it was"));
    EXPECT_TRUE(heard.files.empty());
}

TEST_F(BackupJobTest, TheSettleDropsWhatTheReaderSentUnaskedAndStopsAtTheStop)
{
    fake_arrive_at(100, "boot noise\r\n");
    BackupPortChoice choice;
    EXPECT_TRUE(backup_port_settle(job, 0, choice));
    EXPECT_TRUE(said("Dropped 12 bytes the reader sent unasked"));
    // The start-up wait, then a dump's silence.
    EXPECT_GE(fake_now_ms(), reader_settle_ms);
    EXPECT_EQ(fake_pending(), 0u);

    TearDown();
    SetUp();
    heard = JobEvents();
    fake_arrive_at(100, "x");
    stop = true;
    EXPECT_FALSE(backup_port_settle(job, 0, choice));
    EXPECT_FALSE(said("Dropped"));
    stop = false;
}

TEST_F(BackupJobTest, TheSettleIsAPhaseFromItsBeginToItsEndWithTheBytesDropped)
{
    fake_arrive_at(100, "boot noise\r\n");
    BackupPortChoice choice;
    choice.settle_ms = 500;
    ASSERT_TRUE(backup_port_settle(job, 0, choice));
    std::vector<BackupProgress> settle;
    for (const BackupProgress &progress : heard.progress)
        if (progress.phase == BackupPhase::settle)
            settle.push_back(progress);
    ASSERT_EQ(settle.size(), 2u);
    EXPECT_EQ(settle[0].state, BackupProgress::begin);
    EXPECT_EQ(settle[1].state, BackupProgress::end);
    EXPECT_EQ(settle[1].done, 12);
    // The wait, then a dump's silence after the last byte, on the fake clock.
    EXPECT_GE(settle[1].seconds, 2.4);
    EXPECT_NEAR(settle[1].seconds, fake_now_ms() / 1000.0, 0.001);

    // Stopped inside it: no end, which a report shows as a phase that did
    // not end.
    TearDown();
    SetUp();
    heard = JobEvents();
    stop = true;
    EXPECT_FALSE(backup_port_settle(job, 0, choice));
    ASSERT_EQ(heard.progress.size(), 1u);
    EXPECT_EQ(heard.progress[0].state, BackupProgress::begin);
    stop = false;
}

} // namespace
