/*
 * Builds repeatable ROM images for the tests, with a patterned body, chosen header fields and
 * checksums that match. The sums are worked out here rather than by the checker's own functions,
 * so the tests can hold one against the other. The header must be sealed before the whole image,
 * because the global sum takes in the header checksum byte.
 */
#include "check_images.h"

#include <cstdint>

namespace {

void test_rom_seal_header(ImageBytes *rom)
{
    (*rom)[0x14D] = static_cast<unsigned char>(test_rom_header_checksum(*rom));
}

} // namespace

unsigned test_rom_header_checksum(const ImageBytes &rom)
{
    // The sum of the 25 bytes plus 25, negated, in 8 bits.
    unsigned sum = 25;
    for (std::size_t i = 0x134; i <= 0x14C; ++i)
        sum += rom[i];
    return (0x100u - (sum & 0xFFu)) & 0xFFu;
}

unsigned test_rom_global_checksum(const ImageBytes &rom)
{
    std::uint16_t sum = 0;
    for (unsigned char byte : rom)
        sum = static_cast<std::uint16_t>(sum + byte);
    // Taking out the two stored bytes makes the result the same before and after sealing; the cast
    // wraps it to 16 bits.
    return static_cast<std::uint16_t>(sum - rom[0x14E] - rom[0x14F]);
}

void test_rom_seal_global(ImageBytes *rom)
{
    const unsigned sum = test_rom_global_checksum(*rom);
    (*rom)[0x14E] = static_cast<unsigned char>(sum >> 8);
    (*rom)[0x14F] = static_cast<unsigned char>(sum);
}

// size must be at least 0x150, as the header writes are unchecked. A title over 16 characters is
// cut, a shorter one padded with zeros.
ImageBytes test_rom_build(const std::string &title, int cartridge_type, int rom_code,
                          int ram_code, std::size_t size)
{
    ImageBytes rom(size);
    // The 256-byte page and the 64 KiB block mixed in break every short period.
    for (std::size_t i = 0; i < size; ++i)
        rom[i] = static_cast<unsigned char>(i * 37 + (i >> 8) * 11 + (i >> 16) * 101 + 5);
    for (std::size_t i = 0; i < 16; ++i)
        rom[0x134 + i] = i < title.size() ? static_cast<unsigned char>(title[i]) : 0;
    rom[0x147] = static_cast<unsigned char>(cartridge_type);
    rom[0x148] = static_cast<unsigned char>(rom_code);
    rom[0x149] = static_cast<unsigned char>(ram_code);
    test_rom_seal_header(&rom);
    test_rom_seal_global(&rom);
    return rom;
}

std::string test_image_text(const ImageBytes &bytes)
{
    return std::string(bytes.begin(), bytes.end());
}
