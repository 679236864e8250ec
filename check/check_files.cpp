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
#include "zip_archive.h"

#include <algorithm>

namespace {

using Bytes = std::vector<unsigned char>;

void check_digests(CheckReport *report, const FileDigests &digests)
{
    // Digests are reported as info, so they never change the verdict or the counts.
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
    // Without --dat there is no dat: line at all. When it was given but nothing loaded, the skip
    // below makes the gap show in the result.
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
    // The line stays info even when the first part is a known game, because the file as a whole is
    // still unlisted. A first part that matches nothing adds no words.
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

// A Camera's save (read from `path`, or the member's bytes): how many of its
// photo slots the album uses.
void check_camera(CheckReport *report, const std::string &path, const Bytes *member)
{
    Bytes table;
    std::string error;
    if (member != nullptr)
        table.assign(member->begin(),
                     member->begin() + std::min(member->size(), camera_album_table + camera_slots));
    else if (!image_read_head(path, camera_album_table + camera_slots, &table, &error))
        table.clear();
    if (table.size() < camera_album_table + camera_slots) {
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

// Whether the entry lists CRC32 and a strong digest, so that a match on
// every digest it lists proves the image.
bool check_dat_proves(const DatEntry &entry)
{
    const unsigned strong = 1u << digest_sha1 | 1u << digest_sha256;
    return (entry.listed & (1u << digest_crc32)) != 0 && (entry.listed & strong) != 0;
}

// The entry, as the dat: line names it, when it confirms the image on every
// digest it lists, among them CRC32 and a strong one.
std::string check_dat_confirming(const CheckRun &run, const DatMatch &match)
{
    if (match.verdict != DatVerdict::ok || !check_dat_proves(run.dats.entries[match.entry]))
        return "";
    return check_dat_entry(run.dats, match);
}

// A save's ROM image: its path as shown, and its head when it is a member
// of the save's archive.
struct CheckCompanion {
    std::string path;
    const Bytes *member;
};

// The head of the save's ROM image, from its archive member or its file;
// false, with why, when it holds no whole header.
bool check_companion_head(const CheckCompanion &companion, Bytes *rom, std::string *error)
{
    if (companion.member != nullptr)
        rom->assign(companion.member->begin(),
                    companion.member->begin() + std::min(companion.member->size(), rom_header_end));
    else if (!image_read_head(companion.path, rom_header_end, rom, error))
        rom->clear();
    if (rom->size() >= rom_header_end)
        return true;
    if (error->empty())
        *error = report_byte_count(rom->size()) + ", too small";
    return false;
}

void check_save(CheckReport *report, const std::string &path, std::size_t save_size,
                const CheckCompanion &companion, const Bytes *member)
{
    const std::string &rom_path = companion.path;
    Bytes rom;
    std::string error;
    const bool headed = !rom_path.empty() && check_companion_head(companion, &rom, &error);
    const RomHeader header = headed ? rom_header_read(rom) : RomHeader{};
    bool known = false;
    const std::size_t expected =
        headed ? cart_ram_size_bytes(header.ram_code, header.cartridge_type, &known) : 0;
    // An empty file is a dump that got nothing, unless its cartridge has no
    // save RAM to dump.
    if (save_size == 0 && !(headed && known && expected == 0)) {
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
    if (!headed) {
        report_check(report, "size", CheckStatus::skip,
                     held + rom_path + " holds no readable header (" + error +
                         "), cannot check size");
        return;
    }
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
        check_camera(report, path, member);
}

// The checks of the file at `read_path`, shown as `path` (a dump's
// temporary file is checked as the name it goes to), or of an archive's
// member of that name whose bytes are `member`.  *dump gets what a dump's
// caller decides on.
CheckReport check_lines(const std::string &path, const std::string &read_path, const Bytes *member,
                        const CheckCompanion &companion, const CheckRun &run,
                        CheckFileFacts *dump, CheckFacts *facts = nullptr)
{
    *dump = CheckFileFacts{};
    CheckFacts ignored;
    if (facts == nullptr)
        facts = &ignored;
    *facts = CheckFacts{};
    facts->path = path;
    facts->save = image_kind_of(path) == ImageKind::save;
    CheckReport report{path};
    report.held = run.held;
    const ImageKind kind = image_kind_of(path);
    // Only a ROM image's header is read and its first part measured.
    const bool rom = kind == ImageKind::rom;
    ImageScan scan;
    std::string error;
    const bool scanned =
        member != nullptr
            ? image_scan_bytes(member->data(), member->size(), rom ? rom_header_end : 0,
                               rom ? check_rom_front : nullptr, &scan, &error)
            : image_scan(read_path, image_max_bytes, rom ? rom_header_end : 0,
                         rom ? check_rom_front : nullptr, &scan, &error);
    if (!scanned) {
        report_check(&report, "read", CheckStatus::error, error);
        return report;
    }
    facts->digested = true;
    facts->size = scan.size;
    facts->digests = scan.digests;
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
        dump->dat_entry = confirming;
        // Of an over-read, only the part the header names: the rest repeats it.
        const std::size_t front = check_rom_front(scan.head);
        LineScan lines;
        if (member != nullptr)
            lines = line_scan(member->data(),
                              front > 0 ? std::min(front, member->size()) : member->size());
        else if (!line_scan_file(read_path, front, &lines, &error))
            lines = LineScan{};
        over_read = check_rom(&report, scan, {confirming, run.global_left_to_reads}, lines,
                              &dump->global_left);
    } else if (kind == ImageKind::save)
        check_save(&report, path, scan.size, companion, member);
    else
        report_check(&report, "kind", CheckStatus::skip, "not named .gb, .gbc or .sav: digests only");
    check_digests(&report, scan.digests);
    check_dat(&report, run, scan, match, over_read);
    return report;
}

std::string check_lower(std::string text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The name without its extension, in lower case.
std::string check_stem(const std::string &name)
{
    const std::size_t slash = name.rfind('/');
    const std::size_t dot = name.rfind('.');
    return check_lower(dot == std::string::npos || (slash != std::string::npos && dot < slash)
                           ? name
                           : name.substr(0, dot));
}

// The member of the archive that is a save's ROM image: one of the save's
// name, else the only ROM image among the members; -1 for none.
long check_zip_companion(const std::vector<ZipMember> &members, std::size_t save)
{
    long only = -1;
    int roms = 0;
    for (std::size_t k = 0; k < members.size(); ++k) {
        if (!image_is_rom_name(members[k].name))
            continue;
        if (check_stem(members[k].name) == check_stem(members[save].name))
            return static_cast<long>(k);
        only = static_cast<long>(k);
        ++roms;
    }
    return roms == 1 ? only : -1;
}

} // namespace

const char check_zip_separator = ':';

bool check_dat_entry_of(const CheckRun &run, const std::vector<unsigned char> &image,
                        DatMatch *match, std::string *named, bool *confirms)
{
    *confirms = false;
    if (run.dats.entries.empty())
        return false;
    ImageScan scan;
    std::string error;
    if (!image_scan_bytes(image.data(), image.size(), 0, nullptr, &scan, &error))
        return false;
    *match = dat_index_match(run.dats, scan.size, scan.digests);
    if (match->verdict != DatVerdict::ok)
        return false;
    *named = check_dat_entry(run.dats, *match);
    *confirms = check_dat_proves(run.dats.entries[match->entry]);
    return true;
}

bool check_is_zip_name(const std::string &path)
{
    return path.size() > 4 && check_lower(path.substr(path.size() - 4)) == ".zip";
}

CheckVerdict check_file(const std::string &path, const CheckRun &run)
{
    bool global_left = false;
    CheckReport report = check_file_lines(path, run, &global_left);
    return report_file_end(&report);
}

namespace {

// Only a save looks for its ROM image, which takes a look at every path.
CheckCompanion check_companion_of(const std::string &path, const CheckRun &run)
{
    if (image_kind_of(path) != ImageKind::save)
        return {"", nullptr};
    return {save_companion_find(path, run.paths), nullptr};
}

} // namespace

CheckReport check_file_lines(const std::string &path, const CheckRun &run, bool *global_left)
{
    CheckFileFacts dump;
    CheckReport report =
        check_lines(path, path, nullptr, check_companion_of(path, run), run, &dump);
    *global_left = dump.global_left;
    return report;
}

CheckReport check_file_lines_as(const std::string &read_path, const std::string &shown_path,
                                const CheckRun &run, CheckFileFacts *facts)
{
    return check_lines(shown_path, read_path, nullptr, check_companion_of(shown_path, run), run,
                       facts);
}

CheckReport check_file_facts(const std::string &path, const CheckRun &run, CheckFacts *facts)
{
    CheckFileFacts dump;
    CheckReport report = check_lines(path, path, nullptr, check_companion_of(path, run), run,
                                     &dump, facts);
    facts->verdict = report_file_end(&report);
    return report;
}

std::vector<CheckReport> check_zip(const std::string &path, const CheckRun &run,
                                   std::vector<CheckFacts> *facts)
{
    // A report that is all the summary hears of a file it could not read.
    auto unread = [&](const std::string &shown, CheckVerdict verdict) {
        if (facts != nullptr) {
            CheckFacts fact;
            fact.path = shown;
            fact.verdict = verdict;
            facts->push_back(fact);
        }
    };
    std::vector<CheckReport> reports;
    Bytes archive;
    std::vector<ZipMember> members;
    std::string error;
    if (!image_read(path, zip_archive_max_bytes, &archive, &error) ||
        !zip_directory_read(archive.data(), archive.size(), &members, &error)) {
        CheckReport report{path};
        report.held = run.held;
        report_check(&report, "zip", CheckStatus::error, error);
        unread(path, report_file_end(&report));
        reports.push_back(std::move(report));
        return reports;
    }
    // Each member read once, in the directory's order; a save's ROM image
    // read first, when it comes later, so its head is at hand.
    std::vector<Bytes> bytes(members.size());
    std::vector<std::string> errors(members.size());
    std::vector<bool> read(members.size(), false);
    // Each save's ROM image, and the last save that wants each ROM image.
    std::vector<long> companion_of(members.size(), -1);
    std::vector<std::size_t> wanted_until(members.size(), 0);
    for (std::size_t k = 0; k < members.size(); ++k) {
        if (image_kind_of(members[k].name) != ImageKind::save)
            continue;
        companion_of[k] = check_zip_companion(members, k);
        if (companion_of[k] >= 0)
            wanted_until[static_cast<std::size_t>(companion_of[k])] = k;
    }
    ZipBudget budget;
    auto member_read = [&](std::size_t k) {
        if (!read[k])
            zip_member_read(archive.data(), archive.size(), members[k], &budget, &bytes[k],
                            &errors[k]);
        read[k] = true;
        return errors[k].empty();
    };
    for (std::size_t k = 0; k < members.size(); ++k) {
        if (zip_member_is_folder(members[k]))
            continue;
        const std::string shown = path + check_zip_separator + members[k].name;
        if (!member_read(k)) {
            CheckReport report{shown};
            report.held = run.held;
            report_check(&report, "zip", CheckStatus::error, errors[k]);
            unread(shown, report_file_end(&report));
            reports.push_back(std::move(report));
            continue;
        }
        CheckCompanion companion{"", nullptr};
        const long rom = companion_of[k];
        if (rom >= 0 && member_read(static_cast<std::size_t>(rom)))
            companion = {path + check_zip_separator + members[rom].name, &bytes[rom]};
        CheckFileFacts dump;
        CheckFacts fact;
        CheckReport report = check_lines(shown, shown, &bytes[k], companion, run, &dump, &fact);
        fact.verdict = report_file_end(&report);
        if (facts != nullptr)
            facts->push_back(fact);
        reports.push_back(std::move(report));
        // A member's bytes go as soon as no later save wants them, and a ROM
        // image's once the last save that wants it is checked.
        if (wanted_until[k] <= k)
            Bytes().swap(bytes[k]);
        if (rom >= 0 && wanted_until[static_cast<std::size_t>(rom)] == k &&
            static_cast<std::size_t>(rom) < k)
            Bytes().swap(bytes[static_cast<std::size_t>(rom)]);
    }
    return reports;
}
