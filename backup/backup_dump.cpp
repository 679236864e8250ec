#include "backup_dump.h"

#include "backup_header.h"
#include "backup_image.h"
#include "backup_reads.h"
#include "cart_codes.h"
#include "check_files.h"
#include "check_report.h"
#include "dat_folder.h"
#include "dump_beside.h"
#include "dump_file.h"
#include "header_info.h"
#include "reader_protocol.h"
#include "rom_header.h"
#include "size_fit.h"

#include <cstdio>
#include <utility>

namespace {

// --retries at most, as the manual gives it.
constexpr int dump_retries_most = 100;

// One dump into `file` by the console's rule: the temporary file is made
// before the reader hears the command, so a name that cannot take the dump
// is refused first; nothing received leaves the name as it was, and so do
// fewer bytes than the header's `expected` (0: unknown), which are kept
// beside it instead; more bytes than that fail the size check, and such a
// dump replaces no earlier file either: it is kept beside it as
// unverified.  With keep_other a default name that holds a different image
// is left alone and the dump goes beside it (backup_file_keep_both).  Returns
// the status; *written names the file that now holds the dump ("" when none
// does).
BackupExit dump_to_file(const BackupJob &job, const char *command, BackupPhase phase, const char *what,
                     long long expected, const std::string &file, bool keep_other,
                     BackupBytes *image, std::string *written)
{
    written->clear();
    DumpFile target;
    std::string reason;
    if (!dump_file_begin(&target, file, &reason)) {
        backup_error(job, "can not write %s: %s", file.c_str(), reason.c_str());
        return BackupExit::file;
    }
    const BackupExit got = backup_dump_bytes(job, command, phase, expected, image);
    if (got != BackupExit::done) {
        backup_image_discard(job, &target);
        if (got == BackupExit::interrupted)
            backup_dump_interrupted_say(job, file);
        return got;
    }
    if (image->empty()) {
        backup_image_discard(job, &target);
        backup_error(job, "the reader sent no %s; %s left as it was", what, file.c_str());
        return BackupExit::failed;
    }
    if (expected > 0 && static_cast<long long>(image->size()) < expected) {
        backup_image_discard(job, &target);
        std::string kept;
        if (backup_dump_short_keep(job, file, *image, expected, &kept) == BackupExit::done)
            *written = kept;
        return BackupExit::failed;
    }
    if (expected > 0 && static_cast<long long>(image->size()) > expected && target.exists) {
        backup_image_discard(job, &target);
        if (!dump_beside_keep(file, backup_image_unverified_word, image->data(), image->size(), written,
                              &reason)) {
            backup_error(job, "the reader sent %zu bytes, more than the header's %lld; %s left as it "
                      "was, and the dump could not be kept beside it: %s",
                      image->size(), expected, file.c_str(), reason.c_str());
            return BackupExit::failed;
        }
        backup_error(job, "the reader sent %zu bytes, more than the header's %lld; %s left as it was, "
                  "the dump is in %s",
                  image->size(), expected, file.c_str(), written->c_str());
        backup_file(job, BackupFileRole::unverified, *written);
        return BackupExit::failed;
    }
    const std::string other = keep_other ? backup_file_keep_both(job, file, *image) : file;
    if (other != file) {
        backup_image_discard(job, &target);
        if (!backup_file_write(other, *image, &reason)) {
            backup_error(job, "can not write %s: %s", other.c_str(), reason.c_str());
            return BackupExit::file;
        }
        backup_note(job, "Dumped %zu bytes to %s", image->size(), other.c_str());
        backup_file(job, BackupFileRole::image, other);
        *written = other;
        return BackupExit::done;
    }
    dump_file_write(&target, image->data(), image->size());
    if (!dump_file_commit(&target, &reason)) {
        // A failed replace says itself where the whole dump is kept.
        if (target.kept_path.empty())
            backup_error(job, "can not write %s: %s; it was left as it was", file.c_str(), reason.c_str());
        else
            backup_error(job, "can not write %s: %s", file.c_str(), reason.c_str());
        if (!target.kept_path.empty())
            backup_file(job, BackupFileRole::unverified, target.kept_path);
        backup_image_leftover_say(job, target);
        return BackupExit::file;
    }
    backup_note(job, "Dumped %zu bytes to %s", image->size(), file.c_str());
    backup_file(job, BackupFileRole::image, file);
    *written = file;
    return BackupExit::done;
}

// One dump of the ROM: done, or what stopped it, after saying why (`file`
// the name it is for, "" while an untitled one has none).
BackupExit rom_dump(const BackupJob &job, const ReaderHeader &header, const std::string &file, BackupBytes *image)
{
    const BackupExit got =
        backup_dump_bytes(job, reader_cmd_read_rom, BackupPhase::rom, backup_header_rom_bytes(header),
                          image);
    if (got == BackupExit::interrupted)
        backup_dump_interrupted_say(job, file);
    if (got != BackupExit::done)
        return got;
    if (image->empty()) {
        backup_error(job, "the reader sent no ROM");
        return BackupExit::failed;
    }
    return BackupExit::done;
}

// The --twice comparison, as one more line of the file's report; false
// when the dumps differ, the second was stopped at the bound (a BAD line
// too) or interrupted.  The caller counts the pair as confirming only when
// the image is whole.  *drain is set when the second dump was not whole.
bool rom_second_dump_same(const BackupJob &job, CheckReport *report, const ReaderHeader &header,
                          const BackupBytes &first, bool *drain)
{
    BackupBytes second;
    backup_report_send(job, report);
    backup_note(job, "Dumping the ROM a second time to compare");
    const long long expected = backup_header_rom_bytes(header);
    const BackupExit got = backup_dump_bytes(job, reader_cmd_read_rom, BackupPhase::rom, expected, &second);
    *drain = got != BackupExit::done ||
             (expected > 0 && static_cast<long long>(second.size()) < expected);
    if (got == BackupExit::failed)
        report_check(report, "twice", CheckStatus::bad,
                     "the second dump was stopped: the reader sent more than the cartridge holds");
    if (got != BackupExit::done)
        return false;
    BackupDifference difference = backup_bytes_compare(first, second);
    if (difference.first < 0) {
        report_check(report, "twice", CheckStatus::ok,
                     "the second dump is the same " + report_byte_count(first.size()));
        return true;
    }
    report_check(report, "twice", CheckStatus::bad,
                 "the second dump (" + report_byte_count(second.size()) +
                     ") differs from the first (" + report_byte_count(first.size()) +
                     ") from offset " + std::to_string(difference.first) + " (" +
                     report_hex(static_cast<unsigned>(difference.first), 6) + "), " +
                     std::to_string(difference.count) + " " + backup_differ_words(difference.count));
    return false;
}

// A logo or header checksum read wrong is most often a contact, not the
// cartridge: say so beside the checker's BAD line.
void rom_contact_hint(const BackupJob &job, const BackupBytes &image)
{
    if (image.size() < rom_header_end)
        return;
    bool logo_bad = header_logo_compare(image).differing > 0;
    bool sum_bad = rom_header_checksum_compute(image) != image[rom_header_checksum_offset];
    if (logo_bad || sum_bad)
        backup_hint(job, "%s", backup_header_no_cartridge_hint);
}

// The checker's size line for a save image of `size` bytes against the
// header's RAM code, between the checker's file lines; true when it passed.
bool ram_size_check(const BackupJob &job, const std::string &path, std::size_t size,
                    const ReaderHeader &header)
{
    bool known = false;
    const long long expected = backup_header_ram_bytes(header, &known);
    const std::string source = "RAM size code " + report_hex(static_cast<unsigned>(header.ram_code), 2) +
                               " of the reader's header";
    CheckReport report{path};
    report.held = true;
    if (!known) {
        report_check(&report, "size", CheckStatus::skip,
                     report_byte_count(size) + "; " + source + " is unknown, cannot check size");
    } else {
        const SizeFit fit = size_fit_compare(size, static_cast<std::size_t>(expected));
        report_check(&report, "size", fit == SizeFit::exact ? CheckStatus::ok : CheckStatus::bad,
                     std::string(size_fit_word(fit)) + " " + report_byte_count(size) +
                         ", expected " + std::to_string(expected) + " (" + source + ")");
    }
    return backup_report_end(job, &report) == CheckVerdict::passed;
}

} // namespace

void backup_dump_rom_dats_choose(const BackupJob &job, BackupDumpRomOptions *options)
{
    std::string folder, reason;
    if (!options->dats.empty() || options->no_dat || !dat_folder_path(&folder, &reason))
        return;
    if (!dat_folder_files(folder, &options->dats, &reason))
        backup_note(job, "%s", report_printable(reason).c_str());
    options->dats_from_folder = !options->dats.empty();
}

bool backup_dump_rom_dats_load(const BackupJob &job, const BackupDumpRomOptions &options,
                               DatIndex *dats)
{
    for (const std::string &path : options.dats) {
        std::vector<std::string> skipped;
        std::string error;
        const bool loaded = dat_index_load(path, dats, &skipped, &error);
        for (const std::string &entry : skipped)
            backup_note(job, "the DAT %s: %s", report_printable(path).c_str(), report_printable(entry).c_str());
        if (!loaded && options.dats_from_folder) {
            backup_note(job, "the DAT folder's %s is left out: %s", report_printable(path).c_str(),
                        report_printable(error).c_str());
        } else if (!loaded) {
            backup_error(job, "can not use the DAT %s: %s", path.c_str(), error.c_str());
            return false;
        }
    }
    return true;
}

bool backup_dump_untitled_check(const BackupJob &job)
{
    // The name follows the image, so only the folder can be tried: a
    // temporary file beside a name no dump takes.
    DumpFile probe;
    std::string reason;
    if (!dump_file_begin(&probe, "untitled-XXXXXXXX.gb", &reason)) {
        backup_error(job, "can not write the untitled cartridge's dump in this folder: %s",
                  reason.c_str());
        return false;
    }
    backup_image_discard(job, &probe);
    return true;
}

BackupExit backup_dump_rom(const BackupJob &job, const ReaderHeader &header,
                           const BackupDumpRomOptions &options, DatIndex *dats)
{
    std::string file = options.file;
    // A default name is checked now, before READROM: a folder standing
    // there must not be found only after the whole ROM was read.
    const bool named = !file.empty();
    if (!named && !backup_title_untitled(header.title)) {
        file = backup_file_default(header.title, ".gb");
        if (!backup_dump_target_check(job, file))
            return BackupExit::file;
    } else if (!named && !backup_dump_untitled_check(job)) {
        return BackupExit::file;
    }
    // An image that differs from what stands at a default name goes beside it.
    const bool keep_other = !named && !options.replace;
    CheckRun check{{file}, !options.dats.empty(), std::move(*dats)};
    check.held = true;
    if (options.reads > 0) {
        // So are the names the reads are kept under, before the first read.
        for (int read = 1; options.keep_reads && !file.empty() && read <= options.reads; ++read)
            if (!backup_dump_target_check(job, backup_file_tagged_name(file, "read-" + std::to_string(read))))
                return BackupExit::file;
        check.global_left_to_reads = true;
        return backup_reads_dump_rom(job, header, file, std::move(check), options.reads,
                                  options.reads_until_agree, options.keep_reads, keep_other,
                                  !named && !options.name_title);
    }
    check.global_left_to_reads = options.twice || options.retries > 0;
    const long long expected = backup_header_rom_bytes(header);
    std::vector<BackupBytes> earlier; // every whole attempt's image, to find two that agree
    const int attempts = options.retries + 1;
    BackupExit status = BackupExit::failed;
    BackupBytes last;            // the last whole image, placed when none passes
    std::string last_file;    // the name chosen for it
    std::string last_short;   // where the last short dump was kept
    const std::string base = file; // FILE, the title's name, or "" while untitled
    bool drain = false; // the last dump was not whole: its rest may follow
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (drain) {
            const long long drained = backup_dump_drain(job, expected);
            if (backup_stopped(job)) {
                backup_dump_interrupted_say(job, file);
                return BackupExit::interrupted;
            }
            if (drained > 0)
                backup_error(job, "dump %d: %lld more bytes came after the silence and were dropped",
                          attempt - 1, drained);
            drain = false;
        }
        if (attempts > 1)
            backup_note(job, "Dump %d of at most %d", attempt, attempts);
        BackupBytes image;
        status = rom_dump(job, header, file, &image);
        if (status != BackupExit::done) {
            if (status != BackupExit::failed)
                return status;
            drain = true;
            continue;
        }
        // Each attempt's name follows its own image, so that the image
        // placed is the one its name was chosen for: without FILE the DAT
        // entry it is names it, an untitled cartridge's CRC32 does, and a
        // different image at a default name is kept.
        file = base;
        const std::string named_after = !named && !options.name_title
                                            ? backup_dump_dat_name(job, check, image, &file)
                                            : "";
        if (file.empty())
            file = backup_file_untitled_rom(image);
        const bool whole = expected <= 0 || static_cast<long long>(image.size()) == expected;
        const bool is_short = expected > 0 && static_cast<long long>(image.size()) < expected;
        drain = is_short;
        if (keep_other && !is_short)
            file = backup_file_keep_both(job, file, image);
        check.paths = {file};
        CheckReport report;
        CheckFileFacts facts;
        if (is_short) {
            status = backup_dump_short_keep(job, file, image, expected, &last_short);
            if (status != BackupExit::done)
                continue;
            bool global_left = false;
            report = check_file_lines(last_short, check, &global_left);
            facts.global_left = global_left;
        } else if (!backup_dump_rom_check(job, file, image, check, &report, &facts)) {
            return BackupExit::file;
        }
        backup_report_send(job, &report);
        if (!named_after.empty())
            report_check(&report, "name", CheckStatus::info, "after the DAT entry " + named_after);
        // A DAT entry that proves a whole first read (the checker found it)
        // stands for the second; else, even after a failed check, dumps that
        // differ point at the contact, the same bad dump twice at the
        // cartridge.
        BackupImageEvidence evidence;
        evidence.dat_confirmed = !facts.dat_entry.empty();
        evidence.whole = whole;
        evidence.reads_equal = 1;
        const std::string proven = options.twice && whole ? facts.dat_entry : "";
        if (!proven.empty())
            report_check(&report, "twice", CheckStatus::ok,
                         "not read again: the first read is " + proven +
                             " on every digest the DAT lists");
        else if (options.twice && rom_second_dump_same(job, &report, header, image, &drain))
            ++evidence.reads_equal;
        for (const BackupBytes &before : earlier)
            evidence.reads_equal += before == image;
        if (facts.global_left && !backup_stopped(job))
            backup_dump_global_settle(&report, backup_image_confirmed(evidence), attempt < attempts);
        // An interruption leaves the report without a verdict: the reads it
        // stopped were never compared.
        if (backup_stopped(job)) {
            backup_report_send(job, &report);
            if (is_short)
                backup_error(job, "interrupted after %s was written; its checks were cut short",
                          last_short.c_str());
            backup_dump_interrupted_say(job, file);
            return BackupExit::interrupted;
        }
        const CheckVerdict verdict = backup_report_end(job, &report);
        rom_contact_hint(job, image);
        if (is_short) {
            status = BackupExit::failed;
            continue;
        }
        const bool passed = verdict == CheckVerdict::passed;
        if (passed || attempt == attempts) {
            std::string placed;
            status = backup_dump_rom_place(job, file, image, passed, &placed);
            if (status != BackupExit::done)
                return status;
            if (passed)
                return BackupExit::done;
            if (placed == file)
                backup_error(job, "no dump of %d passed its checks; %s holds the last one", attempts,
                          file.c_str());
            else
                backup_error(job, "no dump of %d passed its checks; the last one is in %s, %s left as "
                          "it was",
                          attempts, placed.c_str(), file.c_str());
            return BackupExit::failed;
        }
        last = image;
        last_file = file;
        if (whole)
            earlier.push_back(std::move(image));
        status = BackupExit::failed;
    }
    // The last attempt brought no whole image: place the last one that was.
    if (!last.empty() && status == BackupExit::failed) {
        std::string placed;
        const BackupExit placing = backup_dump_rom_place(job, last_file, last, false, &placed);
        if (placing != BackupExit::done)
            return placing;
        backup_error(job, "no dump of %d passed its checks; the last whole one is in %s", attempts,
                  placed.c_str());
        return BackupExit::failed;
    }
    if (!last_short.empty())
        backup_error(job, "no dump of %d passed its checks; the last one is in %s, %s left as it was",
                  attempts, last_short.c_str(), file.c_str());
    else
        backup_error(job, "no dump of %d passed its checks", attempts);
    return status;
}

BackupExit backup_dump_ram(const BackupJob &job, const ReaderHeader &header,
                           const std::string &file_asked, bool replace, std::string *written_to)
{
    std::string file = file_asked;
    const bool named = !file.empty();
    if (!named && !backup_file_default_save(job, header.title, &file))
        return BackupExit::usage;
    bool known = false;
    const long long expected = backup_header_ram_bytes(header, &known);
    // Nothing to dump: the reader's silence must not become an empty save.
    if (known && expected == 0) {
        backup_error(job, "this cartridge has no save RAM");
        return BackupExit::failed;
    }
    BackupBytes image;
    std::string written;
    BackupExit status = dump_to_file(job, reader_cmd_read_ram, BackupPhase::ram, "save RAM", expected, file,
                                  !named && !replace, &image, &written);
    if (written_to != nullptr)
        *written_to = written;
    if (written.empty())
        return status;
    const bool passed = ram_size_check(job, written, image.size(), header);
    return status == BackupExit::done && passed ? BackupExit::done : BackupExit::failed;
}

bool backup_dump_rom_options_check(const BackupDumpRomOptions &options, std::string *refusal)
{
    const bool reads = options.reads > 0;
    if (options.retries < 0 || options.retries > dump_retries_most)
        *refusal = "--retries takes 0 to " + std::to_string(dump_retries_most) + ", not " +
                   std::to_string(options.retries);
    else if (reads && options.twice)
        *refusal = "--twice excludes --reads";
    else if (reads && options.retries > 0)
        *refusal = "--retries excludes --reads";
    else if (options.keep_reads && !reads)
        *refusal = "--keep-reads requires --reads";
    else
        return true;
    return false;
}

bool backup_dump_rom_naming(const std::string &text, BackupDumpRomOptions *options,
                            std::string *refusal)
{
    if (text != "dat" && text != "title") {
        *refusal = "--name takes dat or title, not '" + text + "'";
        return false;
    }
    options->name_title = text == "title";
    return true;
}
