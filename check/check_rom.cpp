/*
 * Judges a ROM image from a scan already made, adding lines to the caller's report for the header
 * fields, the logo, both checksums, signs of a stuck line and the size. check_rom drives the
 * helpers in that order, taking header values from the scan's head and the rest from its sums and
 * sizes, so it needs no image in memory. A wrong global checksum is weighed against a DAT match,
 * the stuck-line signs and the caller's coming reads; the checksum and the DAT match in turn
 * decide how serious those signs are. The caller gets back whether the file is an over-read and,
 * through *global_left, whether the checksum is still its to settle.
 */
#include "check_rom.h"

#include "cart_codes.h"
#include "check_report.h"
#include "header_info.h"
#include "rom_header.h"
#include "size_fit.h"

#include <string>

namespace {

using Bytes = std::vector<unsigned char>;

// In the checksum lines "expected" is the value computed from the bytes and "found" the one stored
// in the header: "expected 0xE7 found 0x3A".
std::string check_expected_found(unsigned expected, unsigned found, int digits)
{
    return "expected " + report_hex(expected, digits) + " found " + report_hex(found, digits);
}

// For a checksum whose mismatch nothing can outweigh; the global one goes through check_global
// instead.
void check_checksum(CheckReport *report, const char *check, unsigned expected, unsigned found, int digits)
{
    report_check(report, check, expected == found ? CheckStatus::ok : CheckStatus::bad,
                 check_expected_found(expected, found, digits));
}

// A wrong global checksum fails the image only when nothing outweighs it.
void check_global(CheckReport *report, unsigned expected, unsigned found, const CheckGlobalEvidence &evidence,
                  bool line_sign, bool *global_left)
{
    // The order of the branches is the rule: a DAT match wins over everything, and a stuck line
    // comes before the reads because repeated reads would agree on the same wrong image.
    // *global_left is written only where the reads decide, so the caller must clear it first.
    const std::string numbers = check_expected_found(expected, found, 4);
    if (expected == found) {
        report_check(report, "global-checksum", CheckStatus::ok, numbers);
    } else if (!evidence.dat_entry.empty()) {
        report_check(report, "global-checksum", CheckStatus::warn,
                     numbers + "; the cartridge's own checksum is wrong, but the image is " +
                         evidence.dat_entry + " on every digest the DAT lists");
    } else if (line_sign) {
        report_check(report, "global-checksum", CheckStatus::bad,
                     numbers + "; the cartridge's own checksum is wrong, and the image shows a "
                               "stuck line (below): a line that never changes reads the same "
                               "wrong image every time, so agreeing reads cannot settle it");
    } else if (evidence.left_to_reads) {
        // INFO counts as no failure, so the verdict stays open until the caller compares its
        // reads.
        report_check(report, "global-checksum", CheckStatus::info,
                     numbers + "; the cartridge's own checksum is wrong: the reads decide below");
        *global_left = true;
    } else {
        report_check(report, "global-checksum", CheckStatus::bad,
                     numbers + ": a bad read, or a cartridge whose checksum was never right; "
                               "dump it twice, or check it against a DAT (--dat), to tell");
    }
}

// A reader that went on past the end leaves the whole ROM in front of the
// repeat; the global checksum of that part tells whether cutting the file
// there gives a good image.
std::string check_over_read_hint(const ImageScan &scan, unsigned stored)
{
    const std::string front = std::to_string(scan.front_size);
    // The header lies inside the front part, so the same head serves for the shorter sum. For a
    // 65536-byte file whose ROM size is 32768, this tests the first 32768 bytes alone.
    const bool front_good = rom_global_checksum_of_sum(scan.front_sum, scan.head) == stored;
    return "; the bytes from " + front +
           " on repeat the start: the reader went on past the end; the first " + front +
           " bytes " +
           (front_good ? "pass the global checksum" : "do not pass the global checksum either");
}

// On colour-aware cartridges 0x143 is the colour flag, not the title's.
std::string check_title(const Bytes &image, const RomHeader &header)
{
    std::string title = header.title;
    // Only a title of full length reaches 0x143; a shorter one ended before the flag and has
    // nothing to drop.
    if ((image[rom_cgb_flag_offset] & 0x80) != 0 && title.size() == rom_title_bytes)
        title.pop_back();
    return title;
}

void check_fields(CheckReport *report, const Bytes &image, const RomHeader &header)
{
    // These lines are all INFO: they describe the cartridge and cannot change the verdict, however
    // odd a value is.
    const int type = header.cartridge_type;
    report_check(report, "title", CheckStatus::info, report_quoted(check_title(image, header)));
    report_check(report, "type", CheckStatus::info, header_type_text(type));
    report_check(report, "rom-size", CheckStatus::info, header_rom_size_text(header.rom_code, type));
    report_check(report, "ram-size", CheckStatus::info, header_ram_size_text(header.ram_code, type));

    report_check(report, "cgb", CheckStatus::info, header_cgb_text(image));
    report_check(report, "sgb", CheckStatus::info, header_sgb_text(image));
    report_check(report, "licensee", CheckStatus::info, header_licensee_text(image));
    report_check(report, "version", CheckStatus::info, header_version_text(image));
    report_check(report, "destination", CheckStatus::info, header_destination_text(image));
}

// The first bytes a reader gets wrong on a dirty contact are the logo's,
// and the console will not start a cartridge whose logo differs.
void check_logo(CheckReport *report, const Bytes &image)
{
    const LogoCompare compare = header_logo_compare(image);
    // The first offset is used only when something differs. Three hex digits are enough, as the
    // logo ends at 0x133.
    if (compare.differing == 0) {
        report_check(report, "logo", CheckStatus::ok,
                     "the 48 bytes at 0x104-0x133 are the boot logo");
        return;
    }
    report_check(report, "logo", CheckStatus::bad,
                 std::to_string(compare.differing) + " of the 48 bytes at 0x104-0x133 differ " +
                     "from the boot logo, the first at " + report_hex(compare.first_offset, 3) +
                     ": a dirty contact, or no licensed cartridge; the console will not start it");
}

// The signs of a stuck line, one line each.
void check_lines(CheckReport *report, const LineScan &lines, bool global_right, bool dat_confirms)
{
    const std::vector<std::string> words = line_scan_words(lines);
    for (const std::string &sign : words) {
        // one_value makes a sign BAD even when the checksum is right or a DAT matches. Otherwise
        // it is BAD only when neither vouches for the image; with both, the line names the DAT. No
        // signs means no line at all.
        if (lines.one_value || (!global_right && !dat_confirms))
            report_check(report, "lines", CheckStatus::bad, sign);
        else if (dat_confirms)
            report_check(report, "lines", CheckStatus::info, sign + "; but the DAT confirms the image");
        else
            report_check(report, "lines", CheckStatus::info,
                         sign + "; but the global checksum is right: most likely a genuine image "
                                "that repeats itself, as a padded one may");
    }
}

} // namespace

// 0 means no usable size: the head is too short to hold a whole header, or its size code is
// unknown. Testing the length first keeps the index inside the head.
std::size_t check_rom_front(const Bytes &head)
{
    return head.size() < rom_header_end ? 0 : cart_rom_size_bytes(head[rom_size_code_offset]);
}

bool check_rom(CheckReport *report, const ImageScan &scan, const CheckGlobalEvidence &evidence,
               const LineScan &lines, bool *global_left)
{
    // scan.head must hold the whole header, up to rom_header_end, before this is called; the
    // helpers index into it directly.
    const Bytes &head = scan.head;
    const RomHeader header = rom_header_read(head);
    check_fields(report, head, header);
    check_logo(report, head);
    check_checksum(report, "header-checksum", rom_header_checksum_compute(head),
                   header.header_checksum_stored, 2);
    *global_left = false;
    // The sum covers the whole file, repeat included, so an over-read image can fail here while
    // its front part passes; check_over_read_hint computes that part separately.
    const unsigned global = rom_global_checksum_of_sum(scan.byte_sum, head);
    const bool global_right = global == header.global_checksum_stored;
    const bool dat_confirms = !evidence.dat_entry.empty();
    check_global(report, global, header.global_checksum_stored, evidence, line_scan_found(lines),
                 global_left);
    // Has to follow check_global, whose message points to the stuck-line signs "below".
    check_lines(report, lines, global_right, dat_confirms);

    const std::size_t rom_bytes = cart_rom_size_bytes(header.rom_code);
    const std::string source = "ROM size code " + report_hex(header.rom_code, 2);
    // An unknown size code leaves nothing to compare with, so the size is a SKIP, which fails
    // nothing, and the file is not called an over-read.
    if (rom_bytes == 0) {
        report_check(report, "size", CheckStatus::skip,
                     report_byte_count(scan.size) + "; " + source +
                         " is unknown, cannot check size");
        return false;
    }
    SizeFit fit = size_fit_compare(scan.size, rom_bytes);
    // Too long becomes over-read only when the scan's front part is exactly the ROM size and the
    // rest repeats it: 65536 bytes for a 32768-byte ROM, second half like the first. Other extra
    // bytes stay merely too long. This must precede size_fit_detail, which words the line from the
    // fit.
    if (fit == SizeFit::long_of && scan.front_size == rom_bytes && scan.tail_repeats_front)
        fit = SizeFit::over_read;
    std::string detail = size_fit_detail(fit, scan.size, rom_bytes, source);
    if (fit == SizeFit::over_read)
        detail += check_over_read_hint(scan, header.global_checksum_stored);
    // An over-read is still BAD even when its front part passes the checksum; only an exact size
    // is OK. The return value lets the caller tell it from other wrong sizes.
    report_check(report, "size", fit == SizeFit::exact ? CheckStatus::ok : CheckStatus::bad, detail);
    return fit == SizeFit::over_read;
}
