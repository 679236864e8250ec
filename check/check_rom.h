// The checks of a ROM image's header and size, in the order they print:
// the fields (title, type, sizes, CGB and SGB flags, licensee, version,
// destination) as INFO, then the boot logo, both checksums and the size.
#ifndef QUORVANTIL_CHECK_CHECK_ROM_H
#define QUORVANTIL_CHECK_CHECK_ROM_H

#include "image_scan.h"

#include <cstddef>
#include <vector>

// The size the header's ROM size code gives, 0 for an unknown code or a
// head too short to hold one: the part of an over-read worth a look.
std::size_t check_rom_front(const std::vector<unsigned char> &head);

// Reports the checks of a scanned ROM image whose head holds the whole
// header; true when the image is an over-read (its tail repeats the part
// its header names).
bool check_rom(const ImageScan &scan);

#endif
