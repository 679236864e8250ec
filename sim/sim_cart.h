// The simulated cartridge: a ROM image with a Game Boy header, and its save RAM.
//
// The header fields the reader reports live at fixed offsets of the ROM (read
// with rom_header_read): the title at 0x134-0x143 (ended by the first zero
// byte, all 16 bytes when there is none), the cartridge type at 0x147, the ROM
// size code at 0x148 and the RAM size code at 0x149.  A rom_header_end
// (0x150) byte image is the smallest that holds them.
//
// The functions that build images (simcart_build_rom, simcart_fix_checksums
// and the demo cartridge) are free of any I/O, so that other programs' tests
// can make images of their own with them.
#ifndef QUORVANTIL_SIM_CART_H
#define QUORVANTIL_SIM_CART_H

#include "rom_header.h"

#include <cstddef>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// The reader's answer to "HEADER\n": title, type, ROM code and RAM code, each
// on a line ended by CR LF, the codes in decimal.
std::string simcart_header_reply(const RomHeader &header);

// Writes the header checksum (0x14D) and the global checksum (0x14E-0x14F,
// big-endian) that the image's bytes call for.
void simcart_fix_checksums(Bytes *rom);

// An image of `size` bytes (at least rom_header_end) with these header
// fields and valid checksums.  Outside the header every byte is `fill`; the
// title is cut to 16 bytes and padded with zeros.
Bytes simcart_build_rom(const std::string &title, int cartridge_type, int rom_code,
                        int ram_code, std::size_t size, unsigned char fill = 0);

// Bytes of save RAM the header's cartridge has: 0 for none or an unknown code.
std::size_t simcart_ram_bytes(const RomHeader &header);

// The built-in demo cartridge: 64 KiB of our own bytes, MBC1+RAM+BATTERY,
// 8 KiB of RAM, title "QUORVANTIL DEMO", the boot logo, valid checksums.
extern const char simcart_demo_title[];
Bytes simcart_demo_rom();
Bytes simcart_demo_ram();

// Far above the largest cartridge (8 MiB): a larger file is no image.
constexpr std::size_t simcart_file_max_bytes = std::size_t(64) << 20;

// Whole-file helpers; false (and *error set) when the file cannot be used.
// Only a regular file of at most simcart_file_max_bytes is read.
bool simcart_read_file(const std::string &path, Bytes *bytes, std::string *error);
bool simcart_write_file(const std::string &path, const Bytes &bytes, std::string *error);

#endif
