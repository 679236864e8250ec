// The checks of a ROM image's header and size, in the order they print:
// the fields (title, type, sizes, CGB and SGB flags, licensee, version,
// destination) as INFO, then the boot logo, both checksums and the size.
#ifndef QUORVANTIL_CHECK_CHECK_ROM_H
#define QUORVANTIL_CHECK_CHECK_ROM_H

#include <cstddef>
#include <vector>

// Reports the checks of `image` (at least rom_header_end bytes).  Returns
// the ROM size its header gives when the image is an over-read (its tail
// repeats its start from there on), else 0.
std::size_t check_rom(const std::vector<unsigned char> &image);

#endif
