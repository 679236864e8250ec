// The cartridge's own tables and header, without a program around them: the
// names and sizes each header code stands for, with the MBC1 and MBC2
// exceptions, and the fields rom_header_read takes from their offsets.
#include "cart_codes.h"
#include "rom_header.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

TEST(CartCodes, AtoiClampsWithoutOverflow)
{
    EXPECT_EQ(cart_code_atoi("2147483647"), INT_MAX);
    EXPECT_EQ(cart_code_atoi("2147483648"), INT_MAX);
    EXPECT_EQ(cart_code_atoi("-2147483648"), INT_MIN);
    EXPECT_EQ(cart_code_atoi("-2147483649"), INT_MIN);
    EXPECT_EQ(cart_code_atoi("00000000000000000000000000007"), 7);
    EXPECT_EQ(cart_code_atoi("-"), 0);
    EXPECT_EQ(cart_code_atoi(""), 0);
}

TEST(CartCodes, SizesFollowTheCodes)
{
    bool known = false;
    EXPECT_EQ(cart_rom_size_bytes(0), 32768u);
    EXPECT_EQ(cart_rom_size_bytes(7), 4u * 1024 * 1024);
    EXPECT_EQ(cart_rom_size_bytes(84), 96u * 16384);
    EXPECT_EQ(cart_rom_size_bytes(8), 0u);
    EXPECT_EQ(cart_ram_size_bytes(3, 0, &known), 32768u);
    EXPECT_TRUE(known);
    EXPECT_EQ(cart_ram_size_bytes(0, 6, &known), 512u);
    EXPECT_TRUE(known);
    EXPECT_EQ(cart_ram_size_bytes(0, 5, &known), 0u);
    EXPECT_TRUE(known);
    EXPECT_EQ(cart_ram_size_bytes(5, 0, &known), 0u);
    EXPECT_FALSE(known);
}

struct RamCase {
    int cartridge_type;
    int ram_code;
    std::size_t bytes;
    bool known; // the code is one the table holds (or MBC2's built-in RAM)
};

void PrintTo(const RamCase &c, std::ostream *os)
{
    *os << "type " << c.cartridge_type << " ram code " << c.ram_code;
}

class RamSize : public testing::TestWithParam<RamCase> {};

TEST_P(RamSize, FollowsTheRamCodeAndTheMbc2Exception)
{
    bool known = !GetParam().known;
    EXPECT_EQ(cart_ram_size_bytes(GetParam().ram_code, GetParam().cartridge_type, &known),
              GetParam().bytes);
    EXPECT_EQ(known, GetParam().known);
}

// MBC2's RAM is on the chip: code 0 on MBC2+BATTERY (6) is 512 bytes, on
// MBC2 without a battery (5) none.
INSTANTIATE_TEST_SUITE_P(Codes, RamSize,
                         testing::Values(RamCase{0, 0, 0, true}, RamCase{5, 0, 0, true},
                                         RamCase{6, 0, 512, true}, RamCase{3, 1, 2048, true},
                                         RamCase{3, 2, 8192, true}, RamCase{0x1B, 3, 32768, true},
                                         RamCase{0x1B, 4, 131072, true}, RamCase{3, 5, 0, false},
                                         RamCase{3, 255, 0, false}, RamCase{6, 2, 8192, true}));

// What the console and the checkers print for each code: the table's text,
// "Not found" for a code it lacks, and the exceptions that hang on the type.
TEST(CartCodes, TextsNameEachCodeAndNotFoundForTheRest)
{
    const struct {
        const char *shown;
        const char *expected;
    } cases[] = {
        {cart_type_text(0), "ROM ONLY"},
        {cart_type_text(3), "MBC1+RAM+BATTERY"},
        {cart_type_text(16), "MBC3+TIMER+RAM+BATTERY"},
        {cart_type_text(30), "MBC5+RUMBLE+RAM+BATTERY"},
        {cart_type_text(252), "Gameboy Camera"},
        {cart_type_text(4), "Not found"}, // a gap in the codes
        {cart_type_text(-1), "Not found"},
        {cart_rom_size_text(0, 0), "32KByte (no ROM banking)"},
        {cart_rom_size_text(84, 0), "1.5MByte (96 banks)"},
        {cart_rom_size_text(8, 0), "Not found"},
        // MBC1 cannot reach the banks whose numbers end in 0x20, 0x40, 0x60.
        {cart_rom_size_text(5, 0x13), "1MByte (64 banks)"},
        {cart_rom_size_text(5, 1), "1MByte (63 banks)"},
        {cart_rom_size_text(6, 3), "2MByte (125 banks)"},
        {cart_rom_size_text(6, 4), "2MByte (128 banks)"},
        {cart_rom_size_text(4, 1), "512KByte (32 banks)"},
        {cart_ram_size_text(0, 0), "None"},
        {cart_ram_size_text(3, 0x1B), "32 KBytes (4 banks of 8Kbytes)"},
        {cart_ram_size_text(0, 6), "512 bytes (nibbles)"},
        {cart_ram_size_text(0, 5), "None"},
        {cart_ram_size_text(2, 6), "8 KBytes"},
        {cart_ram_size_text(5, 3), "Not found"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(c.shown, c.expected);
    EXPECT_STREQ(cart_code_not_found, "Not found");
}

// An image whose every header byte differs from its neighbours, so a field
// read one byte off shows.
std::vector<unsigned char> numbered_image()
{
    std::vector<unsigned char> image(rom_header_end);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<unsigned char>(i);
    return image;
}

TEST(CartRomHeader, FieldsComeFromTheirOffsets)
{
    std::vector<unsigned char> image = numbered_image();
    image[0x134] = 'Z'; // no zero in the title's 16 bytes
    const RomHeader header = rom_header_read(image);
    std::string title(1, 'Z');
    for (std::size_t i = 0x135; i <= 0x143; ++i)
        title.push_back(static_cast<char>(i & 0xFF));
    EXPECT_EQ(header.title, title); // 16 bytes, none of 0x144
    EXPECT_EQ(header.cartridge_type, 0x47);
    EXPECT_EQ(header.rom_code, 0x48);
    EXPECT_EQ(header.ram_code, 0x49);
    EXPECT_EQ(header.header_checksum_stored, 0x4Du);
    // Big-endian: 0x14E is the high byte.
    EXPECT_EQ(header.global_checksum_stored, 0x4E4Fu);
}

TEST(CartRomHeader, GlobalChecksumOfASumTakenWiderIsTheSame)
{
    // 0x8000 bytes of 0xFF sum to far past 16 bits; only the low 16 count,
    // less the two checksum bytes.
    std::vector<unsigned char> image(0x8000, 0xFF);
    unsigned long long wide = 0;
    for (unsigned char byte : image)
        wide += byte;
    EXPECT_EQ(rom_global_checksum_of_sum(static_cast<unsigned>(wide), image), 0x7E02u);
    EXPECT_EQ(rom_global_checksum_compute(image), 0x7E02u);
    // The checksum bytes are left out whatever they hold.
    image[rom_global_checksum_offset] = 0x00;
    image[rom_global_checksum_offset + 1] = 0x12;
    EXPECT_EQ(rom_global_checksum_compute(image), 0x7E02u);
}

TEST(CartRomHeader, HeaderChecksumCoversTitleToVersionOnly)
{
    std::vector<unsigned char> image(rom_header_end, 0);
    const unsigned zero = rom_header_checksum_compute(image);
    EXPECT_EQ(zero, 0xE7u); // 25 bytes, each less one
    for (std::size_t outside : {std::size_t{0x133}, rom_header_checksum_offset,
                                rom_global_checksum_offset}) {
        std::vector<unsigned char> changed = image;
        changed[outside] = 0x55;
        EXPECT_EQ(rom_header_checksum_compute(changed), zero) << outside;
    }
    for (std::size_t inside : {rom_header_sum_first, rom_header_sum_last}) {
        std::vector<unsigned char> changed = image;
        changed[inside] = 0x01;
        EXPECT_EQ(rom_header_checksum_compute(changed), 0xE6u) << inside;
    }
}

} // namespace
