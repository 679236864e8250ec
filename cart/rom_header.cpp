/*
 * Extracts the header fields from a ROM image in memory and computes the checksums to hold against
 * the stored ones. Nothing here tests the image's length before indexing, so the caller must do
 * that first. Both ways to the global checksum end in rom_global_checksum_of_sum, so they cannot
 * disagree on which bytes are left out.
 */
#include "rom_header.h"

// Pixel rows, four to a byte's two nibbles, of the logo's two halves.
const unsigned char rom_boot_logo[rom_logo_bytes] = {
    0xCE, 0xED, 0x66, 0x66, 0xCC, 0x0D, 0x00, 0x0B, 0x03, 0x73, 0x00, 0x83,
    0x00, 0x0C, 0x00, 0x0D, 0x00, 0x08, 0x11, 0x1F, 0x88, 0x89, 0x00, 0x0E,
    0xDC, 0xCC, 0x6E, 0xE6, 0xDD, 0xDD, 0xD9, 0x99, 0xBB, 0xBB, 0x67, 0x63,
    0x6E, 0x0E, 0xEC, 0xCC, 0xDD, 0xDC, 0x99, 0x9F, 0xBB, 0xB9, 0x33, 0x3E,
};

RomHeader rom_header_read(const std::vector<unsigned char> &image)
{
    RomHeader header;
    for (std::size_t i = 0; i < rom_title_bytes && image[rom_title_offset + i] != 0; ++i)
        header.title.push_back(static_cast<char>(image[rom_title_offset + i]));
    header.cartridge_type = image[rom_type_offset];
    header.rom_code = image[rom_size_code_offset];
    header.ram_code = image[rom_ram_code_offset];
    header.header_checksum_stored = image[rom_header_checksum_offset];
    header.global_checksum_stored = unsigned(image[rom_global_checksum_offset]) << 8 |
                                    image[rom_global_checksum_offset + 1];
    return header;
}

unsigned rom_header_checksum_compute(const std::vector<unsigned char> &image)
{
    unsigned sum = 0;
    // The mask keeps the running value in 8 bits after each wrap below zero: 25 zero bytes give
    // 256 - 25 = 0xE7.
    for (std::size_t i = rom_header_sum_first; i <= rom_header_sum_last; ++i)
        sum = (sum - image[i] - 1) & 0xFFu;
    return sum;
}

unsigned rom_global_checksum_compute(const std::vector<unsigned char> &image)
{
    unsigned sum = 0;
    for (unsigned char byte : image)
        sum += byte;
    return rom_global_checksum_of_sum(sum, image);
}

unsigned rom_global_checksum_of_sum(unsigned byte_sum, const std::vector<unsigned char> &head)
{
    // Unsigned wraparound does no harm here, since only the low 16 bits are kept.
    byte_sum -= head[rom_global_checksum_offset] + head[rom_global_checksum_offset + 1];
    return byte_sum & 0xFFFFu;
}
