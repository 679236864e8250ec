// The command line's parts that decide what it reports: where two images
// part, the backup's name, the progress line and the port list's line.
#include "backup_files.h"
#include "cli_ports.h"
#include "cli_progress.h"
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace {

BackupBytes bytes_of(const std::string &text)
{
    return BackupBytes(text.begin(), text.end());
}

TEST(CliCompare, FirstOffsetAndCountOfDifferingBytes)
{
    struct Case {
        const char *a;
        const char *b;
        long long first;
        long long count;
    };
    const Case cases[] = {
        {"", "", -1, 0},
        {"abcdef", "abcdef", -1, 0},
        {"abcdef", "Abcdef", 0, 1},
        {"abcdef", "abXdeY", 2, 2},
        {"abcdef", "abcd", 4, 2},    // the missing tail counts
        {"abc", "abcdef", 3, 3},     // and so does an extra one
        {"abc", "Xbcde", 0, 3},
        {"", "ab", 0, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        BackupDifference difference = backup_bytes_compare(bytes_of(c.a), bytes_of(c.b));
        EXPECT_EQ(difference.first, c.first);
        EXPECT_EQ(difference.count, c.count);
    }
}

TEST(CliBackupName, BesideTheFileWithTheStampInPlaceOfItsExtension)
{
    std::string dir = scratch_make("CliBackupName");
    std::tm moment{};
    moment.tm_year = 2024 - 1900;
    moment.tm_mon = 2;
    moment.tm_mday = 9;
    moment.tm_hour = 7;
    moment.tm_min = 5;
    moment.tm_sec = 3;
    moment.tm_isdst = -1;
    const std::time_t when = std::mktime(&moment);
    struct Case {
        std::string file;
        std::string backup;
    };
    const Case cases[] = {
        {dir + "/Zelda.sav", dir + "/Zelda.backup-20240309-070503.sav"},
        {dir + "/save", dir + "/save.backup-20240309-070503.sav"},
        {dir + "/two.dots.sav", dir + "/two.dots.backup-20240309-070503.sav"},
        {"plain.sav", "plain.backup-20240309-070503.sav"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(backup_file_backup_name(c.file, when), c.backup);

    // A folder with a dot keeps its name whole.
    ASSERT_EQ(mkdir((dir + "/a.b").c_str(), 0755), 0);
    EXPECT_EQ(backup_file_backup_name(dir + "/a.b/save", when),
              dir + "/a.b/save.backup-20240309-070503.sav");

    // A backup never replaces one made in the same second.
    file_write(dir + "/Zelda.backup-20240309-070503.sav", "first");
    EXPECT_EQ(backup_file_backup_name(dir + "/Zelda.sav", when),
              dir + "/Zelda.backup-20240309-070503-2.sav");
    file_write(dir + "/Zelda.backup-20240309-070503-2.sav", "second");
    EXPECT_EQ(backup_file_backup_name(dir + "/Zelda.sav", when),
              dir + "/Zelda.backup-20240309-070503-3.sav");
    scratch_remove(dir);
}

TEST(CliProgressLine, BytesTotalPercentRateAndTimeLeft)
{
    // 16 KiB of 64 KiB in 4 s: 4 KiB/s, 48 KiB to go, 12 s.
    EXPECT_EQ(cli_progress_line("ROM", 16384, 65536, 4.0),
              "ROM 16384 of 65536 bytes  25%  4.0 KiB/s  0:12 left");
    // Past two minutes the minutes count on.
    EXPECT_EQ(cli_progress_line("ROM", 1024, 1048576, 1.0),
              "ROM 1024 of 1048576 bytes   0%  1.0 KiB/s  17:03 left");
    // Done: 100 %, no time left shown; more than promised stays at 100 %.
    EXPECT_EQ(cli_progress_line("RAM", 8192, 8192, 2.0), "RAM 8192 of 8192 bytes 100%  4.0 KiB/s");
    EXPECT_EQ(cli_progress_line("RAM", 9000, 8192, 2.0), "RAM 9000 of 8192 bytes 100%  4.4 KiB/s");
    // An unknown size code: bytes and rate alone.
    EXPECT_EQ(cli_progress_line("ROM", 2048, 0, 1.0), "ROM 2048 bytes  2.0 KiB/s");
    // Nothing yet: no rate to reckon the time left with.
    EXPECT_EQ(cli_progress_line("ROM", 0, 65536, 0.0), "ROM 0 of 65536 bytes   0%  0.0 KiB/s");
}

TEST(CliPortsLine, NumbersIndexesAndNamesTabSeparated)
{
    EXPECT_EQ(cli_ports_line(Rs232Port{"/dev/ttyACM2", {11}, {"/dev/serial/by-id/usb-Arduino"}}),
              "/dev/ttyACM2\tCOM11\tconfig.ini 10\t/dev/serial/by-id/usb-Arduino");
    EXPECT_EQ(cli_ports_line(Rs232Port{"/r", {1, 3}, {"QUORVANTIL_COM1", "missing"}}),
              "/r\tCOM1,COM3\tconfig.ini 0,2\tQUORVANTIL_COM1\tmissing");
    // No number: "-" in both fields.  A name of any bytes keeps the line whole.
    EXPECT_EQ(cli_ports_line(Rs232Port{"/dev/ttyUSB9", {}, {}}), "/dev/ttyUSB9\t-\t-");
    EXPECT_EQ(cli_ports_line(Rs232Port{"/dev/a\tb", {}, {}}).find("a\tb"), std::string::npos);
}

} // namespace
