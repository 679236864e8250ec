// The check job on real files in a scratch folder: its line events, printed
// as the checker prints its lines, are what the real quorvantil-check prints
// for the same file, and its exit status is the checker's; the DATs lent to
// it come back whole; a stopped job checks nothing.
#include "backup_check.h"
#include "backup_job.h"
#include "check_images.h"
#include "check_report.h"
#include "cli_support.h"
#include "dat_index.h"
#include "e2e_support.h"
#include "zip_images.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

// Runs backup_check_file on small files built on the spot and holds its events against the output
// of the separate checker program. A job from collecting_job sends its line events into a
// Collected; lines_shown prints them through report_line_show, so that both sides can be compared
// as plain text. The fixture gives each test a scratch folder and removes it afterwards. The
// remaining tests look at what a run leaves behind: the lent index after a check, and no lines
// when the stop was set beforehand.
struct Collected {
    std::vector<CheckLine> lines;
    int others = 0; // events of any other kind, which the check makes none of
};

// The handlers capture nothing and find their way back through the context pointer, so the
// Collected must outlive the job that is returned.
BackupJob collecting_job(Collected *collected)
{
    BackupJob job;
    job.events.context = collected;
    job.events.line = [](void *context, const CheckLine &line) {
        // The line arrives by reference, so a copy is kept for use after the call.
        static_cast<Collected *>(context)->lines.push_back(line);
    };
    job.events.progress = [](void *context, const BackupProgress &) {
        ++static_cast<Collected *>(context)->others;
    };
    job.events.file = [](void *context, const BackupFile &) {
        ++static_cast<Collected *>(context)->others;
    };
    job.events.message = [](void *context, const BackupMessage &) {
        ++static_cast<Collected *>(context)->others;
    };
    return job;
}

std::string lines_shown(const std::vector<CheckLine> &lines)
{
    return stdout_of([&] {
        for (const CheckLine &line : lines)
            report_line_show(line);
    });
}

class BackupCheck : public testing::Test {
protected:
    std::string dir;
    void SetUp() override { dir = scratch_make("backup_check"); }
    void TearDown() override { scratch_remove(dir); }
    std::string path(const std::string &name) const { return dir + "/" + name; }

    // The job's lines against the program's, and the exit statuses.
    void expect_as_the_checker(const std::string &file, const std::vector<std::string> &dats)
    {
        // The same DATs go to both sides: loaded one after another into a single index for the
        // job, and named with a --dat each for the program.
        Collected collected;
        DatIndex index;
        std::vector<std::string> args = {path_quorvantil_check()};
        for (const std::string &dat : dats) {
            std::vector<std::string> skipped;
            std::string error;
            // A failed ASSERT here leaves this helper alone; the test that called it goes on with
            // its next case.
            ASSERT_TRUE(dat_index_load(dat, &index, &skipped, &error)) << error;
            args.insert(args.end(), {"--dat", dat});
        }
        // No DATs means a null index for the job and --no-dat for the program, so neither side
        // searches one.
        if (dats.empty())
            args.push_back("--no-dat");
        args.push_back(file);
        const BackupExit exit =
            backup_check_file(collecting_job(&collected), file, dats.empty() ? nullptr : &index);
        const CliRun checker = cli_run(args, dir);
        // Must stay fatal, since back() on an empty vector is undefined.
        ASSERT_FALSE(collected.lines.empty());
        EXPECT_EQ(collected.lines.back().check, "result");
        EXPECT_EQ(lines_shown(collected.lines), checker.out);
        // The job's exit is compared by its number, so the values of BackupExit have to stay the
        // program's exit statuses.
        EXPECT_EQ(static_cast<int>(exit), checker.status) << checker.err;
        EXPECT_EQ(collected.others, 0);
    }
};

TEST_F(BackupCheck, EachKindOfFileGivesTheCheckersLinesAndStatus)
{
    // Type 0x03 with RAM code 0x02 is a cartridge with 8 KiB of battery RAM, which is why good.sav
    // below holds 8192 bytes.
    const ImageBytes rom = test_rom_build("GOODGAME", 0x03, 0x00, 0x02, 0x8000);
    ImageBytes bad = rom;
    // Flipping all eight bits gives a different value whatever the right checksum was.
    bad[0x14D] ^= 0xFF; // the header checksum
    file_write(path("good.gb"), test_image_text(rom));
    file_write(path("bad.gb"), test_image_text(bad));
    file_write(path("good.sav"), std::string(8192, '\x5A'));
    file_write(path("short.sav"), std::string(100, '\x5A'));
    // The same sound ROM under the save's own stem, so that short.sav has a ROM beside it asking
    // for 8192 bytes where it holds 100.
    file_write(path("short.gb"), test_image_text(rom));
    // One sound member and one bad one, so the lines and the status have to cover both.
    file_write(path("pair.zip"), test_zip_bytes({{"a.gb", test_image_text(rom)},
                                                 {"b.gb", test_image_text(bad)}}));
    // Starts with a zip's local header signature, but no archive follows it.
    file_write(path("broken.zip"), "PK\x03\x04 not an archive");
    struct Case {
        const char *name;
        const char *file;
    };
    // Every file named here is written above except missing.gb.
    const Case cases[] = {
        {"a good ROM", "good.gb"},
        {"a bad header checksum", "bad.gb"},
        {"a save beside its ROM", "good.sav"},
        {"a save too short for its ROM", "short.sav"},
        {"a zip of two", "pair.zip"},
        {"a zip that is none", "broken.zip"},
        {"a missing file", "missing.gb"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expect_as_the_checker(path(c.file), {});
    }
}

TEST_F(BackupCheck, TheDatsLentAreSearchedAndGivenBackWhole)
{
    const ImageBytes rom = test_rom_build("LISTED", 0x01, 0x00, 0x00, 0x8000);
    file_write(path("listed.gb"), test_image_text(rom));
    // Another title makes other bytes, so this ROM is not in the DAT and covers the search that
    // finds nothing.
    file_write(path("other.gb"), test_image_text(test_rom_build("OTHER", 0x01, 0x00, 0x00, 0x8000)));
    file_write(path("games.dat"), test_dat_text("Games", {{"Listed Game", test_image_text(rom)}}));
    for (const char *file : {"listed.gb", "other.gb"}) {
        SCOPED_TRACE(file);
        expect_as_the_checker(path(file), {path("games.dat")});
    }

    // Loaded afresh because the helper's index is local to it, and this test has to look at the
    // index after the job returns.
    DatIndex index;
    std::vector<std::string> skipped;
    std::string error;
    ASSERT_TRUE(dat_index_load(path("games.dat"), &index, &skipped, &error)) << error;
    Collected collected;
    EXPECT_EQ(backup_check_file(collecting_job(&collected), path("listed.gb"), &index),
              BackupExit::done);
    // Without a line naming the game, a job that ignored the index would pass the comparison of
    // the two runs below.
    bool named = false;
    for (const CheckLine &line : collected.lines)
        named = named || (line.check == "dat" && line.detail.find("Listed Game") != std::string::npos);
    EXPECT_TRUE(named) << lines_shown(collected.lines);
    // The index is the caller's again, and still finds the game.
    ASSERT_EQ(index.entries.size(), 1u);
    EXPECT_EQ(index.names, std::vector<std::string>{"Games"});
    // A second run on the same index must give the same lines, which it could not if the first had
    // kept or emptied the entries.
    Collected again;
    backup_check_file(collecting_job(&again), path("listed.gb"), &index);
    EXPECT_EQ(lines_shown(again.lines), lines_shown(collected.lines));
}

TEST_F(BackupCheck, AStoppedJobChecksNothing)
{
    // A sound ROM, so that the missing lines come from the stop and not from a file that can't be
    // read.
    file_write(path("good.gb"), test_image_text(test_rom_build("GOODGAME", 0x01, 0x00, 0x00, 0x8000)));
    std::atomic<bool> stop{true};
    Collected collected;
    BackupJob job = collecting_job(&collected);
    // The job holds the flag by address, so the flag has to outlive the call.
    job.stop = &stop;
    EXPECT_EQ(backup_check_file(job, path("good.gb"), nullptr), BackupExit::interrupted);
    EXPECT_TRUE(collected.lines.empty());
}

} // namespace
