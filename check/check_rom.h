// The checks of a ROM image's header and size, in the order they print:
// the fields (title, type, sizes, CGB and SGB flags, licensee, version,
// destination) as INFO, then the boot logo, both checksums and the size.
#ifndef QUORVANTIL_CHECK_CHECK_ROM_H
#define QUORVANTIL_CHECK_CHECK_ROM_H

#include "check_report.h"
#include "image_scan.h"
#include "line_scan.h"

#include <cstddef>
#include <string>
#include <vector>

// The size the header's ROM size code gives, 0 for an unknown code or a
// head too short to hold one: the part of an over-read worth a look.
std::size_t check_rom_front(const std::vector<unsigned char> &head);

// What weighs against a wrong global checksum.  The console never reads the
// checksum and some genuine cartridges carry a wrong one, so an image a DAT
// confirms on its strong digests, or that two reads agree on, is that
// cartridge's whole ROM all the same.
struct CheckGlobalEvidence {
    std::string dat_entry;   // the DAT entry confirming the image, "" for none
    bool left_to_reads;      // the caller compares reads and settles it
};

// Reports in *report the checks of a scanned ROM image whose head holds the whole
// header; true when the image is an over-read (its tail repeats the part
// its header names).  *global_left is set when the global checksum is wrong
// and left_to_reads must settle it.  `lines` is the whole image's line scan:
// with the global checksum wrong a sign of a stuck line is BAD unless a DAT
// confirms the image, and then no reads can settle the checksum; with the
// checksum right it is INFO, a genuine image that repeats itself being far
// likelier than a stuck line that keeps the sum.
bool check_rom(CheckReport *report, const ImageScan &scan, const CheckGlobalEvidence &evidence,
               const LineScan &lines, bool *global_left);

#endif
