// The fields and checksums of a Game Boy ROM header, read from an image held
// in memory.  The header lies at 0x100-0x14F, so an image of fewer than
// rom_header_end bytes has none; every function here expects at least that.
//
// The header checksum at 0x14D covers 0x134-0x14C: start at 0 and subtract
// each byte plus one, keeping 8 bits.  The global checksum at 0x14E-0x14F
// (big-endian) is the 16-bit sum of every other byte of the image.
//
// The boot logo at 0x104-0x133 is the same 48 bytes on every licensed
// cartridge: the console's boot code compares it and stops on a mismatch.
#ifndef QUORVANTIL_ROM_HEADER_H
#define QUORVANTIL_ROM_HEADER_H

#include <cstddef>
#include <string>
#include <vector>

// Where the header's fields lie in the image.
constexpr std::size_t rom_logo_offset = 0x104;
constexpr std::size_t rom_logo_bytes = 48;
constexpr std::size_t rom_title_offset = 0x134;
constexpr std::size_t rom_title_bytes = 16;
constexpr std::size_t rom_cgb_flag_offset = 0x143; // also the title's last byte
constexpr std::size_t rom_new_licensee_offset = 0x144; // two ASCII characters
constexpr std::size_t rom_sgb_flag_offset = 0x146;
constexpr std::size_t rom_type_offset = 0x147;
constexpr std::size_t rom_size_code_offset = 0x148;
constexpr std::size_t rom_ram_code_offset = 0x149;
constexpr std::size_t rom_destination_offset = 0x14A;
constexpr std::size_t rom_old_licensee_offset = 0x14B;
constexpr std::size_t rom_version_offset = 0x14C;
constexpr std::size_t rom_header_sum_first = 0x134;
constexpr std::size_t rom_header_sum_last = 0x14C;
constexpr std::size_t rom_header_checksum_offset = 0x14D;
constexpr std::size_t rom_global_checksum_offset = 0x14E;
constexpr std::size_t rom_header_end = 0x150;

struct RomHeader {
    std::string title; // 0x134-0x143 up to the first 0 byte, raw bytes
    int cartridge_type;
    int rom_code;
    int ram_code;
    unsigned header_checksum_stored;
    unsigned global_checksum_stored;
};

extern const unsigned char rom_boot_logo[rom_logo_bytes];

RomHeader rom_header_read(const std::vector<unsigned char> &image);
unsigned rom_header_checksum_compute(const std::vector<unsigned char> &image);
unsigned rom_global_checksum_compute(const std::vector<unsigned char> &image);
// The same from the sum of every byte of the image (any width of at least
// 16 bits) and its header, for an image summed as it was read.
unsigned rom_global_checksum_of_sum(unsigned byte_sum, const std::vector<unsigned char> &head);

#endif
