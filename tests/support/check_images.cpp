/*
 * Builds ROM images with a patterned body and a valid header, and writes DAT texts that describe
 * such images, rightly or wrongly on request. test_rom_build fills the bytes and then seals them,
 * header checksum first, because the global checksum covers it. Both DAT writers walk the same
 * TestDatRom entries and take their digests through test_dat_rom_hex, so an altered digest or size
 * comes out the same in either format.
 */
#include "check_images.h"

#include "rom_header.h"

#include <gcrypt.h>

#include <cstdint>
#include <cstdio>
#include <map>

namespace {

void test_rom_seal_header(ImageBytes *rom)
{
    (*rom)[0x14D] = static_cast<unsigned char>(test_rom_header_checksum(*rom));
}

} // namespace

// With all 25 bytes zero the sum is 25 and the result 0xE7. The outer mask matters when the low
// byte of the sum is 0: 0x100 then becomes 0.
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
    // Sums modulo 0x10000 over the whole image, then takes the two stored checksum bytes out
    // again. The result therefore does not depend on what they hold, and sealing twice changes
    // nothing.
    std::uint16_t sum = 0;
    for (unsigned char byte : rom)
        sum = static_cast<std::uint16_t>(sum + byte);
    return static_cast<std::uint16_t>(sum - rom[0x14E] - rom[0x14F]);
}

void test_rom_seal_global(ImageBytes *rom)
{
    // The sum is stored high byte first, unlike the little-endian words of the Game Boy's
    // processor.
    const unsigned sum = test_rom_global_checksum(*rom);
    (*rom)[0x14E] = static_cast<unsigned char>(sum >> 8);
    (*rom)[0x14F] = static_cast<unsigned char>(sum);
}

void test_rom_seal(ImageBytes *rom)
{
    // This order is needed: the header checksum at 0x14D is one of the bytes the global sum adds
    // up.
    test_rom_seal_header(rom);
    test_rom_seal_global(rom);
}

ImageBytes test_rom_build(const std::string &title, int cartridge_type, int rom_code,
                          int ram_code, std::size_t size)
{
    // Everything below writes over the pattern, so the steps must keep their order. In the
    // pattern, byte 0 is 5, byte 0x100 is 11 + 5 = 16 and byte 0x10000 is 101 + 5 = 106.
    ImageBytes rom(size);
    // The 256-byte page and the 64 KiB block mixed in break every short period.
    for (std::size_t i = 0; i < size; ++i)
        rom[i] = static_cast<unsigned char>(i * 37 + (i >> 8) * 11 + (i >> 16) * 101 + 5);
    for (std::size_t i = 0; i < rom_logo_bytes; ++i)
        rom[0x104 + i] = rom_boot_logo[i];
    // Flags, codes and version of a plain DMG cartridge, as the title's
    // last byte is when it is short.
    for (std::size_t i = 0x143; i <= 0x14C; ++i)
        rom[i] = 0;
    // The sixteenth title byte lands on 0x143, which the loop above has just cleared. Written the
    // other way round, a title of 16 characters would lose its last one.
    for (std::size_t i = 0; i < 16; ++i)
        rom[0x134 + i] = i < title.size() ? static_cast<unsigned char>(title[i]) : 0;
    rom[0x147] = static_cast<unsigned char>(cartridge_type);
    rom[0x148] = static_cast<unsigned char>(rom_code);
    rom[0x149] = static_cast<unsigned char>(ram_code);
    // Sealing comes last, since a byte changed afterwards would leave a checksum stale.
    test_rom_seal(&rom);
    return rom;
}

std::string test_image_text(const ImageBytes &bytes)
{
    // The range constructor keeps zero bytes, so the text is as long as the image.
    return std::string(bytes.begin(), bytes.end());
}

std::string test_digest_hex(const std::string &attribute, const std::string &bytes)
{
    static const std::map<std::string, int> algorithms = {
        {"crc", GCRY_MD_CRC32}, {"md5", GCRY_MD_MD5}, {"sha1", GCRY_MD_SHA1},
        {"sha256", GCRY_MD_SHA256}};
    // libgcrypt wants gcry_check_version called before its other functions. The static makes that
    // happen once, at the first digest.
    static const bool ready = gcry_check_version(nullptr) != nullptr;
    // An attribute outside the map makes at() throw std::out_of_range.
    const int algorithm = algorithms.at(attribute);
    std::vector<unsigned char> digest(gcry_md_get_algo_dlen(algorithm));
    if (!ready)
        return "";
    gcry_md_hash_buffer(algorithm, digest.data(), bytes.data(), bytes.size());
    std::string hex;
    for (unsigned char byte : digest) {
        // Two digits and the terminating zero. The 02 in the format keeps leading zeros, so 0x0A
        // gives "0a" and the digest its full length.
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

namespace {

// The digest an entry lists, given wrong where the entry says so.
std::string test_dat_rom_hex(const TestDatRom &rom, const std::string &attribute)
{
    std::string hex = test_digest_hex(attribute, rom.bytes);
    // Changing one digit to another valid one gives a digest that is surely wrong yet still well
    // formed. It takes effect only if the attribute is also in rom.listed.
    if (attribute == rom.altered)
        hex[0] = hex[0] == '0' ? '1' : '0';
    return hex;
}

} // namespace

std::string test_dat_text(const std::string &dat_name, const std::vector<TestDatRom> &roms)
{
    std::string text = "<?xml version=\"1.0\"?>\n"
                       "<!DOCTYPE datafile PUBLIC \"-//Logiqx//DTD ROM Management Datafile//EN\" "
                       "\"http://www.logiqx.com/Dats/datafile.dtd\">\n"
                       "<datafile>\n\t<header>\n\t\t<name>" +
                       dat_name +
                       "</name>\n\t\t<version>20240101</version>\n\t</header>\n";
    for (const TestDatRom &rom : roms) {
        // The size is made a signed long before size_change is added, so a negative change works:
        // 32768 with -1 is listed as 32767.
        text += "\t<game name=\"" + rom.game + "\">\n\t\t<description>" + rom.game +
                "</description>\n\t\t<rom name=\"" + rom.game + ".gb\" size=\"" +
                std::to_string(static_cast<long>(rom.bytes.size()) + rom.size_change) + "\"";
        for (const std::string &attribute : rom.listed)
            text += " " + attribute + "=\"" + test_dat_rom_hex(rom, attribute) + "\"";
        text += "/>\n\t</game>\n";
    }
    return text + "</datafile>\n";
}

namespace {

std::string test_cmpro_quoted(const std::string &text)
{
    std::string quoted = "\"";
    for (char c : text) {
        // The backslash is escaped as well as the quote; otherwise a name ending in one would
        // swallow the closing quote.
        if (c == '"' || c == '\\')
            quoted.push_back('\\');
        quoted.push_back(c);
    }
    return quoted + "\"";
}

} // namespace

std::string test_dat_cmpro_text(const std::string &dat_name, const std::vector<TestDatRom> &roms)
{
    std::string text = "clrmamepro (\n\tname " + test_cmpro_quoted(dat_name) +
                       "\n\tdescription " + test_cmpro_quoted(dat_name + " (20240101)") +
                       "\n\tversion 20240101\n)\n";
    for (const TestDatRom &rom : roms) {
        // The ".gb" is joined on before quoting, so it ends up inside the quotes.
        text += "\ngame (\n\tname " + test_cmpro_quoted(rom.game) + "\n\tdescription " +
                test_cmpro_quoted(rom.game) + "\n\trom ( name " +
                test_cmpro_quoted(rom.game + ".gb") + " size " +
                std::to_string(static_cast<long>(rom.bytes.size()) + rom.size_change);
        for (const std::string &attribute : rom.listed)
            text += " " + attribute + " " + test_dat_rom_hex(rom, attribute);
        text += " )\n)\n";
    }
    return text;
}
