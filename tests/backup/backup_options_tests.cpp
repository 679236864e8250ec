// The checks of a command's options that every front end makes alike: the
// refusal each returns is the text the user reads.
#include "backup_camera.h"
#include "backup_dump.h"
#include "backup_port.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// In the table a refusal is com 0 with search false, so one row states both the return value and
// the choice. The COM prefix is taken in either case, but auto in lower case alone. The number may
// have no padding: 00005 is refused though its value is 5.
TEST(BackupPortNamed, AutoOrACOMNumberFrom1To16ElseTheRefusal)
{
    struct Case {
        const char *text;
        int com;     // the number taken, 0 for a refusal
        bool search; // auto
    } const cases[] = {
        {"auto", 0, true}, {"5", 5, false},     {"COM5", 5, false}, {"com16", 16, false},
        {"1", 1, false},   {"cOm7", 7, false},  {"17", 0, false},   {"COM0", 0, false},
        {"0", 0, false},   {"5x", 0, false},    {"", 0, false},     {"COM", 0, false},
        {"-1", 0, false},  {"00005", 0, false}, {"AUTO", 0, false}, {"COM 5", 0, false},
    };
    for (const Case &c : cases) {
        // Both are fresh for each row, so nothing from an accepted row can reach the next. The two
        // checks on the choice run for refused rows too: a refusal has to leave 0 and false
        // behind, not a half-read number such as the 5 of "5x".
        BackupPortChoice choice;
        std::string refusal;
        const bool taken = backup_port_named(c.text, &choice, &refusal);
        EXPECT_EQ(taken, c.com > 0 || c.search) << c.text;
        EXPECT_EQ(choice.com_number, c.com) << c.text;
        EXPECT_EQ(choice.search, c.search) << c.text;
        if (!taken) {
            EXPECT_EQ(refusal, std::string("--port takes a COM port from 1 to 16, as 5 or COM5, not '") +
                                   c.text + "'; --device names any other");
        }
    }
}

TEST(BackupDumpRomOptions, RetriesRangeAndTheReadsCombinations)
{
    struct Case {
        int retries;
        bool twice;
        int reads;
        bool keep_reads;
        const char *refusal; // "" when taken
    } const cases[] = {
        {0, false, 0, false, ""},
        {100, true, 0, false, ""},
        {0, false, 3, true, ""},
        {-1, false, 0, false, "--retries takes 0 to 100, not -1"},
        {101, false, 0, false, "--retries takes 0 to 100, not 101"},
        {0, true, 5, false, "--twice excludes --reads"},
        {2, false, 5, false, "--retries excludes --reads"},
        {0, false, 0, true, "--keep-reads requires --reads"},
    };
    for (const Case &c : cases) {
        BackupDumpRomOptions options;
        options.retries = c.retries;
        options.twice = c.twice;
        options.reads = c.reads;
        options.keep_reads = c.keep_reads;
        std::string refusal;
        // An empty refusal in the table means the options are taken, so its first character gives
        // the expected return value.
        EXPECT_EQ(backup_dump_rom_options_check(options, &refusal), *c.refusal == '\0')
            << c.refusal;
        EXPECT_EQ(refusal, c.refusal);
    }
}

TEST(BackupDumpRomOptions, NamingByTheDatOrTheTitle)
{
    BackupDumpRomOptions options;
    std::string refusal;
    // One options object goes through all three calls on purpose. "dat" has to clear the flag that
    // "title" set, which a call that could just set it would fail.
    EXPECT_TRUE(backup_dump_rom_naming("title", &options, &refusal));
    EXPECT_TRUE(options.name_title);
    EXPECT_TRUE(backup_dump_rom_naming("dat", &options, &refusal));
    EXPECT_FALSE(options.name_title);
    EXPECT_FALSE(backup_dump_rom_naming("rom", &options, &refusal));
    EXPECT_EQ(refusal, "--name takes dat or title, not 'rom'");
}

TEST(BackupCameraOptions, ScaleFrom1To16)
{
    // 1 and 16 are the ends of the range, 0 and 17 the first values beyond them, and -3 shows that
    // the sign reaches the text.
    for (int scale : {0, 1, 16, 17, -3}) {
        BackupCameraOptions options;
        options.scale = scale;
        std::string refusal;
        const bool taken = scale >= 1 && scale <= 16;
        EXPECT_EQ(backup_camera_options_check(options, &refusal), taken) << scale;
        EXPECT_EQ(refusal, taken ? "" : "--scale takes 1 to 16, not " + std::to_string(scale));
    }
}

} // namespace
