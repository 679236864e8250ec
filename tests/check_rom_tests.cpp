// The checker's parts on their own: header fields and checksums, the size
// verdicts, how a file's kind and a save's ROM image are found, and how raw
// header bytes are shown on one line.
#include "check_images.h"
#include "check_report.h"
#include "e2e_support.h"
#include "image_file.h"
#include "rom_header.h"
#include "save_companion.h"
#include "size_fit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CheckRomHeader, ChecksumsOfHandWorkedImages)
{
    // All zeros: 25 header bytes each subtract 1, so 0x100 - 25 = 0xE7; the
    // global sum ignores whatever 0x14E-0x14F hold.
    ImageBytes zeros(0x8000, 0x00);
    // Bytes that are not zero here would show up in the global sum if it failed to skip them.
    zeros[0x14E] = 0xFF;
    zeros[0x14F] = 0xFF;
    EXPECT_EQ(rom_header_checksum_compute(zeros), 0xE7u);
    EXPECT_EQ(rom_global_checksum_compute(zeros), 0x0000u);
    // Storing the header checksum raises the global sum by just that byte, from 0 to 0xE7.
    zeros[0x14D] = 0xE7;
    EXPECT_EQ(rom_global_checksum_compute(zeros), 0x00E7u);

    // All 0xFF: 25 * 0x100 is 0 in 8 bits; (0x8000 - 2) * 0xFF wraps to 0x7E02.
    const ImageBytes ones(0x8000, 0xFF);
    EXPECT_EQ(rom_header_checksum_compute(ones), 0x00u);
    EXPECT_EQ(rom_global_checksum_compute(ones), 0x7E02u);
}

TEST(CheckRomHeader, ReadsTheFieldsAndStoredChecksums)
{
    ImageBytes rom = test_rom_build("POCKET", 0x1B, 0x05, 0x03, 0x8000);
    const RomHeader header = rom_header_read(rom);
    EXPECT_EQ(header.title, "POCKET");
    EXPECT_EQ(header.cartridge_type, 0x1B);
    EXPECT_EQ(header.rom_code, 0x05);
    EXPECT_EQ(header.ram_code, 0x03);
    // The expected sums come from the test helpers, and the two checks after these hold the
    // program's own computation to the same stored values. A mistake in either reading or
    // computing therefore shows by itself.
    EXPECT_EQ(header.header_checksum_stored, test_rom_header_checksum(rom));
    EXPECT_EQ(header.global_checksum_stored, test_rom_global_checksum(rom));
    EXPECT_EQ(rom_header_checksum_compute(rom), header.header_checksum_stored);
    EXPECT_EQ(rom_global_checksum_compute(rom), header.global_checksum_stored);
}

TEST(CheckRomHeader, TitleStopsAtTheFirstZeroOrTakesAllSixteenBytes)
{
    // Sixteen letters fill 0x134 to 0x143 with no zero to end them, so the reader has to stop by
    // count.
    ImageBytes rom = test_rom_build("ABCDEFGHIJKLMNOP", 0, 0, 0, 0x8000);
    EXPECT_EQ(rom_header_read(rom).title, "ABCDEFGHIJKLMNOP");
    rom[0x143] = 0x80; // the colour flag of a CGB cartridge sits in the last byte
    EXPECT_EQ(rom_header_read(rom).title, "ABCDEFGHIJKLMNO\x80");
    // 0x138 is the fifth title byte, so four letters remain. The letters after it are still in the
    // image and must not come back.
    rom[0x138] = 0;
    EXPECT_EQ(rom_header_read(rom).title, "ABCD");
    rom[0x134] = 0;
    EXPECT_EQ(rom_header_read(rom).title, "");
}

TEST(CheckRomHeader, ChecksumsFollowTheBytesTheyCover)
{
    // At 0x10000 bytes the last offset is 0xFFFF, which the table below uses to show that the
    // global sum runs to the very end of the image.
    const ImageBytes good = test_rom_build("COVER", 1, 1, 0, 0x10000);
    const unsigned header_sum = rom_header_checksum_compute(good);
    const unsigned global_sum = rom_global_checksum_compute(good);
    struct Change {
        std::size_t offset;
        bool header_moves;
        bool global_moves;
    };
    const Change changes[] = {
        {0x133, false, true}, // just before the header's covered range
        {0x134, true, true},
        {0x14C, true, true},
        {0x14D, false, true}, // the header checksum is part of the global sum
        {0x14E, false, false},
        {0x14F, false, false},
        {0xFFFF, false, true},
    };
    for (const Change &change : changes) {
        ImageBytes rom = good;
        // Flipping the lowest bit changes a byte by exactly 1, up or down. Neither an 8-bit nor a
        // 16-bit sum can wrap back to its old value from that, so a covered byte must move its
        // sum.
        rom[change.offset] ^= 0x01;
        EXPECT_EQ(rom_header_checksum_compute(rom) != header_sum, change.header_moves)
            << "byte " << change.offset;
        EXPECT_EQ(rom_global_checksum_compute(rom) != global_sum, change.global_moves)
            << "byte " << change.offset;
    }
}

TEST(CheckSizeFit, TellsShortExactLongAndOverRead)
{
    const std::size_t size = 0x8000;
    const ImageBytes rom = test_rom_build("SIZES", 0, 0, 0, size);
    // Works on a copy, so rom stays the reference and calls can be nested:
    // with_tail(with_tail(rom)) is three copies of rom in a row.
    auto with_tail = [&](const ImageBytes &tail) {
        ImageBytes image = rom;
        image.insert(image.end(), tail.begin(), tail.end());
        return image;
    };
    // The first 300 bytes again with only the last one inverted. A comparison that stopped one
    // byte early would take this tail for an over-read.
    ImageBytes almost_repeat(rom.begin(), rom.begin() + 300);
    almost_repeat[299] ^= 0xFF;
    struct Case {
        const char *name;
        ImageBytes image;
        SizeFit fit;
    };
    // The foreign byte 0x00 differs from the first byte of rom, which the build pattern makes 5,
    // so it can't pass as the start of a repeat. In the case read on twice the tail is longer than
    // the ROM itself, so the comparison has to start over at the ROM's first byte.
    const Case cases[] = {
        {"short by one", ImageBytes(rom.begin(), rom.end() - 1), SizeFit::short_of},
        {"exact", rom, SizeFit::exact},
        {"one foreign byte more", with_tail({0x00}), SizeFit::long_of},
        {"read on once", with_tail(rom), SizeFit::over_read},
        {"read on twice", with_tail(with_tail(rom)), SizeFit::over_read},
        {"read on part way", with_tail(ImageBytes(rom.begin(), rom.begin() + 300)),
         SizeFit::over_read},
        {"tail differs in its last byte", with_tail(almost_repeat), SizeFit::long_of},
    };
    // Comparing the words makes a failure readable. The std::string on one side is needed, as two
    // char pointers would be compared by address.
    for (const Case &c : cases)
        EXPECT_EQ(size_fit_word(size_fit_rom(c.image, size)), std::string(size_fit_word(c.fit)))
            << c.name;
    // This comparison sees only the two sizes, so it has no over-read verdict to give. An expected
    // size of 0 still makes one byte too long.
    EXPECT_EQ(size_fit_compare(8192, 8192), SizeFit::exact);
    EXPECT_EQ(size_fit_compare(8191, 8192), SizeFit::short_of);
    EXPECT_EQ(size_fit_compare(1, 0), SizeFit::long_of);
}

TEST(CheckImageFile, KindComesFromTheExtensionInAnyCase)
{
    struct Case {
        const char *path;
        ImageKind kind;
    };
    // Only the last extension of the last path part counts: game.gb.bak is no ROM, and the dot in
    // the folder name dumps.gb lends nothing to the file game.
    const Case cases[] = {
        {"game.gb", ImageKind::rom},       {"GAME.GB", ImageKind::rom},
        {"dumps/game.gbc", ImageKind::rom}, {"Game.Gbc", ImageKind::rom},
        {"game.sav", ImageKind::save},     {"C:\\dumps\\GAME.SAV", ImageKind::save},
        {"game.gb.bak", ImageKind::other}, {"game", ImageKind::other},
        {"dumps.gb/game", ImageKind::other}, {"game.gbx", ImageKind::other},
    };
    for (const Case &c : cases)
        EXPECT_EQ(static_cast<int>(image_kind_of(c.path)), static_cast<int>(c.kind)) << c.path;
}

TEST(CheckImageFile, ReadsEveryByteOrSaysWhyNot)
{
    const std::string dir = scratch_make("CheckImageFileRead");
    // i * 7 repeats every 256 bytes, and i >> 9 shifts the pattern every 512. A chunk dropped,
    // doubled or swapped with its neighbour while reading therefore changes the content, not just
    // the length.
    std::string bytes;
    for (int i = 0; i < 200000; ++i)
        bytes.push_back(static_cast<char>(i * 7 + (i >> 9)));
    file_write(dir + "/big.gb", bytes);
    std::vector<unsigned char> read;
    std::string error;
    ASSERT_TRUE(image_read(dir + "/big.gb", &read, &error)) << error;
    EXPECT_EQ(std::string(read.begin(), read.end()), bytes);

    file_write(dir + "/empty.sav", "");
    // read still holds the 200000 bytes of the file before, so finding it empty also shows that
    // old content is replaced. An empty file counts as a successful read.
    ASSERT_TRUE(image_read(dir + "/empty.sav", &read, &error)) << error;
    EXPECT_TRUE(read.empty());

    EXPECT_FALSE(image_read(dir + "/missing.gb", &read, &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
    EXPECT_FALSE(image_read(dir, &read, &error)); // a folder holds no image
    scratch_remove(dir);
}

TEST(CheckSaveCompanion, PrefersTheNamedRomOfTheSameNameThenTheOnlyOneThenTheOneBeside)
{
    const std::string dir = scratch_make("CheckSaveCompanion");
    // The content is no ROM image, which doesn't matter here: the search goes by names.
    file_write(dir + "/game.gb", "beside");
    const std::string save = dir + "/game.sav";
    file_write(save, "");
    file_write(dir + "/lonely.sav", "");
    struct Case {
        const char *name;
        std::string save;
        std::vector<std::string> command_line;
        std::string companion;
    };
    // The paths other.gb, a.gb, b.gb and elsewhere/game.gbc are never created, so a ROM named on
    // the command line is taken without looking for it on disk. The first case matches on the name
    // without folder or extension, game against game. In the second, other.gb wins although
    // game.gb lies beside the save.
    const Case cases[] = {
        {"same name elsewhere on the command line", save,
         {"other.gb", "elsewhere/game.gbc", save}, "elsewhere/game.gbc"},
        {"the only ROM image named", save, {"other.gb", save}, "other.gb"},
        {"two other ROM images: the one beside", save, {"a.gb", "b.gb", save}, dir + "/game.gb"},
        {"nothing named: the one beside", save, {save}, dir + "/game.gb"},
        {"nothing anywhere", dir + "/lonely.sav", {dir + "/lonely.sav"}, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(save_companion_find(c.save, c.command_line), c.companion) << c.name;
    scratch_remove(dir);
}

TEST(CheckReport, QuotesRawHeaderBytesOnOneLine)
{
    struct Case {
        std::string raw;
        const char *shown;
    };
    // Quote and backslash are shown as hex too, so the closing quote and a real escape can't be
    // mistaken for title bytes. The length 9 counts LINE, the newline, TWO and 0x7F: 4 + 1 + 3 +
    // 1.
    const Case cases[] = {
        {"TETRIS", "\"TETRIS\""},
        {"", "\"\""},
        {"CGB GAME\x80", "\"CGB GAME\\x80\""},
        {"A\"B\\C", "\"A\\x22B\\x5CC\""},
        {std::string("LINE\nTWO\x7F", 9), "\"LINE\\x0ATWO\\x7F\""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(report_quoted(c.raw), c.shown);
    // The second argument is the number of digits, filled up with zeros on the left.
    EXPECT_EQ(report_hex(0x3, 2), "0x03");
    EXPECT_EQ(report_hex(0xBEEF, 4), "0xBEEF");
}

} // namespace
