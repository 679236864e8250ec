// Cartridge header codes: the names of the cartridge-type, ROM-size and
// RAM-size codes, and the sizes they stand for.  One table of each, shared by
// the client, the simulator and the dump checker.
#ifndef QUORVANTIL_CART_CODES_H
#define QUORVANTIL_CART_CODES_H

#include <cstddef>

// Text shown for a code that no table holds.
extern const char cart_code_not_found[];

// atoi's rules (leading white space, optional sign, decimal digits, 0 when
// there are none), except that a number outside int's range is clamped to
// INT_MIN or INT_MAX instead of being undefined.  No table holds either.
int cart_code_atoi(const char *text);

const char *cart_type_text(int type_code);
// Codes 5 and 6 name fewer banks on MBC1 cartridges (types 1 to 3).
const char *cart_rom_size_text(int rom_code, int cartridge_type);
// Code 0 on an MBC2+BATTERY cartridge (type 6) is its built-in 512 nibbles.
const char *cart_ram_size_text(int ram_code, int cartridge_type);

// Size in bytes of a ROM image with this size code; 0 for an unknown code.
std::size_t cart_rom_size_bytes(int rom_code);
// Size in bytes of a save image with this RAM code on this cartridge type;
// 0 for no RAM or an unknown code.  `known` tells the two apart.
std::size_t cart_ram_size_bytes(int ram_code, int cartridge_type, bool *known);

#endif
