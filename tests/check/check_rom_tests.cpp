// The checker's parts on their own: header fields and checksums, the boot
// logo, the size verdicts, how a file's kind and a save's ROM image are
// found, which files are read and how far, and how raw header bytes and
// names are shown on one line.
#include "check_images.h"
#include "check_report.h"
#include "e2e_support.h"
#include "header_info.h"
#include "digest.h"
#include "image_file.h"
#include "image_scan.h"
#include "line_scan.h"
#include "rom_header.h"
#include "save_companion.h"
#include "size_fit.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Small cartridge images are built in memory, or files in a scratch folder, and handed to one part
// of the checker at a time; the answer is compared with a hand-worked value, an exact text or a
// second computation. Header tests alter single bytes of an image from test_rom_build and pass it
// straight to the readers, while scan and file tests go through the disk. Tables of rows run
// through one loop, so a new case is usually one more row. Tests that make a scratch folder build
// their paths from it and remove it as their last step.
TEST(CheckRomHeader, ChecksumsOfHandWorkedImages)
{
    // All zeros: 25 header bytes each subtract 1, so 0x100 - 25 = 0xE7; the
    // global sum ignores whatever 0x14E-0x14F hold.
    ImageBytes zeros(0x8000, 0x00);
    zeros[0x14E] = 0xFF;
    zeros[0x14F] = 0xFF;
    EXPECT_EQ(rom_header_checksum_compute(zeros), 0xE7u);
    EXPECT_EQ(rom_global_checksum_compute(zeros), 0x0000u);
    zeros[0x14D] = 0xE7;
    EXPECT_EQ(rom_global_checksum_compute(zeros), 0x00E7u);

    // All 0xFF: 25 * 0x100 is 0 in 8 bits; (0x8000 - 2) * 0xFF wraps to 0x7E02.
    const ImageBytes ones(0x8000, 0xFF);
    EXPECT_EQ(rom_header_checksum_compute(ones), 0x00u);
    EXPECT_EQ(rom_global_checksum_compute(ones), 0x7E02u);
}

// The stored checksums are checked from two sides: against the test helpers' sums and against the
// checker's own compute functions. The codes are read as plain bytes, so it does not matter that
// ROM code 0x05 stands for far more than the 0x8000 bytes built here.
TEST(CheckRomHeader, ReadsTheFieldsAndStoredChecksums)
{
    ImageBytes rom = test_rom_build("POCKET", 0x1B, 0x05, 0x03, 0x8000);
    const RomHeader header = rom_header_read(rom);
    EXPECT_EQ(header.title, "POCKET");
    EXPECT_EQ(header.cartridge_type, 0x1B);
    EXPECT_EQ(header.rom_code, 0x05);
    EXPECT_EQ(header.ram_code, 0x03);
    EXPECT_EQ(header.header_checksum_stored, test_rom_header_checksum(rom));
    EXPECT_EQ(header.global_checksum_stored, test_rom_global_checksum(rom));
    EXPECT_EQ(rom_header_checksum_compute(rom), header.header_checksum_stored);
    EXPECT_EQ(rom_global_checksum_compute(rom), header.global_checksum_stored);
}

// The title field is 0x134 to 0x143. The edits build on each other from the back to the front: a
// zero at 0x138, the fifth byte, leaves four letters, and a zero at 0x134 leaves none. With no
// zero at all, the reader has to stop by count after 16 bytes.
TEST(CheckRomHeader, TitleStopsAtTheFirstZeroOrTakesAllSixteenBytes)
{
    ImageBytes rom = test_rom_build("ABCDEFGHIJKLMNOP", 0, 0, 0, 0x8000);
    EXPECT_EQ(rom_header_read(rom).title, "ABCDEFGHIJKLMNOP");
    rom[0x143] = 0x80; // the colour flag of a CGB cartridge sits in the last byte
    EXPECT_EQ(rom_header_read(rom).title, "ABCDEFGHIJKLMNO\x80");
    rom[0x138] = 0;
    EXPECT_EQ(rom_header_read(rom).title, "ABCD");
    rom[0x134] = 0;
    EXPECT_EQ(rom_header_read(rom).title, "");
}

// The logo table drawn as the console shows it: each 4x4 tile is two
// bytes, a nibble per row, twelve tiles across the top half and twelve
// across the bottom.  A wrong bit anywhere shows as a stray pixel here.
TEST(CheckRomHeader, BootLogoDrawsTheNameItShouldDraw)
{
    const char *const expected[8] = {
        "##...##.##.............................##.......",
        "###..##.##........##...................##.......",
        "###..##..........####..................##.......",
        "##.#.##.##.##.##..##..####..##.##...#####..####.",
        "##.#.##.##.###.##.##.##..##.###.##.##..##.##..##",
        "##..###.##.##..##.##.######.##..##.##..##.##..##",
        "##..###.##.##..##.##.##.....##..##.##..##.##..##",
        "##...##.##.##..##.##..#####.##..##..#####..####.",
    };
    for (int row = 0; row < 8; ++row) {
        std::string line;
        for (int tile = 0; tile < 12; ++tile) {
            // Each half of the logo takes 12 tiles * 2 = 24 bytes, and each byte holds two rows of
            // one tile. Row 5 of tile 3 is in byte 1 * 24 + 3 * 2 + 0 = 30; row 7 of tile 11 is in
            // byte 24 + 22 + 1 = 47, the last of the 48.
            const unsigned char byte = rom_boot_logo[(row / 4) * 24 + tile * 2 + (row % 4) / 2];
            // The upper row of a pair is in the high nibble, so even rows shift it down and odd
            // rows mask it out.
            const unsigned nibble = row % 2 == 0 ? byte >> 4 : byte & 0xF;
            // The highest bit is the leftmost pixel, hence the count down: nibble 0xC draws
            // "##..".
            for (int bit = 3; bit >= 0; --bit)
                line += (nibble >> bit) & 1 ? '#' : '.';
        }
        EXPECT_EQ(line, expected[row]) << "row " << row;
    }
}

// The compared range is 0x104 to 0x133, both ends included. The changes add up over the test, so
// the last count of 3 is made of 0x104, 0x105 and the 0x133 altered earlier, and the first offset
// moves to the lowest of them, not the latest one changed.
TEST(CheckHeaderInfo, LogoCompareCountsTheBytesThatDifferAndFindsTheFirst)
{
    ImageBytes rom = test_rom_build("LOGO", 0, 0, 0, 0x8000);
    LogoCompare compare = header_logo_compare(rom);
    EXPECT_EQ(compare.differing, 0u);
    // XOR with a nonzero value is sure to change the byte, whatever the image holds there.
    rom[0x133] ^= 0x01; // the last logo byte; the title after it does not count
    rom[0x134] ^= 0xFF;
    rom[0x103] ^= 0xFF; // nor does the entry point before it
    compare = header_logo_compare(rom);
    EXPECT_EQ(compare.differing, 1u);
    EXPECT_EQ(compare.first_offset, 0x133u);
    rom[0x104] = 0x00;
    rom[0x105] = 0x00;
    compare = header_logo_compare(rom);
    EXPECT_EQ(compare.differing, 3u);
    EXPECT_EQ(compare.first_offset, 0x104u);
}

TEST(CheckHeaderInfo, DecodesTheFlagsCodesAndVersion)
{
    // Each row pairs a byte to store with the decoder that should notice it. The decoders share
    // one signature, so a plain function pointer is enough to call them from one loop.
    struct Case {
        std::size_t offset;
        unsigned char value;
        std::string (*decode)(const HeaderImage &);
        const char *text;
    };
    const Case cases[] = {
        {0x143, 0x80, header_cgb_text, "0x80 CGB enhanced, runs on the DMG too"},
        {0x143, 0xC0, header_cgb_text, "0xC0 CGB only"},
        {0x143, 0x00, header_cgb_text, "0x00 no CGB functions"},
        {0x143, 0x45, header_cgb_text, "0x45 no CGB functions"}, // a title's last letter
        {0x146, 0x00, header_sgb_text, "0x00 no SGB functions"},
        {0x146, 0x03, header_sgb_text, "0x03 SGB functions"}, // with old licensee 0x33
        {0x14B, 0x01, header_licensee_text, "old 0x01"},
        {0x14B, 0x33, header_licensee_text, "old 0x33 (see the new code), new \"A4\""},
        {0x14C, 0x02, header_version_text, "0x02 mask ROM version 2"},
        {0x14A, 0x00, header_destination_text, "0x00 Japan (and possibly overseas)"},
        {0x14A, 0x01, header_destination_text, "0x01 overseas only"},
        {0x14A, 0x02, header_destination_text, "0x02 Not found"},
    };
    for (const Case &c : cases) {
        ImageBytes rom = test_rom_build("INFO", 0, 0, 0, 0x8000);
        rom[0x144] = 'A';
        rom[0x145] = '4';
        // The base image has old licensee code 0x33 and new code "A4". The SGB row with 0x03 needs
        // the 0x33 to count as supported, and the licensee row with 0x33 needs the "A4" to show.
        rom[0x14B] = 0x33;
        // The row's own byte goes in last, so that a row for 0x14B replaces the 0x33 set just
        // above.
        rom[c.offset] = c.value;
        EXPECT_EQ(c.decode(rom), c.text) << std::hex << c.offset << " = " << int(c.value);
    }
    // The SGB ignores its functions unless the old licensee code is 0x33.
    ImageBytes rom = test_rom_build("INFO", 0, 0, 0, 0x8000);
    rom[0x146] = 0x03;
    rom[0x14B] = 0x01;
    EXPECT_EQ(header_sgb_text(rom),
              "0x03 SGB functions, but the SGB ignores them: the old licensee code is not 0x33");
}

// The header checksum covers 0x134 to 0x14C; the global one covers the whole image but for its own
// two bytes. The table puts a change on either side of each limit, and the image is 0x10000 bytes
// long so that 0xFFFF shows the global sum reaching past the first 32 KiB.
TEST(CheckRomHeader, ChecksumsFollowTheBytesTheyCover)
{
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
        // Flipping the lowest bit moves a byte by exactly 1, so a sum that covers it has to move
        // too and cannot wrap back to its old value. Each row starts from a fresh copy, which
        // keeps changes from cancelling one another.
        rom[change.offset] ^= 0x01;
        EXPECT_EQ(rom_header_checksum_compute(rom) != header_sum, change.header_moves)
            << "byte " << change.offset;
        EXPECT_EQ(rom_global_checksum_compute(rom) != global_sum, change.global_moves)
            << "byte " << change.offset;
    }
}

// Given to image_scan to say how long the front part is. It ignores the bytes passed in and
// answers 32 KiB, so the scan tests do not depend on how a size is read from a header.
std::size_t scan_front_32k(const std::vector<unsigned char> &)
{
    return 0x8000;
}

// Writes the image to the path and scans it with a head of rom_header_end bytes and a 32 KiB
// front. The string is built from a range, which keeps zero bytes. A failed scan is recorded, but
// the result is still returned, so the caller's comparisons run as well.
ImageScan scan_of(const std::string &path, const ImageBytes &image)
{
    file_write(path, std::string(image.begin(), image.end()));
    ImageScan scan;
    std::string error;
    EXPECT_TRUE(image_scan(path, image_max_bytes, rom_header_end, scan_front_32k, &scan, &error))
        << error;
    return scan;
}

// Reading past the end of a cartridge gives its first bytes again, so a tail that repeats the
// front marks an over-read, while other bytes there mean a longer image. The repeat may be whole,
// several times over or cut off part way.
TEST(CheckImageScan, TellsAnOverReadFromALongImage)
{
    const std::string dir = scratch_make("CheckImageScanOverRead");
    const std::size_t size = 0x8000;
    const ImageBytes rom = test_rom_build("SIZES", 0, 0, 0, size);
    // The tail always goes behind a fresh copy of rom. Nested calls therefore stack up:
    // with_tail(with_tail(rom)) is the image three times, 3 * 0x8000 = 0x18000 bytes.
    auto with_tail = [&](const ImageBytes &tail) {
        ImageBytes image = rom;
        image.insert(image.end(), tail.begin(), tail.end());
        return image;
    };
    ImageBytes almost_repeat(rom.begin(), rom.begin() + 300);
    // The one wrong byte is the last of the 300, so a comparison that gives up early, or checks
    // only the start of the tail, would wrongly call it a repeat.
    almost_repeat[299] ^= 0xFF;
    struct Case {
        const char *name;
        ImageBytes image;
        std::size_t front_size; // 0: the file is no longer than the part
        bool repeats;
    };
    const Case cases[] = {
        {"short by one", ImageBytes(rom.begin(), rom.end() - 1), 0, false},
        {"exact", rom, 0, false},
        {"one foreign byte more", with_tail({0x00}), size, false},
        {"read on once", with_tail(rom), size, true},
        {"read on twice", with_tail(with_tail(rom)), size, true},
        {"read on part way", with_tail(ImageBytes(rom.begin(), rom.begin() + 300)), size, true},
        {"tail differs in its last byte", with_tail(almost_repeat), size, false},
    };
    for (const Case &c : cases) {
        const ImageScan scan = scan_of(dir + "/image.gb", c.image);
        EXPECT_EQ(scan.size, c.image.size()) << c.name;
        EXPECT_EQ(scan.front_size, c.front_size) << c.name;
        EXPECT_EQ(scan.tail_repeats_front, c.repeats) << c.name;
    }
    // The first argument is the actual size, the second the expected one: 8191 against 8192 is
    // short by one. An expected size of 0 is valid too, and a single byte is then already too
    // long.
    EXPECT_EQ(size_fit_compare(8192, 8192), SizeFit::exact);
    EXPECT_EQ(size_fit_compare(8191, 8192), SizeFit::short_of);
    EXPECT_EQ(size_fit_compare(1, 0), SizeFit::long_of);
    scratch_remove(dir);
}

// Slices of 64 KiB, a part that ends inside one: what the scan works out on
// the way is what the whole bytes give at once (the digests from libgcrypt's
// one-shot call).
TEST(CheckImageScan, SumsAndDigestsOfTheWholeAndOfThePart)
{
    const std::string dir = scratch_make("CheckImageScanDigests");
    ImageBytes image = test_rom_build("SLICES", 0, 0, 0, 0x8000);
    // The image grows to 3 * 65536 + 4321 = 200929 bytes: three full slices and a fourth that is
    // partly filled, with the front ending half way through the first. The shifted term makes the
    // added bytes differ from slice to slice, by 65536 >> 11 = 32 at the same position, so a slice
    // taken twice or out of order changes the digests.
    while (image.size() < 3 * 65536 + 4321)
        image.push_back(static_cast<unsigned char>(image.size() * 13 + (image.size() >> 11)));
    const ImageScan scan = scan_of(dir + "/image.gb", image);
    const ImageBytes front(image.begin(), image.begin() + 0x8000);
    auto sum_of = [](const ImageBytes &bytes) {
        unsigned sum = 0;
        for (unsigned char byte : bytes)
            sum += byte;
        return sum;
    };
    EXPECT_EQ(scan.head, ImageBytes(image.begin(), image.begin() + rom_header_end));
    EXPECT_EQ(scan.byte_sum, sum_of(image));
    EXPECT_EQ(scan.front_sum, sum_of(front));
    // The running sum takes in every byte, also the stored checksum at 0x14E and 0x14F, which the
    // global checksum leaves out. The head supplies those two bytes, so the result comes from the
    // sum without a second pass over the file.
    EXPECT_EQ(rom_global_checksum_of_sum(scan.byte_sum, scan.head),
              rom_global_checksum_compute(image));
    // The names are indexed by digest kind and must stay in that order. The array has digest_kinds
    // entries, so a new kind without a name here would leave a null pointer at the end.
    const char *const attributes[digest_kinds] = {"crc", "md5", "sha1", "sha256"};
    const std::string whole_text(image.begin(), image.end()), front_text(front.begin(), front.end());
    for (int kind = 0; kind < digest_kinds; ++kind) {
        EXPECT_EQ(report_digest_hex(scan.digests.value[kind].data(), digest_sizes[kind]),
                  test_digest_hex(attributes[kind], whole_text))
            << digest_names[kind];
        EXPECT_EQ(report_digest_hex(scan.front_digests.value[kind].data(), digest_sizes[kind]),
                  test_digest_hex(attributes[kind], front_text))
            << digest_names[kind];
    }
    // Without a part asked for, or a head, nothing of it is worked out.
    ImageScan plain;
    std::string error;
    ASSERT_TRUE(image_scan(dir + "/image.gb", image_max_bytes, 0, nullptr, &plain, &error));
    EXPECT_EQ(plain.front_size, 0u);
    EXPECT_TRUE(plain.head.empty());
    // The digests of the whole file must not depend on whether a head or a front part was asked
    // for.
    EXPECT_EQ(plain.digests.value[digest_sha256], scan.digests.value[digest_sha256]);
    scratch_remove(dir);
}

// Only the text after the last dot of the file name counts, and it has to match in full:
// "game.gb.bak" and "game.gbx" are not ROMs, and a dot in a folder's name does not count.
TEST(CheckImageFile, KindComesFromTheExtensionInAnyCase)
{
    struct Case {
        const char *path;
        ImageKind kind;
    };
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
    std::string bytes;
    // The shifted term changes every 512 bytes, so the pattern does not simply repeat every 256
    // and a lost or doubled block shows in the comparison.
    for (int i = 0; i < 200000; ++i)
        bytes.push_back(static_cast<char>(i * 7 + (i >> 9)));
    file_write(dir + "/big.gb", bytes);
    std::vector<unsigned char> read;
    std::string error;
    ASSERT_TRUE(image_read(dir + "/big.gb", image_max_bytes, &read, &error)) << error;
    EXPECT_EQ(std::string(read.begin(), read.end()), bytes);

    file_write(dir + "/empty.sav", "");
    // The vector still holds the 200000 bytes of the read before, so this also shows that a read
    // replaces the old content. An empty file is a success, not an error.
    ASSERT_TRUE(image_read(dir + "/empty.sav", image_max_bytes, &read, &error)) << error;
    EXPECT_TRUE(read.empty());

    EXPECT_FALSE(image_read(dir + "/missing.gb", image_max_bytes, &read, &error));
    EXPECT_EQ(error, "cannot open: No such file or directory");
    scratch_remove(dir);
}

TEST(CheckImageFile, ReadsOnlyRegularFilesAndNeverWaits)
{
    const std::string dir = scratch_make("CheckImageFileKinds");
    ASSERT_EQ(mkfifo((dir + "/fifo.gb").c_str(), 0644), 0);
    ASSERT_EQ(mkdir((dir + "/folder.gb").c_str(), 0755), 0);
    // Followed blindly, this link would lead to a device that never reaches an end of file.
    ASSERT_EQ(symlink("/dev/zero", (dir + "/zero.gb").c_str()), 0);
    file_write(dir + "/real.gb", "ROM");
    // A relative target is resolved from the folder the link is in, so "real.gb" is found there
    // whatever the working folder is.
    ASSERT_EQ(symlink("real.gb", (dir + "/link.gb").c_str()), 0);
    struct Case {
        const char *name;
        const char *error; // "" when it reads
    };
    const Case cases[] = {
        {"fifo.gb", "not a regular file (a FIFO)"}, // no writer: a blocking open waits for good
        {"folder.gb", "not a regular file (a folder)"},
        {"zero.gb", "not a regular file (a character device)"},
        {"link.gb", ""}, // a link to a regular file is read as the file
    };
    for (const Case &c : cases) {
        std::vector<unsigned char> read;
        std::string error;
        // An empty error text marks a row that should read, so *c.error == 0 is the expected
        // return value. The text is then compared for both outcomes: it has to stay empty on
        // success.
        EXPECT_EQ(image_read(dir + "/" + c.name, image_max_bytes, &read, &error), *c.error == 0)
            << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
    scratch_remove(dir);
}

TEST(CheckImageFile, ReadsNoMoreThanTheBound)
{
    const std::string dir = scratch_make("CheckImageFileBound");
    file_write(dir + "/at.gb", std::string(1000, 'a'));
    file_write(dir + "/over.gb", std::string(1001, 'a'));
    std::vector<unsigned char> read;
    std::string error;
    // The bound is inclusive: 1000 bytes pass a bound of 1000, and 1001 do not.
    EXPECT_TRUE(image_read(dir + "/at.gb", 1000, &read, &error)) << error;
    EXPECT_EQ(read.size(), 1000u);
    EXPECT_FALSE(image_read(dir + "/over.gb", 1000, &read, &error));
    EXPECT_EQ(error, "too large: more than 1000 bytes");
    // The vector held the 1000 bytes of the read before; a refused file must leave it empty, not
    // with old or partial content.
    EXPECT_TRUE(read.empty());
    // A file that gives no size, as /proc's do, is held to the bound as it
    // is read.
    struct stat status {};
    ASSERT_EQ(stat("/proc/self/maps", &status), 0);
    // Checked first because the calls below rely on it: with a reported size of 0, a test of the
    // size alone would let the file through, so the refusal has to come from counting bytes while
    // reading.
    ASSERT_EQ(status.st_size, 0);
    EXPECT_FALSE(image_read("/proc/self/maps", 16, &read, &error));
    EXPECT_EQ(error, "too large: more than 16 bytes");
    EXPECT_TRUE(image_read("/proc/self/maps", image_max_bytes, &read, &error)) << error;
    EXPECT_GT(read.size(), 16u);
    // The scan reads files on its own account, so the same three situations are put to it: no size
    // given, one byte over, and exactly at the bound.
    ImageScan scan;
    EXPECT_FALSE(image_scan("/proc/self/maps", 16, 0, nullptr, &scan, &error));
    EXPECT_EQ(error, "too large: more than 16 bytes");
    EXPECT_FALSE(image_scan(dir + "/over.gb", 1000, 0, nullptr, &scan, &error));
    EXPECT_EQ(error, "too large: more than 1000 bytes");
    EXPECT_TRUE(image_scan(dir + "/at.gb", 1000, 0, nullptr, &scan, &error)) << error;
    EXPECT_EQ(scan.size, 1000u);
    scratch_remove(dir);
}

// The order of preference is a ROM of the save's name on the command line, then one of that name
// in the save's folder, then the only ROM named. If two ROMs of other names are given, the answer
// is empty rather than a guess.
TEST(CheckSaveCompanion, PrefersItsOwnNameOnTheCommandLineThenBesideThenTheOnlyRom)
{
    const std::string dir = scratch_make("CheckSaveCompanion");
    const std::string save = dir + "/game.sav";
    file_write(save, "");
    file_write(dir + "/game.gb", "beside");
    // The extension and the stem both differ in case from "mixed.sav", so asking for a fixed name
    // such as "mixed.gb" would not find it on a case-sensitive file system; its stored spelling is
    // what comes back.
    file_write(dir + "/Mixed.GBC", "beside");
    file_write(dir + "/mixed.sav", "");
    file_write(dir + "/both.gb", "");
    file_write(dir + "/Both.gbc", "");
    file_write(dir + "/both.sav", "");
    file_write(dir + "/lonely.sav", "");
    file_write(dir + "/lonely.gba", ""); // not a Game Boy image name
    struct Case {
        const char *name;
        std::string save;
        // The save itself is often in this list, as it would be on a real command line, and must
        // not count as a ROM. The ROMs named here, such as "elsewhere/game.gbc", are never
        // created, so they are matched by name alone.
        std::vector<std::string> command_line;
        std::string companion;
    };
    const Case cases[] = {
        {"same name elsewhere on the command line", save,
         {"other.gb", "elsewhere/game.gbc", save}, "elsewhere/game.gbc"},
        {"same name in another case on the command line", save,
         {"other.gb", "elsewhere/GAME.GB", save}, "elsewhere/GAME.GB"},
        {"the one beside wins over the only other ROM named", save, {"other.gb", save},
         dir + "/game.gb"},
        {"beside, in another case and as .gbc", dir + "/mixed.sav", {"other.gb"},
         dir + "/Mixed.GBC"},
        {"beside, both .gb and .gbc: the .gb the client writes", dir + "/both.sav", {},
         dir + "/both.gb"},
        {"nothing of its name: the only ROM named", dir + "/lonely.sav",
         {"other.gb", dir + "/lonely.sav"}, "other.gb"},
        {"nothing of its name and two ROMs named", dir + "/lonely.sav",
         {"a.gb", "b.gb", dir + "/lonely.sav"}, ""},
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
    // The quote and the backslash are escaped as well, since they would otherwise be mistaken for
    // the closing quote or for the start of an escape: A"B\C becomes "A\x22B\x5CC".
    const Case cases[] = {
        {"TETRIS", "\"TETRIS\""},
        {"", "\"\""},
        {"CGB GAME\x80", "\"CGB GAME\\x80\""},
        {"A\"B\\C", "\"A\\x22B\\x5CC\""},
        {std::string("LINE\nTWO\x7F", 9), "\"LINE\\x0ATWO\\x7F\""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(report_quoted(c.raw), c.shown);
    // The second argument is the number of digits, filled up with zeros on the left: 3 in two
    // digits is 0x03.
    EXPECT_EQ(report_hex(0x3, 2), "0x03");
    EXPECT_EQ(report_hex(0x104, 3), "0x104");
    EXPECT_EQ(report_hex(0xBEEF, 4), "0xBEEF");
}

TEST(CheckReport, NamesKeepTheirTextButLoseControlCharactersAndBytesThatAreNotUtf8)
{
    struct Case {
        std::string raw;
        const char *shown;
    };
    // Unlike quoted header text, names keep their quotes and backslashes, so a Windows path stays
    // readable. A newline must not survive, or the second row would print a line that looks like a
    // result. The "nul" row passes its length, 7, because the text would otherwise end at the zero
    // byte. In the "csi" row the literal is split, as a hex escape takes in every hex digit after
    // it and would swallow the 2.
    const Case cases[] = {
        {"C:\\dumps\\Pok\xC3\xA9mon \"red\".gb", "C:\\dumps\\Pok\xC3\xA9mon \"red\".gb"},
        {"a.gb\na.gb: result: OK", "a.gb\\x0Aa.gb: result: OK"},
        {"\x1B[2J\x07\r\t.gb", "\\x1B[2J\\x07\\x0D\\x09.gb"},
        {std::string("nul\0.gb", 7), "nul\\x00.gb"},
        {"del\x7F", "del\\x7F"},
        {"csi\xC2\x9B" "2J", "csi\\xC2\\x9B2J"}, // U+009B, a C1 control in UTF-8
        {"\xC2\xA0nbsp", "\xC2\xA0nbsp"},           // U+00A0 is printable
        // Not UTF-8: each such byte alone, so grep still sees text.
        {"cut\xC2", "cut\\xC2"},
        {"Pok\xE9mon.gb", "Pok\\xE9mon.gb"},                        // Latin-1
        {"\xC0\xAF.gb", "\\xC0\\xAF.gb"},                          // overlong '/'
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},                      // a surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},            // past U+10FFFF
        {"\x80lone\xBF", "\\x80lone\\xBF"},                        // continuations alone
        {"\xE2\x82", "\\xE2\\x82"},                                // cut short
        {"\xF0\x9F\x8E\xAE \xE2\x82\xAC", "\xF0\x9F\x8E\xAE \xE2\x82\xAC"}, // 4 and 3 bytes kept
    };
    for (const Case &c : cases)
        EXPECT_EQ(report_printable(c.raw), c.shown);
}

// Files checked side by side, each line going to the next file in turn:
// every file's result line and verdict count its own lines alone, and a
// file that could not be read leaves the next one's verdict alone.
TEST(CheckReport, EachFileCountsItsOwnLines)
{
    // Lines are the statuses reported for one file, in order. Warnings, infos and skips leave a
    // file passed, a bad line fails it, and an error makes it unreadable.
    struct Case {
        const char *path;
        std::vector<CheckStatus> lines;
        const char *result;
        CheckVerdict verdict;
    };
    const Case cases[] = {
        {"bad.gb", {CheckStatus::ok, CheckStatus::bad, CheckStatus::warn, CheckStatus::bad},
         "bad.gb: result: BAD 2 checks failed, 1 warning\n", CheckVerdict::failed},
        {"unreadable.gb", {CheckStatus::error}, "unreadable.gb: result: ERROR cannot be checked\n",
         CheckVerdict::unreadable},
        {"good.gb", {CheckStatus::info, CheckStatus::ok, CheckStatus::skip, CheckStatus::ok},
         "good.gb: result: OK every check passed, 1 could not run\n", CheckVerdict::passed},
        {"warned.sav", {CheckStatus::warn, CheckStatus::ok},
         "warned.sav: result: OK every check passed, 1 warning\n", CheckVerdict::passed},
    };
    // One report per row at the same index. They are all added before pointers to them are taken,
    // since a growing vector may move its elements.
    std::vector<CheckReport> reports;
    for (const Case &c : cases)
        reports.push_back(CheckReport{c.path});
    // The single lines are captured and dropped; what counts here is the state they leave in each
    // report.
    testing::internal::CaptureStdout();
    // Goes up to 4, the length of the longest list. Shorter ones drop out once used up: after two
    // rounds only bad.gb and good.gb still get lines.
    for (std::size_t line = 0; line < 4; ++line)
        for (std::size_t file = 0; file < reports.size(); ++file)
            if (line < cases[file].lines.size())
                report_check(&reports[file], "line", cases[file].lines[line], "detail");
    testing::internal::GetCapturedStdout();
    for (std::size_t file = 0; file < reports.size(); ++file) {
        testing::internal::CaptureStdout();
        // The call both prints the result line and returns the verdict, so it runs once, inside
        // its own capture.
        const CheckVerdict verdict = report_file_end(reports[file]);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), cases[file].result);
        EXPECT_EQ(verdict, cases[file].verdict) << cases[file].path;
    }
}

// quorvantil-check ends with the worst verdict of its files, in any order.
TEST(CheckReport, RunEndsWithItsWorstFile)
{
    struct Case {
        std::vector<CheckVerdict> files;
        int status;
    };
    const Case cases[] = {
        {{CheckVerdict::passed, CheckVerdict::passed}, 0},
        {{CheckVerdict::passed, CheckVerdict::failed, CheckVerdict::passed}, 1},
        {{CheckVerdict::unreadable, CheckVerdict::passed}, 2},
        {{CheckVerdict::failed, CheckVerdict::unreadable, CheckVerdict::failed}, 2},
    };
    for (const Case &c : cases) {
        // Starts from the mildest verdict, so the first file decides and later ones can only make
        // it worse. In the last row it goes from passed to failed to unreadable, and the final
        // failed does not bring it back, giving status 2.
        CheckVerdict worst = CheckVerdict::passed;
        for (CheckVerdict verdict : c.files)
            worst = report_worse(worst, verdict);
        EXPECT_EQ(static_cast<int>(report_exit_of(worst)), c.status);
    }
}

} // namespace

namespace {

// An image that looks like code: the checker's test pattern, which repeats
// at no ROM size.
ImageBytes line_image(std::size_t size)
{
    return test_rom_build("LINES", 0x01, 0x00, 0x00, size);
}

LineScan line_scan_of(const ImageBytes &image)
{
    return line_scan(image.data(), image.size());
}

TEST(CheckLineScan, GenuineImagesShowNoSign)
{
    std::vector<std::pair<std::string, ImageBytes>> images;
    for (std::size_t size : {std::size_t(0x8000), std::size_t(0x10000), std::size_t(0x40000),
                             std::size_t(0x200000)})
        images.emplace_back("code " + std::to_string(size), line_image(size));
    // A test ROM: a little code at the start and in the last bank, the rest
    // 0xFF, so that nearly every pair of twins is two filler bytes.
    for (std::size_t size : {std::size_t(0x8000), std::size_t(0x200000)}) {
        ImageBytes filler = line_image(size);
        std::fill(filler.begin() + 0x300, filler.end(), 0xFF);
        filler[size - 0x10] = 0x3E;
        images.emplace_back("filler " + std::to_string(size), filler);
    }
    // Bit 7 clear in every byte but one; bit 0 set in every byte but one.
    ImageBytes low = line_image(0x10000);
    for (unsigned char &byte : low)
        byte = static_cast<unsigned char>((byte & 0x7F) | 0x01);
    low[0x104] = 0xCE; // the logo's first byte
    low[0x7000] = 0x80;
    images.emplace_back("one byte apart", low);
    // Data repeated within a bank (a table twice), but not the whole bank.
    ImageBytes tables = line_image(0x8000);
    std::copy(tables.begin() + 0x1000, tables.begin() + 0x2000, tables.begin() + 0x3000);
    images.emplace_back("a table twice", tables);
    for (const auto &image : images) {
        SCOPED_TRACE(image.first);
        const LineScan scan = line_scan_of(image.second);
        EXPECT_FALSE(line_scan_found(scan));
        EXPECT_TRUE(line_scan_words(scan).empty());
    }
}

TEST(CheckLineScan, EachDataLineHeldAtEitherLevelIsNamedWithItsPin)
{
    for (int bit = 0; bit < 8; ++bit)
        for (int level = 0; level < 2; ++level) {
            SCOPED_TRACE("D" + std::to_string(bit) + " at " + std::to_string(level));
            ImageBytes image = line_image(0x8000);
            for (unsigned char &byte : image)
                byte = static_cast<unsigned char>(level ? byte | 1u << bit : byte & ~(1u << bit));
            const LineScan scan = line_scan_of(image);
            EXPECT_EQ(scan.same_bits, 1u << bit);
            const std::vector<std::string> words = line_scan_words(scan);
            ASSERT_EQ(words.size(), 1u);
            EXPECT_EQ(words[0], "bit " + std::to_string(bit) + " is " + std::to_string(level) +
                                    " in every byte: data line D" + std::to_string(bit) +
                                    " is stuck (edge-connector pin " + std::to_string(22 + bit) +
                                    ")");
        }
}

TEST(CheckLineScan, EachAddressLineThatChangesNothingIsNamed)
{
    for (int line = 0; line < 16; ++line) {
        SCOPED_TRACE("offset bit " + std::to_string(line));
        ImageBytes image = line_image(0x10000);
        const std::size_t mask = std::size_t(1) << line;
        for (std::size_t offset = 0; offset < image.size(); ++offset)
            image[offset] = image[offset & ~mask];
        const LineScan scan = line_scan_of(image);
        ASSERT_EQ(scan.twin_bits, std::vector<int>{line});
        const std::vector<std::string> words = line_scan_words(scan);
        ASSERT_EQ(words.size(), 1u);
        const std::string name = line <= 14 ? "A" + std::to_string(line)
                                            : "bank bit 1 (offset bit 15)";
        EXPECT_NE(words[0].find("every byte equals its twin with " + name + " flipped: "),
                  std::string::npos)
            << words[0];
        if (line <= 14) {
            EXPECT_NE(words[0].find("(edge-connector pin " + std::to_string(6 + line) + ")"),
                      std::string::npos)
                << words[0];
        }
    }
    // One byte that differs from its twin is no sign: the rule is exact.
    ImageBytes almost = line_image(0x8000);
    std::copy(almost.begin(), almost.begin() + 0x4000, almost.begin() + 0x4000);
    almost[0x7FFF] ^= 1;
    EXPECT_FALSE(line_scan_found(line_scan_of(almost)));
    // Twins that match only where both are filler prove nothing: in 48 KiB
    // with the code in the middle bank, offset bit 15 pairs the filler of
    // the first bank with that of the last, and the code has no twin.
    ImageBytes filler(0xC000, 0xFF);
    std::copy(almost.begin(), almost.begin() + 0x4000, filler.begin() + 0x4000);
    EXPECT_TRUE(line_scan_of(filler).twin_bits.empty());
    EXPECT_FALSE(line_scan_found(line_scan_of(filler)));
}

TEST(CheckLineScan, AnImageOfOneValueIsNoCartridge)
{
    for (unsigned char value : {0x00, 0xFF, 0x5A}) {
        const LineScan scan = line_scan_of(ImageBytes(0x8000, value));
        EXPECT_TRUE(scan.one_value);
        EXPECT_EQ(line_scan_words(scan),
                  std::vector<std::string>{"every byte is " + report_hex(value, 2) +
                                           ": no cartridge, or its contacts are dirty"});
    }
    EXPECT_FALSE(line_scan_found(line_scan(nullptr, 0)));
}

} // namespace

namespace {

// The file's scan, read in slices and only as far as it needs, says what the
// scan of the whole bytes says: for genuine images and for every kind of
// sign, at sizes past the two slices below which it reads the file whole.
TEST(CheckLineScanFile, SaysWhatTheScanOfTheWholeBytesSays)
{
    const std::string dir = scratch_make("CheckLineScanFile");
    std::vector<std::pair<std::string, ImageBytes>> images;
    for (std::size_t size : {std::size_t(0x40000), std::size_t(0x100000)}) {
        const std::string of = " of " + std::to_string(size);
        images.emplace_back("code" + of, line_image(size));
        for (int line : {0, 3, 15, 16, 17, 19}) {
            if ((std::size_t(1) << line) >= size)
                continue;
            ImageBytes mirrored = line_image(size);
            const std::size_t mask = std::size_t(1) << line;
            for (std::size_t offset = 0; offset < size; ++offset)
                mirrored[offset] = mirrored[offset & ~mask];
            images.emplace_back("offset bit " + std::to_string(line) + of, mirrored);
        }
        // Only the last slice at a power of two matches the first.
        ImageBytes late = line_image(size);
        std::copy(late.begin(), late.begin() + 0x10000, late.begin() + size / 2);
        images.emplace_back("one late slice" + of, late);
        ImageBytes d5 = line_image(size);
        for (unsigned char &byte : d5)
            byte |= 0x20;
        images.emplace_back("D5 high" + of, d5);
        // Bit 6 changes in the last byte alone.
        ImageBytes last = line_image(size);
        for (unsigned char &byte : last)
            byte &= 0xBF;
        last.back() |= 0x40;
        images.emplace_back("D6 changes at the end" + of, last);
        images.emplace_back("zeros" + of, ImageBytes(size, 0));
    }
    for (const auto &image : images) {
        SCOPED_TRACE(image.first);
        const std::string path = dir + "/image.gb";
        file_write(path, std::string(image.second.begin(), image.second.end()));
        LineScan from_file;
        std::string error;
        ASSERT_TRUE(line_scan_file(path, 0, &from_file, &error)) << error;
        EXPECT_EQ(line_scan_words(from_file), line_scan_words(line_scan_of(image.second)));
        EXPECT_EQ(line_scan_found(from_file), line_scan_found(line_scan_of(image.second)));
    }
    // An over-read: only the part the header names is scanned.
    ImageBytes twice = line_image(0x40000);
    twice.insert(twice.end(), twice.begin(), twice.end());
    file_write(dir + "/twice.gb", std::string(twice.begin(), twice.end()));
    LineScan part;
    std::string error;
    ASSERT_TRUE(line_scan_file(dir + "/twice.gb", 0x40000, &part, &error)) << error;
    EXPECT_FALSE(line_scan_found(part));
    ASSERT_TRUE(line_scan_file(dir + "/twice.gb", 0, &part, &error)) << error;
    EXPECT_EQ(part.twin_bits, std::vector<int>{18});
    scratch_remove(dir);
}

} // namespace
