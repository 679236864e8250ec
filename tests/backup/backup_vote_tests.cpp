// The vote on several reads and what it says of the cartridge: the image,
// the bytes without a majority, and the line it names, on reads made here
// as a dirty contact would spoil them.
#include "check_report.h"
#include "backup_vote.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

BackupBytes bytes_of(const std::string &text)
{
    return BackupBytes(text.begin(), text.end());
}

// A ROM of `size` bytes that looks like code: every value, no pattern.
BackupBytes rom_made(std::size_t size)
{
    BackupBytes rom(size);
    std::uint32_t state = 12345;
    for (unsigned char &byte : rom) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<unsigned char>(state >> 16);
    }
    return rom;
}

// Reads of `rom` in which `spoil` changes the bytes it picks.
template <typename Spoil>
std::vector<BackupBytes> reads_spoilt(const BackupBytes &rom, int count, Spoil spoil)
{
    std::vector<BackupBytes> reads(static_cast<std::size_t>(count), rom);
    std::uint32_t state = 99;
    for (BackupBytes &read : reads)
        for (std::size_t offset = 0; offset < read.size(); ++offset) {
            state = state * 1103515245u + 12345u;
            spoil(offset, (state >> 16) % 200 == 0, &read[offset]);
        }
    return reads;
}

// The vote's lines as the checker's report prints them, for these reads.
std::string report_text(const BackupVote &vote, const std::vector<BackupBytes> &reads)
{
    CheckReport report{"rom.gb"};
    testing::internal::CaptureStdout();
    backup_vote_report(&report, vote, backup_vote_agreement(reads), false);
    return testing::internal::GetCapturedStdout();
}

TEST(BackupVote, ImageAndCountsOfSmallReads)
{
    struct Case {
        std::vector<const char *> reads;
        const char *image;
        long long unstable;
        long long no_majority;
        long long first_no_majority;
    };
    const Case cases[] = {
        {{"abcd", "abcd", "abcd"}, "abcd", 0, 0, -1},
        {{"abcd", "aXcd", "abcd"}, "abcd", 1, 0, -1},
        // A byte read three ways in three reads: no majority, the lowest.
        {{"abcd", "abXd", "abYd"}, "abXd", 1, 1, 2},
        // Two against two is no strict majority either.
        {{"abcd", "abcd", "aXcd", "aXcd"}, "aXcd", 1, 1, 1},
        {{"abcd", "aXcd", "aXcd", "abcd", "aXcd"}, "aXcd", 1, 0, -1},
        // As long as most reads are; a short read votes for none past its end.
        {{"abcd", "abcd", "ab"}, "abcd", 2, 0, -1},
        {{"abcd", "ab", "ab"}, "ab", 0, 0, -1},
        {{"abcd", "abc", "ab"}, "abc", 1, 0, -1},
        {{"abcd", "abX", "ab"}, "abX", 1, 1, 2},
        {{"", "", ""}, "", 0, 0, -1},
    };
    for (const Case &c : cases) {
        std::vector<BackupBytes> reads;
        std::string shown;
        for (const char *read : c.reads) {
            reads.push_back(bytes_of(read));
            shown += std::string(read) + " ";
        }
        SCOPED_TRACE(shown);
        const BackupVote vote = backup_vote(reads);
        EXPECT_EQ(vote.image, bytes_of(c.image));
        EXPECT_EQ(vote.unstable, c.unstable);
        EXPECT_EQ(vote.no_majority, c.no_majority);
        EXPECT_EQ(vote.first_no_majority, c.first_no_majority);
    }
}

TEST(BackupVote, FlipsCountTheBitsThatDifferFromTheVote)
{
    // 'c' 0x63 read as 0x6B (D3) and as 0x62 (D0): no majority, both bits.
    const std::vector<BackupBytes> reads = {bytes_of("c"), bytes_of("k"), bytes_of("b")};
    const BackupVote vote = backup_vote(reads);
    EXPECT_EQ(vote.image, bytes_of("b"));
    const long long expected[8] = {1, 0, 0, 1, 0, 0, 0, 0};
    for (int bit = 0; bit < 8; ++bit)
        EXPECT_EQ(vote.flips[bit], expected[bit]) << "D" << bit;
    const std::string text = report_text(vote, reads);
    EXPECT_TRUE(text.find("vote: BAD 3 reads, 3 whole, 1 unstable byte; no two whole reads are "
                          "the same, the closest two 1 byte apart: the image is unverified; ") !=
                std::string::npos)
        << text;
}

TEST(BackupVote, AddressesAreThoseOnTheCartridgesPins)
{
    const std::pair<std::size_t, unsigned> cases[] = {
        {0x0000, 0x0000}, {0x3FFF, 0x3FFF}, {0x4000, 0x4000}, {0x7FFF, 0x7FFF},
        {0x8000, 0x4000}, {0x8123, 0x4123}, {0x1FC000, 0x4000},
    };
    for (const auto &c : cases)
        EXPECT_EQ(backup_vote_rom_address(c.first), c.second) << c.first;
}

TEST(BackupVote, CleanReadsReportNoUnstableByteAndNoDiagnosis)
{
    const BackupBytes rom = rom_made(0x10000);
    const BackupVote vote = backup_vote({rom, rom, rom});
    EXPECT_EQ(vote.image, rom);
    EXPECT_EQ(backup_vote_diagnosis(vote), "");
    EXPECT_EQ(report_text(vote, {rom, rom, rom}),
              "rom.gb: vote: OK 3 reads, 3 whole, 0 unstable bytes; 3 whole reads are the image "
              "byte for byte\n");
}

TEST(BackupVote, DiagnosisNamesTheLineThatFails)
{
    const BackupBytes rom = rom_made(0x10000);
    struct Case {
        const char *name;
        std::vector<BackupBytes> reads;
        const char *sentence;
    };
    const Case cases[] = {
        {"D3 flips",
         reads_spoilt(rom, 3, [](std::size_t, bool hit, unsigned char *byte) {
             if (hit)
                 *byte ^= 0x08;
         }),
         "every flip is on data line D3: clean the cartridge's contacts (D3, pin 25)"},
        {"A14 set reads bank 0",
         reads_spoilt(rom, 5,
                      [&rom](std::size_t offset, bool hit, unsigned char *byte) {
                          if (hit && offset >= 0x4000)
                              *byte = rom[offset % 0x4000];
                      }),
         "every unstable byte has address line A14 set, against 75% of the ROM's bytes: clean "
         "the cartridge's contacts (A14, pin 20)"},
        {"A2 set reads A2 low",
         reads_spoilt(rom, 3,
                      [&rom](std::size_t offset, bool hit, unsigned char *byte) {
                          if (hit && (offset & 4) != 0)
                              *byte = rom[offset & ~std::size_t{4}];
                      }),
         "every unstable byte has address line A2 set, against 50% of the ROM's bytes: clean "
         "the cartridge's contacts (A2, pin 8)"},
        {"anything anywhere",
         reads_spoilt(rom, 3, [](std::size_t offset, bool hit, unsigned char *byte) {
             if (hit)
                 *byte = static_cast<unsigned char>(*byte ^ (offset * 37 + 1));
         }),
         "no one data or address line stands out: clean the cartridge's contacts and read it "
         "again"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const BackupVote vote = backup_vote(c.reads);
        ASSERT_GT(vote.unstable, 0);
        EXPECT_EQ(vote.no_majority, 0);
        EXPECT_EQ(vote.image, rom);
        const std::string diagnosis = backup_vote_diagnosis(vote);
        EXPECT_EQ(diagnosis, "unstable: " + std::to_string(vote.unstable) + " bytes; " + c.sentence);
        EXPECT_NE(report_text(vote, c.reads).find("rom.gb: diagnosis: INFO " + diagnosis + "\n"),
                  std::string::npos);
    }
}

TEST(BackupVote, ReportShowsTheLinesBehindTheDiagnosis)
{
    const BackupBytes rom = rom_made(0x10000);
    const std::vector<BackupBytes> reads =
        reads_spoilt(rom, 3, [&rom](std::size_t offset, bool hit, unsigned char *byte) {
            if (hit && offset >= 0x4000)
                *byte = rom[offset % 0x4000];
        });
    const BackupVote vote = backup_vote(reads);
    const std::string text = report_text(vote, reads);
    EXPECT_NE(text.find(", A14 100% (75%) far more, A15 0% (0%)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("banks: INFO unstable bytes in 3 of 4 banks;"), std::string::npos) << text;
    EXPECT_EQ(vote.bank_unstable[0], 0);
    // Every byte has a strict majority, and the voted image is the ROM, but
    // no two reads are the same: that is no confirmation.
    EXPECT_EQ(vote.no_majority, 0);
    EXPECT_EQ(vote.image, rom);
    EXPECT_NE(text.find("vote: BAD 3 reads, 3 whole, " + std::to_string(vote.unstable) +
                        " unstable bytes; no two whole reads are the same"),
              std::string::npos)
        << text;
}

} // namespace
