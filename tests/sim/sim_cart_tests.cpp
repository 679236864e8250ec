// The simulator's cartridge: header fields read from images the tests build,
// the header reply, the checksums and the demo cartridge.
#include "sim_cart.h"
#include "sim_fault.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// An image of `size` zero bytes with these raw bytes at 0x134 onwards.
Bytes image_with_header_bytes(const Bytes &from_title, std::size_t size = rom_header_end)
{
    Bytes rom(size, 0);
    std::copy(from_title.begin(), from_title.end(), rom.begin() + rom_title_offset);
    return rom;
}

struct HeaderCase {
    const char *what;
    Bytes from_title; // the bytes from 0x134 on: 16 of title, then 0x144..0x149
    const char *reply;
};

Bytes header_bytes(const std::string &title16, int type, int rom_code, int ram_code)
{
    Bytes bytes(title16.begin(), title16.end());
    bytes.resize(rom_type_offset - rom_title_offset, 0);
    bytes.push_back(static_cast<unsigned char>(type));
    bytes.push_back(static_cast<unsigned char>(rom_code));
    bytes.push_back(static_cast<unsigned char>(ram_code));
    return bytes;
}

void PrintTo(const HeaderCase &c, std::ostream *os)
{
    *os << c.what;
}

class HeaderFromImage : public testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderFromImage, ReplyHasTitleAndCodesOnCrLfLines)
{
    const HeaderCase &c = GetParam();
    Bytes rom = image_with_header_bytes(c.from_title);
    EXPECT_EQ(simcart_header_reply(rom_header_read(rom)), c.reply) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Images, HeaderFromImage,
    testing::Values(
        HeaderCase{"short title ended by zero", header_bytes("MYGAME", 0, 0, 0),
                   "MYGAME\r\n0\r\n0\r\n0\r\n"},
        HeaderCase{"all 16 title bytes when no zero",
                   header_bytes("ABCDEFGHIJKLMNOP", 0x1B, 0x05, 0x03),
                   "ABCDEFGHIJKLMNOP\r\n27\r\n5\r\n3\r\n"},
        HeaderCase{"title stops at the first zero",
                   header_bytes(std::string("AB\0CD", 5), 1, 2, 3), "AB\r\n1\r\n2\r\n3\r\n"},
        HeaderCase{"empty title", header_bytes("", 252, 0, 0), "\r\n252\r\n0\r\n0\r\n"},
        HeaderCase{"codes up to 255 in decimal", header_bytes("X", 255, 84, 255),
                   "X\r\n255\r\n84\r\n255\r\n"},
        HeaderCase{"high title bytes pass unchanged", header_bytes("\xC0\x80z", 6, 0, 0),
                   "\xC0\x80z\r\n6\r\n0\r\n0\r\n"}));

TEST(SimCartChecksums, KnownValuesOfAnAllZeroHeader)
{
    // 25 header bytes of zero: x = 0 - 25 * 1 (mod 256) = 0xE7, and that byte
    // is then the only non-zero one in the global sum.
    Bytes rom(rom_header_end, 0);
    simcart_fix_checksums(&rom);
    EXPECT_EQ(rom[rom_header_checksum_offset], 0xE7);
    EXPECT_EQ(rom[rom_global_checksum_offset], 0x00);
    EXPECT_EQ(rom[rom_global_checksum_offset + 1], 0xE7);
}

// The conditions a dump checker tests: the header bytes plus their count plus
// the checksum wrap to zero, and the two global bytes hold the sum of the rest.
void expect_checksums_valid(const Bytes &rom)
{
    unsigned header_sum = 0;
    for (std::size_t i = rom_title_offset; i <= rom_header_checksum_offset; ++i)
        header_sum += rom[i];
    EXPECT_EQ((header_sum + (rom_header_checksum_offset - rom_title_offset)) % 256, 0u);
    unsigned long total = 0;
    for (unsigned char byte : rom)
        total += byte;
    unsigned stored = rom[rom_global_checksum_offset] * 256u +
                      rom[rom_global_checksum_offset + 1];
    total -= rom[rom_global_checksum_offset] + rom[rom_global_checksum_offset + 1];
    EXPECT_EQ(total % 65536, stored);
}

TEST(SimCartBuild, ImagesCarryTheirFieldsAndValidChecksums)
{
    Bytes rom = simcart_build_rom("A TITLE LONGER THAN SIXTEEN", 0x13, 0x02, 0x03, 128 * 1024,
                                  0xA5);
    ASSERT_EQ(rom.size(), 128u * 1024);
    RomHeader header = rom_header_read(rom);
    EXPECT_EQ(header.title, "A TITLE LONGER T");
    EXPECT_EQ(header.cartridge_type, 0x13);
    EXPECT_EQ(header.rom_code, 0x02);
    EXPECT_EQ(header.ram_code, 0x03);
    EXPECT_EQ(rom[0x200], 0xA5);
    expect_checksums_valid(rom);
    // A changed byte outside the header breaks the global checksum only.
    rom[0x1000] ^= 0x01;
    EXPECT_EQ(rom[rom_header_checksum_offset], rom_header_checksum_compute(rom));
    EXPECT_NE(rom_global_checksum_compute(rom),
              rom[rom_global_checksum_offset] * 256u + rom[rom_global_checksum_offset + 1]);
}

TEST(SimCartDemo, IsAValidSixtyFourKilobyteMbc1CartridgeWithEightKilobytesOfRam)
{
    Bytes rom = simcart_demo_rom();
    ASSERT_EQ(rom.size(), 64u * 1024);
    RomHeader header = rom_header_read(rom);
    EXPECT_EQ(header.title, simcart_demo_title);
    EXPECT_EQ(header.title, "QUORVANTIL DEMO");
    EXPECT_EQ(header.cartridge_type, 3);
    EXPECT_EQ(header.rom_code, 1);
    EXPECT_EQ(header.ram_code, 2);
    EXPECT_EQ(simcart_ram_bytes(header), 8192u);
    EXPECT_EQ(simcart_demo_ram().size(), 8192u);
    expect_checksums_valid(rom);
    // The boot logo, as a console checks it, so that a dump passes every check.
    for (std::size_t i = 0; i < rom_logo_bytes; ++i)
        ASSERT_EQ(rom[rom_logo_offset + i], rom_boot_logo[i]) << "at " << rom_logo_offset + i;
}

TEST(SimCartDemo, ImagesHoldEveryByteValueAndAreTheSameEachTime)
{
    for (const Bytes &image : {simcart_demo_rom(), simcart_demo_ram()}) {
        std::set<unsigned char> values(image.begin(), image.end());
        EXPECT_EQ(values.size(), 256u);
    }
    EXPECT_EQ(simcart_demo_rom(), simcart_demo_rom());
    EXPECT_EQ(simcart_demo_ram(), simcart_demo_ram());
}

TEST(SimFaultNoise, NeverSpellsEndAndRepeats)
{
    Bytes noise = simfault_noise(100000);
    ASSERT_EQ(noise.size(), 100000u);
    EXPECT_EQ(std::find(noise.begin(), noise.end(), 'E'), noise.end());
    EXPECT_EQ(simfault_noise(37), Bytes(noise.begin(), noise.begin() + 37));
    std::set<unsigned char> values(noise.begin(), noise.end());
    EXPECT_EQ(values.size(), 255u); // every byte value but 'E'
}

} // namespace
