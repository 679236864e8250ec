// ROM images and DATs for the dump checker's tests, made in memory.  The
// images' bytes follow a pattern that does not repeat at any ROM size, so a
// copy of the start appended by a test is the only repeat the checker can
// find.  The checksums are worked out here on their own, and the digests a
// DAT lists come from libgcrypt's one-shot call, not the checker's code, so
// the tests do not take the checker's word for them.
#ifndef QUORVANTIL_TESTS_CHECK_IMAGES_H
#define QUORVANTIL_TESTS_CHECK_IMAGES_H

#include <cstddef>
#include <string>
#include <vector>

using ImageBytes = std::vector<unsigned char>;

// A ROM image of `size` bytes (at least 0x150) with these header fields, the
// boot logo and valid checksums.  The title is cut to 16 bytes and padded
// with zeros.
ImageBytes test_rom_build(const std::string &title, int cartridge_type, int rom_code,
                          int ram_code, std::size_t size);
// The checksums the header bytes at 0x14D and 0x14E-0x14F should hold.
unsigned test_rom_header_checksum(const ImageBytes &rom);
unsigned test_rom_global_checksum(const ImageBytes &rom);
// Writes the global checksum the image's bytes call for (after a test has
// changed the header checksum on purpose, which the global sum covers).
void test_rom_seal_global(ImageBytes *rom);
// Writes both checksums, after a test has set header fields of its own.
void test_rom_seal(ImageBytes *rom);

std::string test_image_text(const ImageBytes &bytes);

// Lower-case hex of a digest of `bytes`: "crc", "md5", "sha1" or "sha256",
// as a DAT's attributes name them.
std::string test_digest_hex(const std::string &attribute, const std::string &bytes);

struct TestDatRom {
    std::string game;   // as the XML holds it: entities are not escaped here
    std::string bytes;  // the image the entry describes
    std::vector<std::string> listed = {"crc", "md5", "sha1", "sha256"};
    std::string altered = ""; // a listed digest given wrong, "" for none
    long size_change = 0;     // added to the size the entry gives
};
// A Logiqx XML DAT as No-Intro writes one: declaration, doctype, header,
// then one <game> with one <rom> for each entry.
std::string test_dat_text(const std::string &dat_name, const std::vector<TestDatRom> &roms);
// The same entries as a ClrMamePro text DAT: a clrmamepro ( ... ) header,
// then one game ( ... ) with one rom ( ... ) each.  Names are quoted, with
// '"' and '\\' escaped.
std::string test_dat_cmpro_text(const std::string &dat_name, const std::vector<TestDatRom> &roms);

#endif
