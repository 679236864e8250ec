// The report: a job's events in, the lines a user pastes out, at the name
// beside the job's file, replacing an earlier report whole.
#include "backup_report.h"
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Passed in as the start time instead of the clock, so that whole reports can be compared as text.
constexpr std::time_t started = 1798706412; // 2026-12-31 08:40:12 UTC

// Everything but the file is fixed. An empty file leaves the report's path to the files the job
// tells of, or to the fallback when none of them serves.
BackupReportSetup setup_of(const std::string &file)
{
    BackupReportSetup setup;
    setup.program = "quorvantil-cli 9.8.7";
    setup.system = "Linux 6.1.0 x86_64";
    setup.command = "quorvantil-cli --device /dev/ttyUSB0 dump-rom --reads 5 game.gb";
    setup.file = file;
    setup.fallback = "quorvantil-cli-dump-rom.report.txt";
    return setup;
}

// Fills a whole event from its arguments and sends it through the job. reads_at_most keeps its
// default, so a test that needs it has to build its own event.
void progress_send(const BackupJob &job, BackupPhase phase, BackupProgress::Step state,
                   long long done, long long expected, int read, int reads, double seconds)
{
    BackupProgress progress;
    progress.phase = phase;
    progress.state = state;
    progress.done = done;
    progress.expected = expected;
    progress.read = read;
    progress.reads = reads;
    progress.seconds = seconds;
    backup_progress(job, progress);
}

// A dump of three reads, the second short, then its drain, its lines, the
// vote and its files: what the sink must keep of each kind.
void dump_events(const BackupJob &job)
{
    // An expected count of 0 stands for a size not known beforehand: the report then gives "12
    // bytes", with no "of" and neither whole nor short.
    progress_send(job, BackupPhase::settle, BackupProgress::begin, 0, 0, 0, 0, 0);
    // 0.1004 has a digit too many for the report, which shows three decimals: 0.100.
    progress_send(job, BackupPhase::settle, BackupProgress::end, 12, 0, 0, 0, 0.1004);
    ReaderHeader header;
    header.lines = 4;
    header.title = "QUORVANTIL DEMO";
    header.type_code = 3;
    header.rom_code = 1;
    header.ram_code = 2;
    backup_header(job, header);
    for (int read = 1; read <= 3; ++read) {
        // Read 2 stops 24576 bytes early, 65536 - 40960, and the drain below then takes just that
        // many.
        const long long got = read == 2 ? 40960 : 65536;
        progress_send(job, BackupPhase::rom, BackupProgress::begin, 0, 65536, read, 5, 0);
        // A step halfway, 32768 bytes or 20480 for the short read, at 5 s. None of these figures
        // may be left in the report, because the end that follows overrides them.
        progress_send(job, BackupPhase::rom, BackupProgress::step, got / 2, 65536, read, 5, 5);
        progress_send(job, BackupPhase::rom, BackupProgress::end, got, 65536, read, 5,
                      read == 2 ? 7.1 : 11.42);
        if (read == 2) {
            // Sent between reads 2 and 3, so the drain's line has to stand between theirs: phases
            // are listed as they came, not grouped by kind.
            progress_send(job, BackupPhase::drain, BackupProgress::begin, 0, 0, 0, 0, 0);
            progress_send(job, BackupPhase::drain, BackupProgress::end, 24576, 0, 0, 0, 2.5);
            // The note comes while phases are still running, yet the report puts it under "log:",
            // ahead of the check lines sent later.
            backup_note(job, "read 2 was short: %d of %d bytes", 40960, 65536);
        }
    }
    backup_line(job, CheckLine{"game.gb", "vote", CheckStatus::info,
                               "3 reads, 2 whole; 0 bytes in doubt"});
    backup_line(job, CheckLine{"game.gb", "crc32", CheckStatus::info, "1a2b3c4d"});
    backup_line(job, CheckLine{"game.gb", "dat", CheckStatus::ok, "\"Demo (World)\""});
    backup_line(job, CheckLine{"game.gb", "result", CheckStatus::ok, "every check passed"});
    // A file sent without a description gets its role and path alone; the described one below has
    // its description in brackets after the path.
    backup_file(job, BackupFileRole::read, "game.read-1.gb");
    backup_file_described(job, BackupFileRole::image, "game.gb", "the vote's image");
    backup_end(job, BackupExit::done);
}

TEST(BackupReport, DumpEventsGiveTheirLines)
{
    BackupReport report;
    // The report has to be begun before its events are taken and sent, as the setup and start time
    // come from here.
    backup_report_begin(&report, setup_of("game.gb"), started);
    backup_report_port(&report, "/dev/ttyUSB0", 57600);
    BackupJob job;
    job.events = backup_report_events(&report);
    dump_events(job);
    // Set after the job's end and before the text is made, so the ended line does not hang on the
    // clock: 08:40:12 plus 51 s is 08:41:03.
    report.finished = started + 51;

    // The whole text is compared, so a section out of order, a line too many or a changed space
    // fails as surely as a wrong value. A change to the report's wording has to be made here too.
    EXPECT_EQ(backup_report_text(report),
              "quorvantil-cli report\n"
              "program: quorvantil-cli 9.8.7\n"
              "system: Linux 6.1.0 x86_64\n"
              "command: quorvantil-cli --device /dev/ttyUSB0 dump-rom --reads 5 game.gb\n"
              "port: /dev/ttyUSB0 at 57600 baud\n"
              "started: 2026-12-31 08:40:12 UTC\n"
              "ended: 2026-12-31 08:41:03 UTC\n"
              "header:\n"
              "  title: \"QUORVANTIL DEMO\"\n"
              "  type: 0x03 MBC1+RAM+BATTERY\n"
              "  rom-size: 0x01 64KByte (4 banks), 65536 bytes\n"
              "  ram-size: 0x02 8 KBytes, 8192 bytes\n"
              "phases:\n"
              "  settle: 12 bytes, 0.100 s\n"
              "  ROM read 1 of 5: 65536 of 65536 bytes, whole, 11.420 s\n"
              "  ROM read 2 of 5: 40960 of 65536 bytes, short, 7.100 s\n"
              "  drain: 24576 bytes, 2.500 s\n"
              "  ROM read 3 of 5: 65536 of 65536 bytes, whole, 11.420 s\n"
              "log:\n"
              "  note: read 2 was short: 40960 of 65536 bytes\n"
              "  game.gb: vote: INFO 3 reads, 2 whole; 0 bytes in doubt\n"
              "  game.gb: crc32: INFO 1a2b3c4d\n"
              "  game.gb: dat: OK \"Demo (World)\"\n"
              "  game.gb: result: OK every check passed\n"
              "files:\n"
              "  read: game.read-1.gb\n"
              "  image: game.gb (the vote's image)\n"
              "verdict: OK (exit 0)\n");
}

TEST(BackupReport, StoppedJobSaysWhatDidNotEndAndEveryTextIsShownPrintable)
{
    BackupReport report;
    BackupReportSetup setup = setup_of("");
    // The \n is a real line feed inside the file name. Printed raw it would split the command over
    // two lines; the report has to show it as \x0A.
    setup.command = "quorvantil-cli dump-ram \"a\nb.sav\"";
    backup_report_begin(&report, setup, started);
    BackupJob job;
    job.events = backup_report_events(&report);
    ReaderHeader header;
    // Three characters: 0x01, 0xFF and the letter X. A hex escape in C++ runs on over every hex
    // digit, so X ends it, where a letter from A to F would have been swallowed.
    header.title = "\x01\xFFX";
    header.type_code = 0x77;
    backup_header(job, header);
    // A verify whose begin never came, after a read that never ended.
    progress_send(job, BackupPhase::ram, BackupProgress::begin, 0, 8192, 0, 0, 0);
    // No end follows, so the report falls back on this last step: 4096 of 8192 bytes after 0.7 s,
    // marked as not ended.
    progress_send(job, BackupPhase::ram, BackupProgress::step, 4096, 8192, 0, 0, 0.7);
    progress_send(job, BackupPhase::verify, BackupProgress::step, 100, 8192, 0, 0, 0.2);
    // The carriage return comes in through a format argument, so the finished message has to be
    // escaped, not just its format.
    backup_error(job, "can not write \"%s\"", "x\ry");
    backup_hint(job, "free some space");
    // Taken without a backup_end, as when a job is cut off: the text has to be complete at any
    // moment, with a verdict line that says so.
    const std::string text = backup_report_text(report);

    // One line each: no raw control byte from the reader or a name.
    EXPECT_NE(text.find("command: quorvantil-cli dump-ram \"a\\x0Ab.sav\"\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("  title: \"\\x01\\xFFX\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  type: 0x77 Not found\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  RAM: 4096 of 8192 bytes, short, 0.700 s, did not end\n"
                        "  verify: 100 of 8192 bytes, short, 0.200 s, did not end\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("log:\n  error: can not write \"x\\x0Dy\"\n  hint: free some space\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("verdict: none, the job did not end\n"), std::string::npos) << text;
    // A section with nothing to tell is left out, label and all: no port was given, the job did
    // not end and no file was sent. Each search covers the whole text, so a sample message above
    // must not contain these labels.
    EXPECT_EQ(text.find("port:"), std::string::npos) << text;
    EXPECT_EQ(text.find("ended:"), std::string::npos) << text;
    EXPECT_EQ(text.find("files:"), std::string::npos) << text;
}

TEST(BackupReport, ReadsUntilTwoAgreeAreCountedAgainstTheirCap)
{
    BackupReport report;
    backup_report_begin(&report, setup_of("game.gb"), started);
    BackupJob job;
    job.events = backup_report_events(&report);
    // Two reads of a possible nine, as when the first two agree. The report must not count the
    // seven that were not made.
    for (int read = 1; read <= 2; ++read) {
        // One event serves for both begin and end: done and seconds still have their defaults when
        // the begin is sent and are filled in before the end.
        BackupProgress progress;
        progress.phase = BackupPhase::rom;
        progress.state = BackupProgress::begin;
        progress.expected = 32768;
        progress.read = read;
        progress.reads = 9;
        // This flag turns "of 9" into "of at most 9" in the phase's line.
        progress.reads_at_most = true;
        backup_progress(job, progress);
        progress.state = BackupProgress::end;
        progress.done = 32768;
        progress.seconds = 5.75;
        backup_progress(job, progress);
    }
    const std::string text = backup_report_text(report);
    EXPECT_NE(text.find("phases:\n  ROM read 1 of at most 9: 32768 of 32768 bytes, whole, 5.750 s\n"
                        "  ROM read 2 of at most 9: 32768 of 32768 bytes, whole, 5.750 s\n"),
              std::string::npos)
        << text;
}

TEST(BackupReport, TimesAreUtcAcrossLeapDaysAndCenturies)
{
    // 2000 is divisible by 400 and has a February 29. 2100 is divisible by 100 but not by 400 and
    // has none, so one second after 4107542399 the date goes from February 28 straight to March 1.
    const struct {
        std::time_t when;
        const char *shown;
    } cases[] = {{0, "1970-01-01 00:00:00 UTC"},
                 {951782400, "2000-02-29 00:00:00 UTC"},
                 {4107542399, "2100-02-28 23:59:59 UTC"},
                 {4107542400, "2100-03-01 00:00:00 UTC"},
                 {1798706412, "2026-12-31 08:40:12 UTC"}};
    for (const auto &c : cases) {
        BackupReport report;
        backup_report_begin(&report, setup_of(""), c.when);
        // The line feed in front ties the label to the start of a line.
        EXPECT_NE(backup_report_text(report).find(std::string("\nstarted: ") + c.shown + "\n"),
                  std::string::npos)
            << c.when;
    }
}

TEST(BackupReport, GoesBesideTheFileTheCommandOrTheJobNamed)
{
    // A file named by the command wins: the first row ignores other.gb. Without one, an image is
    // preferred to a read, even one sent earlier. Marks such as .unverified, .short-2 or
    // .backup-20261231-084012 go along with the extension, while the -2 of G-2.gb is part of the
    // name and stays. A photo does not lend its name, so the fallback is used. In dir.v2/noext the
    // dot belongs to the folder and must not be cut at.
    const struct {
        const char *named;
        std::vector<BackupFile> files;
        const char *path;
    } cases[] = {
        {"dir/game.gb", {{BackupFileRole::image, "other.gb", ""}}, "dir/game.report.txt"},
        {"saves/camera.sav", {}, "saves/camera.report.txt"},
        {"noext", {}, "noext.report.txt"},
        {"dir.v2/noext", {}, "dir.v2/noext.report.txt"},
        {"", {{BackupFileRole::read, "G.read-1.gb", ""}, {BackupFileRole::image, "G-2.gb", ""}},
         "G-2.report.txt"},
        {"", {{BackupFileRole::unverified, "d/G.unverified.gb", ""}}, "d/G.report.txt"},
        {"", {{BackupFileRole::short_dump, "G.short-2.gb", ""}}, "G.report.txt"},
        {"", {{BackupFileRole::backup, "S.backup-20261231-084012.sav", ""}}, "S.report.txt"},
        {"", {{BackupFileRole::photo, "out/photo-01.png", ""}}, "quorvantil-cli-dump-rom.report.txt"},
        {"", {}, "quorvantil-cli-dump-rom.report.txt"},
    };
    for (const auto &c : cases) {
        BackupReport report;
        backup_report_begin(&report, setup_of(c.named), started);
        BackupJob job;
        job.events = backup_report_events(&report);
        for (const BackupFile &file : c.files)
            backup_file(job, file.role, file.path);
        EXPECT_EQ(backup_report_path(report), c.path) << c.named;
    }
}

class BackupReportFile : public testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        // The running test's name goes to scratch_make, so the tests of this fixture ask for
        // folders under different names.
        dir = scratch_make(testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    // GoogleTest runs this after a failed ASSERT too, so the folder is removed either way.
    void TearDown() override { scratch_remove(dir); }
};

TEST_F(BackupReportFile, ReplacesAnEarlierReportWholeAndLeavesNothingElse)
{
    const std::string image = dir + "/game.gb";
    const std::string earlier = dir + "/game.report.txt";
    // Far longer than the new report. Writing over it without cutting it off would leave a tail of
    // x, which the comparison of the file with the text would catch.
    file_write(earlier, std::string(100000, 'x'));
    BackupReport report;
    // No file is named here, so the path has to come from the image sent below: game.gb gives
    // game.report.txt.
    backup_report_begin(&report, setup_of(""), started);
    BackupJob job;
    job.events = backup_report_events(&report);
    backup_file(job, BackupFileRole::image, image);
    backup_end(job, BackupExit::done);

    std::string path, reason;
    // An ASSERT, as the checks below read the file that this call writes.
    ASSERT_TRUE(backup_report_write(report, &path, &reason)) << reason;
    EXPECT_EQ(path, earlier);
    EXPECT_EQ(file_read(earlier), backup_report_text(report));
    // The image was announced but not created, so the report has to be the one entry. A temporary
    // file left by the write would show up here.
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"game.report.txt"});
}

TEST_F(BackupReportFile, FolderThatCannotTakeItIsAnError)
{
    const struct {
        const char *what;
        std::string file;
        std::string report;
    } cases[] = {
        {"no such folder", dir + "/missing/game.gb", dir + "/missing/game.report.txt"},
        // A folder stands at the report's name.
        {"folder at the name", dir + "/taken.gb", dir + "/taken.report.txt"},
    };
    // Made before the loop for the second row; the first row's folder stays missing, and the write
    // must not create it.
    std::filesystem::create_directory(dir + "/taken.report.txt");
    for (const auto &c : cases) {
        BackupReport report;
        backup_report_begin(&report, setup_of(c.file), started);
        std::string path, reason;
        EXPECT_FALSE(backup_report_write(report, &path, &reason)) << c.what;
        EXPECT_FALSE(reason.empty()) << c.what;
        // The path is given on failure as well, so the caller can say which report could not be
        // written.
        EXPECT_EQ(path, c.report) << c.what;
    }
    // The failed write must not have removed or replaced the folder in its way.
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/taken.report.txt"));
}

} // namespace
