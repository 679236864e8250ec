#include "check_files.h"

#include "camera_save.h"
#include "cart_codes.h"
#include "check_report.h"
#include "check_rom.h"
#include "image_file.h"
#include "image_scan.h"
#include "line_scan.h"
#include "rom_header.h"
#include "save_companion.h"
#include "size_fit.h"

namespace {

using Bytes = std::vector<unsigned char>;

void check_digests(CheckReport *report, const FileDigests &digests)
{
    for (int kind = 0; kind < digest_kinds; ++kind)
        report_check(report, digest_names[kind], CheckStatus::info,
                     report_digest_hex(digests.value[kind].data(), digest_sizes[kind]));
}

std::string check_dat_names(const DatIndex &dats)
{
    std::string names;
    for (const std::string &name : dats.names)
        names += (names.empty() ? "" : ", ") + name;
    return names;
}

// "\"Game\" (DAT)" for ok, and what differs for bad.
std::string check_dat_entry(const DatIndex &dats, const DatMatch &match)
{
    const DatEntry &entry = dats.entries[match.entry];
    std::string text = report_quoted_name(entry.game) + " (" + dats.names[entry.dat] + ")";
    if (match.verdict == DatVerdict::ok)
        return text;
    std::string differing;
    for (int kind = 0; kind < digest_kinds; ++kind)
        if ((match.differing & (1u << kind)) != 0)
            differing += (differing.empty() ? "" : ", ") + std::string(digest_names[kind]);
    return text + " by size and crc32, but its " + differing + " differ" +
           (differing.find(',') == std::string::npos ? "s" : "");
}

// The dat: line.  For an over-read, whose whole is in no DAT, the part the
// header's ROM size covers may still be a known game.
void check_dat(CheckReport *report, const CheckRun &run, const ImageScan &scan, const DatMatch &match, bool over_read)
{
    if (!run.dat_wanted)
        return;
    if (run.dats.names.empty()) {
        report_check(report, "dat", CheckStatus::skip, "no DAT could be read");
        return;
    }
    if (match.verdict == DatVerdict::ok) {
        report_check(report, "dat", CheckStatus::ok, check_dat_entry(run.dats, match));
        return;
    }
    if (match.verdict == DatVerdict::bad) {
        report_check(report, "dat", CheckStatus::bad, "matches " + check_dat_entry(run.dats, match));
        return;
    }
    std::string detail = "not in " + check_dat_names(run.dats);
    if (over_read) {
        const DatMatch front = dat_index_match(run.dats, scan.front_size, scan.front_digests);
        const std::string part = "; the first " + report_byte_count(scan.front_size);
        if (front.verdict == DatVerdict::ok)
            detail += part + " are " + check_dat_entry(run.dats, front);
        else if (front.verdict == DatVerdict::bad)
            detail += part + " match " + check_dat_entry(run.dats, front);
    }
    report_check(report, "dat", CheckStatus::info, detail);
}

// A Camera's save: how many of its photo slots the album uses.
void check_camera(CheckReport *report, const std::string &path)
{
    Bytes table;
    std::string error;
    if (!image_read_head(path, camera_album_table + camera_slots, &table, &error) ||
        table.size() < camera_album_table + camera_slots) {
        report_check(report, "camera", CheckStatus::error, error);
        return;
    }
    report_check(report, "camera", CheckStatus::info,
                 std::to_string(camera_photos_in_use(table)) + " of the " +
                     std::to_string(camera_slots) + " photo slots in use");
    const std::string damage = camera_album_damage_text(camera_album_damage(table));
    if (!damage.empty())
        report_check(report, "camera", CheckStatus::warn, damage);
}

// The entry, as the dat: line names it, when it confirms the image on every
// digest it lists, among them CRC32 and a strong one.
std::string check_dat_confirming(const CheckRun &run, const DatMatch &match)
{
    if (match.verdict != DatVerdict::ok)
        return "";
    const DatEntry &entry = run.dats.entries[match.entry];
    const unsigned strong = 1u << digest_sha1 | 1u << digest_sha256;
    if ((entry.listed & (1u << digest_crc32)) == 0 || (entry.listed & strong) == 0)
        return "";
    return check_dat_entry(run.dats, match);
}

// True when the ROM image at `rom_path` has a header that gives its
// cartridge no save RAM at all.
bool check_save_none_expected(const std::string &rom_path)
{
    Bytes rom;
    std::string error;
    if (rom_path.empty() || !image_read_head(rom_path, rom_header_end, &rom, &error) ||
        rom.size() < rom_header_end)
        return false;
    const RomHeader header = rom_header_read(rom);
    bool known = false;
    return cart_ram_size_bytes(header.ram_code, header.cartridge_type, &known) == 0 && known;
}

void check_save(CheckReport *report, const std::string &path, std::size_t save_size,
                const CheckRun &run)
{
    const std::string rom_path = save_companion_find(path, run.paths);
    // An empty file is a dump that got nothing, unless its cartridge has no
    // save RAM to dump.
    if (save_size == 0 && !check_save_none_expected(rom_path)) {
        report_check(report, "size", CheckStatus::bad, "empty: 0 bytes, no save was dumped");
        return;
    }
    const std::string held = report_byte_count(save_size) + "; ";
    if (rom_path.empty()) {
        report_check(report, "size", CheckStatus::skip,
                     held + "no ROM image to compare with (name it on the command line or "
                            "keep the .gb of the same name beside the save), cannot check size");
        return;
    }
    Bytes rom;
    std::string error;
    if (!image_read_head(rom_path, rom_header_end, &rom, &error) || rom.size() < rom_header_end) {
        if (error.empty())
            error = report_byte_count(rom.size()) + ", too small";
        report_check(report, "size", CheckStatus::skip,
                     held + rom_path + " holds no readable header (" + error +
                         "), cannot check size");
        return;
    }
    const RomHeader header = rom_header_read(rom);
    bool known = false;
    const std::size_t expected = cart_ram_size_bytes(header.ram_code, header.cartridge_type, &known);
    const std::string source = "RAM size code " + report_hex(header.ram_code, 2) + " of " + rom_path;
    if (!known) {
        report_check(report, "size", CheckStatus::skip, held + source + " is unknown, cannot check size");
        return;
    }
    const std::size_t footer =
        size_fit_clock_footer(header.cartridge_type, save_size, expected);
    if (footer > 0) {
        report_check(report, "size", CheckStatus::ok,
                     report_byte_count(expected) + " of save RAM and a " +
                         std::to_string(footer) + "-byte clock footer");
        return;
    }
    const SizeFit fit = size_fit_compare(save_size, expected);
    report_check(report, "size", fit == SizeFit::exact ? CheckStatus::ok : CheckStatus::bad,
                 size_fit_detail(fit, save_size, expected, source));
    if (header.cartridge_type == camera_cartridge_type && save_size == camera_save_bytes)
        check_camera(report, path);
}

} // namespace

CheckVerdict check_file(const std::string &path, const CheckRun &run)
{
    bool global_left = false;
    return report_file_end(check_file_lines(path, run, &global_left));
}

CheckReport check_file_lines(const std::string &path, const CheckRun &run, bool *global_left)
{
    CheckFileFacts facts;
    CheckReport report = check_file_lines_as(path, path, run, &facts);
    *global_left = facts.global_left;
    return report;
}

CheckReport check_file_lines_as(const std::string &path, const std::string &shown_path,
                                const CheckRun &run, CheckFileFacts *facts)
{
    *facts = CheckFileFacts{};
    CheckReport report{shown_path};
    const ImageKind kind = image_kind_of(shown_path);
    // Only a ROM image's header is read and its first part measured.
    const bool rom = kind == ImageKind::rom;
    ImageScan scan;
    std::string error;
    if (!image_scan(path, image_max_bytes, rom ? rom_header_end : 0,
                    rom ? check_rom_front : nullptr, &scan, &error)) {
        report_check(&report, "read", CheckStatus::error, error);
        return report;
    }
    const DatMatch match = run.dats.names.empty()
                               ? DatMatch{DatVerdict::none, 0, 0}
                               : dat_index_match(run.dats, scan.size, scan.digests);
    bool over_read = false;
    if (rom && scan.size < rom_header_end)
        report_check(&report, "read", CheckStatus::error,
                     report_byte_count(scan.size) + ", too small to hold a header (" +
                         std::to_string(rom_header_end) + " bytes at least)");
    else if (rom) {
        const std::string confirming = check_dat_confirming(run, match);
        facts->dat_confirmed = !confirming.empty();
        // Of an over-read, only the part the header names: the rest repeats it.
        LineScan lines;
        if (!line_scan_file(path, check_rom_front(scan.head), &lines, &error))
            lines = LineScan{};
        facts->line_sign = line_scan_found(lines);
        over_read = check_rom(&report, scan, {confirming, run.global_left_to_reads}, lines,
                              &facts->global_left);
    } else if (kind == ImageKind::save)
        check_save(&report, shown_path, scan.size, run);
    else
        report_check(&report, "kind", CheckStatus::skip, "not named .gb, .gbc or .sav: digests only");
    check_digests(&report, scan.digests);
    check_dat(&report, run, scan, match, over_read);
    return report;
}
