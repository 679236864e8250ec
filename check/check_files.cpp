#include "check_files.h"

#include "cart_codes.h"
#include "check_report.h"
#include "crc32.h"
#include "image_file.h"
#include "rom_header.h"
#include "save_companion.h"
#include "sha1.h"
#include "size_fit.h"

#include <cstdio>

namespace {

using Bytes = std::vector<unsigned char>;

std::string check_byte_count(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

void check_digests(const Bytes &bytes)
{
    char crc_text[16];
    std::snprintf(crc_text, sizeof crc_text, "%08lx",
                  static_cast<unsigned long>(crc32_compute(bytes.data(), bytes.size())));
    report_check("crc32", CheckStatus::info, crc_text);
    const Sha1Digest digest = sha1_compute(bytes.data(), bytes.size());
    report_check("sha1", CheckStatus::info, report_digest_hex(digest.data(), digest.size()));
}

void check_checksum(const char *check, unsigned expected, unsigned found, int digits)
{
    report_check(check, expected == found ? CheckStatus::ok : CheckStatus::bad,
                 "expected " + report_hex(expected, digits) + " found " + report_hex(found, digits));
}

// "OK exact 65536 bytes, expected 65536 (ROM size code 0x01)" and the like.
std::string check_size_detail(SizeFit fit, std::size_t actual, std::size_t expected,
                              const std::string &source)
{
    return std::string(size_fit_word(fit)) + " " + check_byte_count(actual) + ", expected " +
           std::to_string(expected) + " (" + source + ")";
}

void check_size_line(SizeFit fit, const std::string &detail)
{
    report_check("size", fit == SizeFit::exact ? CheckStatus::ok : CheckStatus::bad, detail);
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

void check_rom(const Bytes &image)
{
    const RomHeader header = rom_header_read(image);
    const int type = header.cartridge_type;
    report_check("title", CheckStatus::info, report_quoted(header.title));
    report_check("type", CheckStatus::info, report_hex(type, 2) + " " + cart_type_text(type));

    const std::size_t rom_bytes = cart_rom_size_bytes(header.rom_code);
    std::string rom_detail = report_hex(header.rom_code, 2) + " " +
                             cart_rom_size_text(header.rom_code, type);
    if (rom_bytes > 0)
        rom_detail += ", " + check_byte_count(rom_bytes);
    report_check("rom-size", CheckStatus::info, rom_detail);

    bool ram_known = false;
    const std::size_t ram_bytes = cart_ram_size_bytes(header.ram_code, type, &ram_known);
    std::string ram_detail = report_hex(header.ram_code, 2) + " " +
                             cart_ram_size_text(header.ram_code, type);
    if (ram_known)
        ram_detail += ", " + check_byte_count(ram_bytes);
    report_check("ram-size", CheckStatus::info, ram_detail);

    check_checksum("header-checksum", rom_header_checksum_compute(image),
                   header.header_checksum_stored, 2);
    check_checksum("global-checksum", rom_global_checksum_compute(image),
                   header.global_checksum_stored, 4);

    const std::string source = "ROM size code " + report_hex(header.rom_code, 2);
    if (rom_bytes == 0) {
        report_check("size", CheckStatus::skip,
                     check_byte_count(image.size()) + "; " + source +
                         " is unknown, cannot check size");
    } else {
        const SizeFit fit = size_fit_rom(image, rom_bytes);
        std::string detail = check_size_detail(fit, image.size(), rom_bytes, source);
        if (fit == SizeFit::over_read)
            detail += check_over_read_hint(image, rom_bytes);
        check_size_line(fit, detail);
    }
}

void check_save(const std::string &path, const Bytes &save,
                const std::vector<std::string> &command_line_paths)
{
    const std::string rom_path = save_companion_find(path, command_line_paths);
    const std::string held = check_byte_count(save.size()) + "; ";
    if (rom_path.empty()) {
        report_check("size", CheckStatus::skip,
                     held + "no ROM image to compare with (name it on the command line or "
                            "keep the .gb of the same name beside the save), cannot check size");
        return;
    }
    Bytes rom;
    std::string error;
    if (!image_read(rom_path, &rom, &error) || rom.size() < rom_header_end) {
        report_check("size", CheckStatus::skip,
                     held + rom_path + " holds no readable header, cannot check size");
        return;
    }
    const RomHeader header = rom_header_read(rom);
    bool known = false;
    const std::size_t expected = cart_ram_size_bytes(header.ram_code, header.cartridge_type, &known);
    const std::string source = "RAM size code " + report_hex(header.ram_code, 2) + " of " + rom_path;
    if (!known) {
        report_check("size", CheckStatus::skip, held + source + " is unknown, cannot check size");
    } else {
        const SizeFit fit = size_fit_compare(save.size(), expected);
        check_size_line(fit, check_size_detail(fit, save.size(), expected, source));
    }
}

} // namespace

void check_file(const std::string &path, const std::vector<std::string> &command_line_paths)
{
    report_file_begin(path);
    Bytes bytes;
    std::string error;
    const ImageKind kind = image_kind_of(path);
    if (!image_read(path, &bytes, &error)) {
        report_check("read", CheckStatus::error, error);
    } else if (kind == ImageKind::rom && bytes.size() < rom_header_end) {
        report_check("read", CheckStatus::error,
                     check_byte_count(bytes.size()) + ", too small to hold a header (" +
                         std::to_string(rom_header_end) + " bytes at least)");
        check_digests(bytes);
    } else {
        if (kind == ImageKind::rom)
            check_rom(bytes);
        else if (kind == ImageKind::save)
            check_save(path, bytes, command_line_paths);
        else
            report_check("kind", CheckStatus::skip,
                         "not named .gb, .gbc or .sav: digests only");
        check_digests(bytes);
    }
    report_file_end();
}
