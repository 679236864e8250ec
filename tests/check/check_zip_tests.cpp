// The zip reader on archives the tests write: a damaged directory in each
// of its ways, and each bound a member must keep, down to the archive's
// total, which an end-to-end run would need a gigabyte to reach.
#include "zip_archive.h"
#include "zip_images.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes zip_of(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

void put32_at(Bytes *bytes, std::size_t at, unsigned long value)
{
    for (int k = 0; k < 4; ++k)
        (*bytes)[at + k] = static_cast<unsigned char>(value >> (8 * k));
}

void put16_at(Bytes *bytes, std::size_t at, unsigned value)
{
    (*bytes)[at] = static_cast<unsigned char>(value);
    (*bytes)[at + 1] = static_cast<unsigned char>(value >> 8);
}

TEST(ZipArchive, DamagedDirectoriesAreRefusedWithWhatIsWrong)
{
    const Bytes good = zip_of(test_zip_bytes({{"a.gb", std::string(300, 'a')}, {"b.gb", "bbbb"}}));
    const std::size_t end = good.size() - 22;
    struct Damage {
        const char *name;
        void (*apply)(Bytes *bytes, std::size_t end);
        const char *reason;
    };
    const Damage damages[] = {
        {"nothing", [](Bytes *b, std::size_t) { b->clear(); }, "no zip end record"},
        {"cut", [](Bytes *b, std::size_t e) { b->resize(e + 10); }, "no zip end record"},
        {"zip64", [](Bytes *b, std::size_t e) { put16_at(b, e + 10, 0xFFFF); }, "a ZIP64 archive"},
        {"disks", [](Bytes *b, std::size_t e) { put16_at(b, e + 4, 1); }, "split over several disks"},
        {"directory past end", [](Bytes *b, std::size_t e) { put32_at(b, e + 16, static_cast<unsigned long>(e)); },
         "does not lie before its end record"},
        {"too many members", [](Bytes *b, std::size_t e) { put16_at(b, e + 8, 9); put16_at(b, e + 10, 9); },
         "9 members cannot fit"},
        {"entry moved", [](Bytes *b, std::size_t e) {
             const unsigned long offset = (*b)[e + 16] | (*b)[e + 17] << 8;
             put32_at(b, e + 16, offset + 1);
             put32_at(b, e + 12, ((*b)[e + 12] | (*b)[e + 13] << 8) - 1);
         },
         "entry 1 is not where the directory says"},
        // Found by the fuzz target: the first entry read, the second damaged.
        {"second entry damaged", [](Bytes *b, std::size_t e) {
             const unsigned long offset = (*b)[e + 16] | (*b)[e + 17] << 8;
             (*b)[offset + 46 + 4] = 0;
         },
         "entry 2 is not where the directory says"},
        {"name past directory", [](Bytes *b, std::size_t e) {
             const unsigned long offset = (*b)[e + 16] | (*b)[e + 17] << 8;
             put16_at(b, offset + 28, 5000);
         },
         "entry 1 runs past the directory's end"},
    };
    for (const Damage &damage : damages) {
        SCOPED_TRACE(damage.name);
        Bytes bytes = good;
        damage.apply(&bytes, end);
        std::vector<ZipMember> members;
        std::string reason;
        EXPECT_FALSE(zip_directory_read(bytes.data(), bytes.size(), &members, &reason));
        EXPECT_NE(reason.find(damage.reason), std::string::npos) << reason;
        EXPECT_TRUE(members.empty());
    }
    std::vector<ZipMember> members;
    std::string reason;
    ASSERT_TRUE(zip_directory_read(good.data(), good.size(), &members, &reason)) << reason;
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].name, "a.gb");
    EXPECT_EQ(members[1].size, 4u);
}

// What a member read refuses, and the bytes it gives when it is whole.
TEST(ZipArchive, MemberReadsKeepEveryBound)
{
    TestZipMember stored_short{"short.gb", "abcdef", false, 5};
    TestZipMember huge{"huge.gb", "x", false, (64ll << 20) + 1};
    TestZipMember method{"m.gb", "abc", false};
    const Bytes archive = zip_of(test_zip_bytes({{"a.gb", std::string(5000, 'a')}, stored_short, huge,
                                                 {"b.gb", std::string(3000, 'b')}, method}));
    std::vector<ZipMember> members;
    std::string reason;
    ASSERT_TRUE(zip_directory_read(archive.data(), archive.size(), &members, &reason)) << reason;
    members[4].method = 12; // bzip2

    ZipBudget budget;
    Bytes out;
    ASSERT_TRUE(zip_member_read(archive.data(), archive.size(), members[0], &budget, &out, &reason))
        << reason;
    EXPECT_EQ(out, Bytes(5000, 'a'));
    EXPECT_EQ(budget.left, zip_total_max_bytes - 5000);
    EXPECT_FALSE(zip_member_read(archive.data(), archive.size(), members[1], &budget, &out, &reason));
    EXPECT_EQ(reason, "declares 5 bytes from 6 stored: damaged");
    EXPECT_FALSE(zip_member_read(archive.data(), archive.size(), members[2], &budget, &out, &reason));
    EXPECT_EQ(reason, "declares 67108865 bytes, more than the 67108864 an image may hold: refused unread");
    EXPECT_FALSE(zip_member_read(archive.data(), archive.size(), members[4], &budget, &out, &reason));
    EXPECT_EQ(reason, "packed by compression method 12, neither stored (0) nor deflated (8)");
    // The archive's total: a member past what is left is refused unread.
    budget.left = 2999;
    EXPECT_FALSE(zip_member_read(archive.data(), archive.size(), members[3], &budget, &out, &reason));
    EXPECT_EQ(reason, "would take the archive's members past 1073741824 bytes in all: refused unread");
    budget.left = 3000;
    EXPECT_TRUE(zip_member_read(archive.data(), archive.size(), members[3], &budget, &out, &reason));
    EXPECT_EQ(budget.left, 0u);

    // Deflated data cut short, or not deflate at all.
    ZipMember cut = members[0];
    cut.packed /= 2;
    budget = ZipBudget();
    EXPECT_FALSE(zip_member_read(archive.data(), archive.size(), cut, &budget, &out, &reason));
    EXPECT_EQ(reason, "damaged: its deflated data ends before the stream does");
    Bytes garbage = archive;
    const std::size_t data = 30 + members[0].name.size();
    for (std::size_t k = 0; k < 8; ++k)
        garbage[data + k] = 0xFF;
    EXPECT_FALSE(zip_member_read(garbage.data(), garbage.size(), members[0], &budget, &out, &reason));
    EXPECT_EQ(reason.rfind("damaged: its deflated data is not valid (zlib: ", 0), 0u) << reason;
}

// An empty file is a member like any other, deflated too (a deflate
// stream of an end block alone, as Python's zipfile writes it): an empty
// save in a zip is read as 0 bytes, not called damaged.
TEST(ZipArchive, EmptyMembersStoredOrDeflatedReadAsNoBytes)
{
    const Bytes archive = zip_of(test_zip_bytes({{"stored.sav", "", false}, {"deflated.sav", ""}}));
    std::vector<ZipMember> members;
    std::string reason;
    ASSERT_TRUE(zip_directory_read(archive.data(), archive.size(), &members, &reason)) << reason;
    ASSERT_EQ(members.size(), 2u);
    EXPECT_GT(members[1].packed, 0u);
    for (const ZipMember &member : members) {
        ZipBudget budget;
        Bytes out; // no buffer at all, as a member read fresh has
        EXPECT_TRUE(zip_member_read(archive.data(), archive.size(), member, &budget, &out, &reason))
            << member.name << ": " << reason;
        EXPECT_TRUE(out.empty()) << member.name;
    }
}

} // namespace
