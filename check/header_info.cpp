/*
 * Turns cartridge header values into report text, mostly the raw byte in hex followed by its
 * meaning, and counts how far the boot logo departs from the expected one. The type and size
 * functions take codes already read out, while the others index the image directly with no length
 * check, so a short image would be read out of bounds. The functions keep no state and can be
 * called in any order.
 */
#include "header_info.h"

#include "cart_codes.h"
#include "check_report.h"
#include "rom_header.h"

namespace {

constexpr unsigned header_cgb_enhanced = 0x80;
constexpr unsigned header_cgb_only = 0xC0;
constexpr unsigned header_sgb_functions = 0x03;

std::string header_value(const HeaderImage &image, std::size_t offset)
{
    return report_hex(image[offset], 2);
}

} // namespace

std::string header_type_text(int type)
{
    return report_hex(static_cast<unsigned>(type), 2) + " " + cart_type_text(type);
}

std::string header_rom_size_text(int rom_code, int type)
{
    std::string text = report_hex(static_cast<unsigned>(rom_code), 2) + " " +
                       cart_rom_size_text(rom_code, type);
    const std::size_t bytes = cart_rom_size_bytes(rom_code);
    // A size of 0 means there is no byte count to give, so the text ends after the code's
    // description.
    if (bytes > 0)
        text += ", " + report_byte_count(bytes);
    return text;
}

std::string header_ram_size_text(int ram_code, int type)
{
    std::string text = report_hex(static_cast<unsigned>(ram_code), 2) + " " +
                       cart_ram_size_text(ram_code, type);
    // Unlike the ROM size, 0 cannot double as "unknown" here: the separate flag lets a known size
    // of 0 still be printed.
    bool known = false;
    const std::size_t bytes = cart_ram_size_bytes(ram_code, type, &known);
    if (known)
        text += ", " + report_byte_count(bytes);
    return text;
}

std::string header_cgb_text(const HeaderImage &image)
{
    const unsigned flag = image[rom_cgb_flag_offset];
    // The whole byte is compared, not single bits, so values other than 0x80 and 0xC0 take the
    // last text.
    const char *meaning = flag == header_cgb_enhanced ? "CGB enhanced, runs on the DMG too"
                          : flag == header_cgb_only   ? "CGB only"
                                                      : "no CGB functions";
    return header_value(image, rom_cgb_flag_offset) + " " + meaning;
}

std::string header_sgb_text(const HeaderImage &image)
{
    std::string text = header_value(image, rom_sgb_flag_offset);
    if (image[rom_sgb_flag_offset] != header_sgb_functions)
        return text + " no SGB functions";
    // Reached only with the flag at 0x03. An old licensee code of 0x01, say, then gives the
    // "ignores them" text, and 0x33 the plain one.
    if (image[rom_old_licensee_offset] != header_licensee_see_new)
        return text + " SGB functions, but the SGB ignores them: the old licensee code is not 0x33";
    return text + " SGB functions";
}

std::string header_licensee_text(const HeaderImage &image)
{
    std::string text = "old " + header_value(image, rom_old_licensee_offset);
    if (image[rom_old_licensee_offset] != header_licensee_see_new)
        return text;
    // These two bytes are whatever the image holds, not checked to be printable, so they go
    // through report_quoted instead of being appended as they are.
    const std::string code(image.begin() + rom_new_licensee_offset,
                           image.begin() + rom_new_licensee_offset + 2);
    return text + " (see the new code), new " + report_quoted(code);
}

std::string header_version_text(const HeaderImage &image)
{
    return header_value(image, rom_version_offset) + " mask ROM version " +
           std::to_string(image[rom_version_offset]);
}

std::string header_destination_text(const HeaderImage &image)
{
    const unsigned code = image[rom_destination_offset];
    const char *meaning = code == 0x00   ? "Japan (and possibly overseas)"
                          : code == 0x01 ? "overseas only"
                                         : cart_code_not_found;
    return header_value(image, rom_destination_offset) + " " + meaning;
}

LogoCompare header_logo_compare(const HeaderImage &image)
{
    LogoCompare compare{0, 0};
    for (std::size_t i = 0; i < rom_logo_bytes; ++i) {
        if (image[rom_logo_offset + i] == rom_boot_logo[i])
            continue;
        // The test sees the count before it is raised, so only the first mismatch sets the offset.
        // If logo bytes 5 and 9 differ, the result is 2 and rom_logo_offset + 5; with no mismatch
        // both fields stay 0, and the offset means nothing.
        if (compare.differing++ == 0)
            compare.first_offset = rom_logo_offset + i;
    }
    return compare;
}
