// The command line's parts that decide what it prints: the progress line
// and the port list's line.
#include "cli_ports.h"
#include "cli_progress.h"

#include <gtest/gtest.h>

namespace {

// Whole lines are compared, so padding counts too: the percentage fills three places. In the
// second case 1023 KiB are still to come at 1 KiB/s, and 1023 s are 17:03.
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
    // 9000 bytes in 2 s are 4.39 KiB/s, shown as 4.4; the byte count is not capped as the
    // percentage is.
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
