// The backup jobs' files: where two images part and the name of a save's
// backup, on real files in a scratch folder.
#include "backup_files.h"
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <ctime>

#include <sys/stat.h>

namespace {

BackupBytes bytes_of(const std::string &text)
{
    return BackupBytes(text.begin(), text.end());
}

TEST(BackupCompare, FirstOffsetAndCountOfDifferingBytes)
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

TEST(BackupName, BesideTheFileWithTheStampInPlaceOfItsExtension)
{
    std::string dir = scratch_make("BackupName");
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

} // namespace
