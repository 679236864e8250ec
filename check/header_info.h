// What the header bytes beyond the client's four fields mean: the CGB and
// SGB flags, the licensee codes, the mask ROM version, the destination, and
// whether the boot logo is intact.  Each function takes an image of at least
// rom_header_end bytes and gives the words the report prints after the raw
// value.
//
// The old licensee code 0x33 means "see the new code": two ASCII characters
// at 0x144-0x145.  The SGB uses a cartridge's SGB functions only when the
// SGB flag is 0x03 and the old licensee code is 0x33.
#ifndef QUORVANTIL_CHECK_HEADER_INFO_H
#define QUORVANTIL_CHECK_HEADER_INFO_H

#include <cstddef>
#include <string>
#include <vector>

using HeaderImage = std::vector<unsigned char>;

constexpr unsigned header_licensee_see_new = 0x33;

// The four fields the reader reports, as the report shows them:
// "0x03 MBC1+RAM+BATTERY", "0x01 64KByte (4 banks), 65536 bytes" (the size
// only where the code is known).  The command line prints its header so.
std::string header_type_text(int type);
std::string header_rom_size_text(int rom_code, int type);
std::string header_ram_size_text(int ram_code, int type);

std::string header_cgb_text(const HeaderImage &image);
std::string header_sgb_text(const HeaderImage &image);
std::string header_licensee_text(const HeaderImage &image);
std::string header_version_text(const HeaderImage &image);
std::string header_destination_text(const HeaderImage &image);

struct LogoCompare {
    std::size_t differing;    // bytes of the 48 that are not the logo's
    std::size_t first_offset; // offset in the image of the first of them
};
LogoCompare header_logo_compare(const HeaderImage &image);

#endif
