#include "check_rom.h"

#include "cart_codes.h"
#include "check_report.h"
#include "header_info.h"
#include "rom_header.h"
#include "size_fit.h"

#include <string>

namespace {

using Bytes = std::vector<unsigned char>;

void check_checksum(const char *check, unsigned expected, unsigned found, int digits)
{
    report_check(check, expected == found ? CheckStatus::ok : CheckStatus::bad,
                 "expected " + report_hex(expected, digits) + " found " + report_hex(found, digits));
}

// A reader that went on past the end leaves the whole ROM in front of the
// repeat; the global checksum of that part tells whether cutting the file
// there gives a good image.
std::string check_over_read_hint(const Bytes &image, std::size_t expected)
{
    const Bytes front(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(expected));
    const bool front_good =
        rom_global_checksum_compute(front) == rom_header_read(front).global_checksum_stored;
    return "; the bytes from " + std::to_string(expected) +
           " on repeat the start: the reader went on past the end; the first " +
           std::to_string(expected) + " bytes " +
           (front_good ? "pass the global checksum" : "do not pass the global checksum either");
}

void check_fields(const Bytes &image, const RomHeader &header)
{
    const int type = header.cartridge_type;
    report_check("title", CheckStatus::info, report_quoted(header.title));
    report_check("type", CheckStatus::info, report_hex(type, 2) + " " + cart_type_text(type));

    const std::size_t rom_bytes = cart_rom_size_bytes(header.rom_code);
    std::string rom_detail = report_hex(header.rom_code, 2) + " " +
                             cart_rom_size_text(header.rom_code, type);
    if (rom_bytes > 0)
        rom_detail += ", " + report_byte_count(rom_bytes);
    report_check("rom-size", CheckStatus::info, rom_detail);

    bool ram_known = false;
    const std::size_t ram_bytes = cart_ram_size_bytes(header.ram_code, type, &ram_known);
    std::string ram_detail = report_hex(header.ram_code, 2) + " " +
                             cart_ram_size_text(header.ram_code, type);
    if (ram_known)
        ram_detail += ", " + report_byte_count(ram_bytes);
    report_check("ram-size", CheckStatus::info, ram_detail);

    report_check("cgb", CheckStatus::info, header_cgb_text(image));
    report_check("sgb", CheckStatus::info, header_sgb_text(image));
    report_check("licensee", CheckStatus::info, header_licensee_text(image));
    report_check("version", CheckStatus::info, header_version_text(image));
    report_check("destination", CheckStatus::info, header_destination_text(image));
}

// The first bytes a reader gets wrong on a dirty contact are the logo's,
// and the console will not start a cartridge whose logo differs.
void check_logo(const Bytes &image)
{
    const LogoCompare compare = header_logo_compare(image);
    if (compare.differing == 0) {
        report_check("logo", CheckStatus::ok,
                     "the 48 bytes at 0x104-0x133 are the boot logo");
        return;
    }
    report_check("logo", CheckStatus::bad,
                 std::to_string(compare.differing) + " of the 48 bytes at 0x104-0x133 differ " +
                     "from the boot logo, the first at " + report_hex(compare.first_offset, 3) +
                     ": a dirty contact, or no licensed cartridge; the console will not start it");
}

} // namespace

std::size_t check_rom(const Bytes &image)
{
    const RomHeader header = rom_header_read(image);
    check_fields(image, header);
    check_logo(image);
    check_checksum("header-checksum", rom_header_checksum_compute(image),
                   header.header_checksum_stored, 2);
    check_checksum("global-checksum", rom_global_checksum_compute(image),
                   header.global_checksum_stored, 4);

    const std::size_t rom_bytes = cart_rom_size_bytes(header.rom_code);
    const std::string source = "ROM size code " + report_hex(header.rom_code, 2);
    if (rom_bytes == 0) {
        report_check("size", CheckStatus::skip,
                     report_byte_count(image.size()) + "; " + source +
                         " is unknown, cannot check size");
        return 0;
    }
    const SizeFit fit = size_fit_rom(image, rom_bytes);
    std::string detail = size_fit_detail(fit, image.size(), rom_bytes, source);
    if (fit == SizeFit::over_read)
        detail += check_over_read_hint(image, rom_bytes);
    report_check("size", fit == SizeFit::exact ? CheckStatus::ok : CheckStatus::bad, detail);
    return fit == SizeFit::over_read ? rom_bytes : 0;
}
