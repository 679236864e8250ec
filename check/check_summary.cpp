/*
 * Compares the facts gathered from the checked files with the loaded DATs and reports the result
 * as summary lines, and can write the unmatched entries as a fixdat. Both the missing list and the
 * per-DAT counts rest on one rating of every entry, worked out afresh from the same files. The
 * order of calls matters: the missing entries come first, then the fixdat if one is wanted, and
 * the printing last, since it reports how the writing went.
 */
#include "check_summary.h"

#include "check_report.h"
#include "image_file.h"
#include "platform_file.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace {

const std::string summary_file = "summary";

// Each line gets a report of its own that is dropped afterwards, so its status does not reach the
// verdict summary_print returns.
void summary_line(const char *check, CheckStatus status, const std::string &detail)
{
    CheckReport report{summary_file};
    report_check(&report, check, status, detail);
}

std::string summary_count(std::size_t count, const char *one, const char *many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// How each entry was matched: 0 not at all, 1 bad, 2 ok.
std::vector<int> summary_found(const DatIndex &dats, const std::vector<CheckFacts> &files)
{
    // Indexed like dats.entries. An entry keeps the best match of any file: if one file matches it
    // with a wrong digest and another matches it fully, it ends at 2, whichever came first.
    std::vector<int> found(dats.entries.size(), 0);
    for (const CheckFacts &file : files) {
        if (!file.digested)
            continue;
        for (const DatMatch &match : dat_index_matches(dats, file.size, file.digests))
            found[match.entry] = std::max(found[match.entry], match.verdict == DatVerdict::ok ? 2 : 1);
    }
    return found;
}

// Escapes text for element content and for quoted attribute values alike, which is why both kinds
// of quote are replaced. The cast to unsigned char matters where char is signed: the bytes of a
// UTF-8 letter would be negative there, fall below 0x20 and turn into spaces.
std::string summary_xml(const std::string &text)
{
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&apos;"; break;
        default:
            // A control byte has no place in XML 1.0: a space stands in.
            escaped.push_back(static_cast<unsigned char>(c) < 0x20 && c != '\t' ? ' ' : c);
        }
    }
    return escaped;
}

// Indexed by digest kind, so the order has to agree with the bits of DatEntry::listed and with
// digest_sizes.
const char *const summary_digest_attributes[digest_kinds] = {"crc", "md5", "sha1", "sha256"};

// Builds the whole document in memory. `missing` holds indices into dats.entries in load order,
// which keeps the roms of one game next to each other for the grouping below.
std::string summary_fixdat_text(const DatIndex &dats, const std::vector<std::size_t> &missing)
{
    std::string names;
    for (std::size_t dat = 0; dat < dats.names.size(); ++dat)
        names += (names.empty() ? "" : ", ") + dats.names[dat];
    std::string text = "<?xml version=\"1.0\"?>\n"
                       "<!DOCTYPE datafile PUBLIC \"-//Logiqx//DTD ROM Management Datafile//EN\" "
                       "\"http://www.logiqx.com/Dats/datafile.dtd\">\n"
                       "<datafile>\n\t<header>\n\t\t<name>fix_" + summary_xml(names) +
                       "</name>\n\t\t<description>The entries of " + summary_xml(names) +
                       " missing from the collection</description>\n"
                       "\t\t<author>quorvantil-check</author>\n\t</header>\n";
    // A game's missing roms together, games in the order of their first.
    std::size_t k = 0;
    // Only the inner loop advances k. Its first pass compares an entry with itself and so always
    // takes it, which guarantees progress. The same game name in two DATs gives two game elements,
    // as the dat index is compared too.
    while (k < missing.size()) {
        const DatEntry &first = dats.entries[missing[k]];
        text += "\t<game name=\"" + summary_xml(first.game) + "\">\n\t\t<description>" +
                summary_xml(first.game) + "</description>\n";
        for (; k < missing.size(); ++k) {
            const DatEntry &entry = dats.entries[missing[k]];
            if (entry.game != first.game || entry.dat != first.dat)
                break;
            // A rom listed without a name takes its game's name.
            text += "\t\t<rom name=\"" + summary_xml(entry.rom.empty() ? entry.game : entry.rom) +
                    "\" size=\"" + std::to_string(entry.size) + "\"";
            // Writes just the digests the DAT listed: with bits 0 and 2 of `listed` set, the rom
            // gets crc and sha1 but no md5 or sha256.
            for (int kind = 0; kind < digest_kinds; ++kind)
                if ((entry.listed & (1u << kind)) != 0)
                    text += std::string(" ") + summary_digest_attributes[kind] + "=\"" +
                            report_digest_hex(entry.digests.value[kind].data(), digest_sizes[kind]) +
                            "\"";
            text += "/>\n";
        }
        text += "\t</game>\n";
    }
    return text + "</datafile>\n";
}

} // namespace

std::vector<std::size_t> summary_missing(const DatIndex &dats, const std::vector<CheckFacts> &files)
{
    const std::vector<int> found = summary_found(dats, files);
    std::vector<std::size_t> missing;
    for (std::size_t entry = 0; entry < found.size(); ++entry)
        if (found[entry] == 0)
            missing.push_back(entry);
    return missing;
}

CheckVerdict summary_print(const DatIndex &dats, const std::vector<CheckFacts> &files,
                           const std::vector<std::size_t> &missing, bool missing_listed,
                           const SummaryFixdat &fixdat)
{
    // `missing` is used for the listed names and the fixdat count, while the totals per DAT come
    // from this rating, so the caller should pass what summary_missing gave for the same dats and
    // files.
    const std::vector<int> found = summary_found(dats, files);
    for (std::size_t dat = 0; dat < dats.names.size(); ++dat) {
        std::size_t entries = 0, verified = 0, wrong = 0;
        for (std::size_t entry = 0; entry < dats.entries.size(); ++entry) {
            if (dats.entries[entry].dat != dat)
                continue;
            ++entries;
            // An entry is rated 0, 1 or 2, so it adds to at most one of the two counts and the
            // subtraction for the missing ones cannot go below zero.
            verified += found[entry] == 2 ? 1 : 0;
            wrong += found[entry] == 1 ? 1 : 0;
        }
        summary_line("dat", CheckStatus::info,
                     dats.names[dat] + ": " + summary_count(entries, "entry", "entries") + ": " +
                         std::to_string(verified + wrong) + " present (" +
                         std::to_string(verified) + " verified, " + std::to_string(wrong) +
                         " with a wrong digest), " + std::to_string(entries - verified - wrong) +
                         " missing");
    }
    if (missing_listed)
        for (std::size_t entry : missing)
            summary_line("missing", CheckStatus::info,
                         report_quoted_name(dats.entries[entry].game) + " (" +
                             dats.names[dats.entries[entry].dat] + ")");
    // Saves are in no DAT: only images count as unknown.
    if (!dats.names.empty())
        for (const CheckFacts &file : files)
            if (file.digested && !file.save &&
                dat_index_match(dats, file.size, file.digests).verdict == DatVerdict::none)
                summary_line("unknown", CheckStatus::info, file.path);
    // Files of the same size and SHA-256, each group in the order of its first.
    std::map<std::pair<unsigned long long, std::string>, std::vector<std::size_t>> same;
    // The map sorts by size and digest, so this list keeps the keys in the order their first file
    // was seen. If files 0 and 2 are alike, and 1 and 3, the lines name 0, 2 and then 1, 3.
    std::vector<std::pair<unsigned long long, std::string>> order;
    for (std::size_t k = 0; k < files.size(); ++k) {
        if (!files[k].digested)
            continue;
        // The key holds the 32 raw digest bytes; building the string from a range keeps zero bytes
        // that a C string would end at.
        const auto key = std::make_pair(
            files[k].size, std::string(files[k].digests.value[digest_sha256].begin(),
                                       files[k].digests.value[digest_sha256].begin() + 32));
        std::vector<std::size_t> &group = same[key];
        // An empty group was created by the lookup just above, so each key enters `order` once.
        if (group.empty())
            order.push_back(key);
        group.push_back(k);
    }
    for (const auto &key : order) {
        const std::vector<std::size_t> &group = same[key];
        if (group.size() < 2)
            continue;
        std::string paths;
        for (std::size_t k : group)
            paths += (paths.empty() ? "" : ", ") + files[k].path;
        summary_line("duplicate", CheckStatus::info, paths);
    }
    if (!fixdat.path.empty()) {
        if (fixdat.written)
            summary_line("fixdat", CheckStatus::info,
                         summary_count(missing.size(), "missing entry", "missing entries") +
                             " written to " + fixdat.path);
        else
            summary_line("fixdat", CheckStatus::error, fixdat.reason);
    }
    std::size_t passed = 0, failed = 0, unreadable = 0;
    for (const CheckFacts &file : files) {
        passed += file.verdict == CheckVerdict::passed ? 1 : 0;
        failed += file.verdict == CheckVerdict::failed ? 1 : 0;
        unreadable += file.verdict == CheckVerdict::unreadable ? 1 : 0;
    }
    const std::string checked = summary_count(files.size(), "file", "files") + " checked";
    CheckReport report{summary_file};
    // The fixdat's own line cannot affect this report, so the failure is set here as well;
    // otherwise a collection with every file OK would still return passed.
    if (!fixdat.path.empty() && !fixdat.written)
        report.unreadable = true;
    // With no files at all both counts are 0, and this branch is taken too.
    if (failed == 0 && unreadable == 0) {
        // The exit is 2 for the fixdat, so the result says so, not OK.
        if (report.unreadable)
            report_check(&report, "result", CheckStatus::error,
                         checked + ", every one OK, but the fixdat was not written");
        else
            report_check(&report, "result", CheckStatus::ok, checked + ", every one OK");
        return report_verdict(report);
    }
    std::string detail = checked + ": " + std::to_string(passed) + " OK, " +
                         std::to_string(failed) + " BAD";
    if (unreadable > 0)
        detail += ", " + std::to_string(unreadable) + " could not be checked";
    // An unreadable file outranks a bad one: 1 BAD and 1 that could not be checked give an error
    // status, with both counts in the text.
    report_check(&report, "result", unreadable > 0 ? CheckStatus::error : CheckStatus::bad, detail);
    return report_verdict(report);
}

bool summary_fixdat_write(const std::string &path, const DatIndex &dats,
                          const std::vector<std::size_t> &missing, std::string *reason)
{
    // The temporary name adds the process id to the target's path, so two runs writing the same
    // fixdat do not share a temporary file, and it lies in the target's own folder.
    const std::string text = summary_fixdat_text(dats, missing);
    return image_write_whole(path, path + ".tmp-" + std::to_string(platform_file_process_id()),
                             reinterpret_cast<const unsigned char *>(text.data()), text.size(),
                             reason);
}
