// The command line's parts that decide what it reports: where two images
// part, the backup's name, the progress line and the port list.
#include "cli_files.h"
#include "cli_ports.h"
#include "cli_progress.h"
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace {

CliBytes bytes_of(const std::string &text)
{
    return CliBytes(text.begin(), text.end());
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
        CliDifference difference = cli_bytes_compare(bytes_of(c.a), bytes_of(c.b));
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
        EXPECT_EQ(cli_file_backup_name(c.file, when), c.backup);

    // A folder with a dot keeps its name whole.
    ASSERT_EQ(mkdir((dir + "/a.b").c_str(), 0755), 0);
    EXPECT_EQ(cli_file_backup_name(dir + "/a.b/save", when),
              dir + "/a.b/save.backup-20240309-070503.sav");

    // A backup never replaces one made in the same second.
    file_write(dir + "/Zelda.backup-20240309-070503.sav", "first");
    EXPECT_EQ(cli_file_backup_name(dir + "/Zelda.sav", when),
              dir + "/Zelda.backup-20240309-070503-2.sav");
    file_write(dir + "/Zelda.backup-20240309-070503-2.sav", "second");
    EXPECT_EQ(cli_file_backup_name(dir + "/Zelda.sav", when),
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

class CliPortsScan : public testing::Test {
protected:
    std::string dir;
    CliPortRoots roots;
    void SetUp() override
    {
        dir = scratch_make("CliPortsScan");
        roots.dev = dir + "/dev";
        roots.by_id = dir + "/dev/serial/by-id";
        ASSERT_EQ(mkdir(roots.dev.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((roots.dev + "/serial").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(roots.by_id.c_str(), 0755), 0);
        for (int n = 1; n <= 16; ++n)
            unsetenv(("QUORVANTIL_COM" + std::to_string(n)).c_str());
    }
    void TearDown() override
    {
        for (int n = 1; n <= 16; ++n)
            unsetenv(("QUORVANTIL_COM" + std::to_string(n)).c_str());
        scratch_remove(dir);
    }
    std::vector<std::string> lines()
    {
        std::vector<std::string> result;
        for (const CliPort &port : cli_ports_scan(roots))
            result.push_back(cli_ports_line(port));
        return result;
    }
};

#if defined(__linux__)
TEST_F(CliPortsScan, UsbAndAcmDevicesWithTheirNumbersAndByIdNames)
{
    for (const char *name : {"ttyUSB0", "ttyUSB9", "ttyACM2", "ttyS0", "tty1", "console"})
        file_write(roots.dev + "/" + name, "");
    ASSERT_EQ(symlink("../../ttyUSB0", (roots.by_id + "/usb-FTDI_FT232R-if00-port0").c_str()), 0);
    ASSERT_EQ(symlink("../../ttyACM2", (roots.by_id + "/usb-Arduino_Uno-if00").c_str()), 0);
    ASSERT_EQ(symlink("../../gone", (roots.by_id + "/usb-Unplugged-if00").c_str()), 0);
    const std::vector<std::string> expected = {
        roots.dev + "/ttyACM2\tCOM11\tconfig.ini 10\t" + roots.by_id + "/usb-Arduino_Uno-if00",
        roots.dev + "/ttyUSB0\tCOM1\tconfig.ini 0\t" + roots.by_id + "/usb-FTDI_FT232R-if00-port0",
        // Past the table's eight: reachable with --device only.
        roots.dev + "/ttyUSB9\t-\t-",
    };
    EXPECT_EQ(lines(), expected);
}

TEST_F(CliPortsScan, AVariableMovesItsNumberToTheDeviceItNames)
{
    file_write(roots.dev + "/ttyUSB0", "");
    file_write(roots.dev + "/ttyUSB1", "");
    file_write(dir + "/reader", "");
    setenv("QUORVANTIL_COM1", (dir + "/reader").c_str(), 1);
    setenv("QUORVANTIL_COM16", (dir + "/absent").c_str(), 1);
    const std::vector<std::string> expected = {
        // COM1 opens the reader now, not the table's ttyUSB0.
        roots.dev + "/ttyUSB0\t-\t-",
        roots.dev + "/ttyUSB1\tCOM2\tconfig.ini 1",
        dir + "/reader\tCOM1\tconfig.ini 0\tQUORVANTIL_COM1",
        dir + "/absent\tCOM16\tconfig.ini 15\tQUORVANTIL_COM16\tmissing",
    };
    EXPECT_EQ(lines(), expected);
}

TEST_F(CliPortsScan, ASearchAsksTheUsbDevicesFirstThenTheNamedOnesButNoneMissing)
{
    file_write(roots.dev + "/ttyUSB0", "");
    file_write(roots.dev + "/ttyACM1", "");
    file_write(dir + "/reader", "");
    // Named first in the variables, still asked after the USB devices.
    setenv("QUORVANTIL_COM1", (dir + "/reader").c_str(), 1);
    setenv("QUORVANTIL_COM2", (dir + "/absent").c_str(), 1);
    setenv("QUORVANTIL_COM3", (roots.dev + "/ttyACM1").c_str(), 1);
    const std::vector<std::string> expected = {roots.dev + "/ttyACM1", roots.dev + "/ttyUSB0",
                                               dir + "/reader"};
    EXPECT_EQ(cli_ports_candidates(cli_ports_scan(roots)), expected);
    // With no port named only the USB ones count: one is used, two are asked about.
    const std::vector<std::string> usb = {roots.dev + "/ttyACM1", roots.dev + "/ttyUSB0"};
    EXPECT_EQ(cli_ports_usb(cli_ports_scan(roots)), usb);
    unlink((roots.dev + "/ttyUSB0").c_str());
    EXPECT_EQ(cli_ports_usb(cli_ports_scan(roots)), std::vector<std::string>{roots.dev + "/ttyACM1"});
}
#endif

} // namespace
