#include "cli_dump.h"

#include "cart_codes.h"
#include "check_files.h"
#include "check_report.h"
#include "dat_file_name.h"
#include "dat_folder.h"
#include "dump_beside.h"
#include "dump_file.h"
#include "cli_header.h"
#include "cli_output.h"
#include "cli_progress.h"
#include "cli_reads.h"
#include "header_info.h"
#include "platform_interrupt.h"
#include "reader_dump.h"
#include "reader_protocol.h"
#include "rom_header.h"
#include "size_fit.h"

#include <cstdio>
#include <utility>

namespace {

bool memory_take(void *context, const unsigned char *bytes, int count)
{
    CliBytes *image = static_cast<CliBytes *>(context);
    image->insert(image->end(), bytes, bytes + count);
    return true;
}

// The word a short dump is kept under, beside the name it did not replace.
constexpr char short_dump_word[] = "short";

// Names a temporary file that could not be removed, in the form of the
// command line's errors.
void dump_leftover_say(const DumpFile &target)
{
    const std::string leftover = dump_file_leftover_text(target);
    if (!leftover.empty())
        cli_error("c%s", leftover.c_str() + 1);
}

// Removes the dump's temporary file, naming it when it cannot be removed.
void dump_discard(DumpFile *target)
{
    dump_file_discard(target);
    dump_leftover_say(*target);
}

// One dump into `file` by the console's rule: the temporary file is made
// before the reader hears the command, so a name that cannot take the dump
// is refused first; nothing received leaves the name as it was, and so do
// fewer bytes than the header's `expected` (0: unknown), which are kept
// beside it instead.  Returns the status; *written names the file that now
// holds the dump ("" when none does).
CliExit dump_to_file(int port, const char *command, const char *label, const char *what,
                     long long expected, const std::string &file, CliBytes *image,
                     std::string *written)
{
    written->clear();
    DumpFile target;
    std::string reason;
    if (!dump_file_begin(&target, file, &reason)) {
        cli_error("can not write %s: %s", file.c_str(), reason.c_str());
        return CliExit::file;
    }
    if (!cli_dump_bytes(port, command, label, expected, image)) {
        dump_discard(&target);
        return CliExit::interrupted;
    }
    if (image->empty()) {
        dump_discard(&target);
        cli_error("the reader sent no %s; %s left as it was", what, file.c_str());
        return CliExit::failed;
    }
    if (expected > 0 && static_cast<long long>(image->size()) < expected) {
        dump_discard(&target);
        std::string kept;
        if (!dump_beside_keep(file, short_dump_word, image->data(), image->size(), &kept,
                              &reason)) {
            cli_error("the reader sent %zu of the header's %lld bytes; %s left as it was, and "
                      "the short dump could not be kept beside it: %s",
                      image->size(), expected, file.c_str(), reason.c_str());
            return CliExit::failed;
        }
        cli_error("the reader sent %zu of the header's %lld bytes; %s left as it was, the short "
                  "dump is in %s",
                  image->size(), expected, file.c_str(), kept.c_str());
        *written = kept;
        return CliExit::failed;
    }
    dump_file_write(&target, image->data(), image->size());
    if (!dump_file_commit(&target, &reason)) {
        // A failed replace says itself where the whole dump is kept.
        if (target.kept_path.empty())
            cli_error("can not write %s: %s; it was left as it was", file.c_str(), reason.c_str());
        else
            cli_error("can not write %s: %s", file.c_str(), reason.c_str());
        dump_leftover_say(target);
        return CliExit::file;
    }
    cli_message("Dumped %zu bytes to %s", image->size(), file.c_str());
    *written = file;
    return CliExit::done;
}

// One dump of the ROM: done, or what stopped it, after saying why.
CliExit rom_dump(int port, const ReaderHeader &header, CliBytes *image)
{
    if (!cli_dump_bytes(port, reader_cmd_read_rom, "ROM", cli_header_rom_bytes(header), image))
        return CliExit::interrupted;
    if (image->empty()) {
        cli_error("the reader sent no ROM");
        return CliExit::failed;
    }
    return CliExit::done;
}

// Writes the dump to `file`; one shorter than the header's `expected` bytes
// is kept beside it instead, the name left as it was (*is_short).  *written
// names the file that holds the dump.  Done, or what stopped it, after
// saying why.
CliExit rom_write(const std::string &file, const CliBytes &image, long long expected,
                  std::string *written, bool *is_short)
{
    std::string reason;
    *is_short = expected > 0 && static_cast<long long>(image.size()) < expected;
    if (*is_short) {
        if (!dump_beside_keep(file, short_dump_word, image.data(), image.size(), written,
                              &reason)) {
            cli_error("the reader sent %zu of the header's %lld bytes; %s left as it was, and "
                      "the short dump could not be kept beside it: %s",
                      image.size(), expected, file.c_str(), reason.c_str());
            return CliExit::failed;
        }
        cli_error("the reader sent %zu of the header's %lld bytes; %s left as it was, the short "
                  "dump is in %s",
                  image.size(), expected, file.c_str(), written->c_str());
        return CliExit::done;
    }
    if (!cli_file_write(file, image, &reason)) {
        cli_error("can not write %s: %s", file.c_str(), reason.c_str());
        return CliExit::file;
    }
    cli_message("Dumped %zu bytes to %s", image.size(), file.c_str());
    *written = file;
    return CliExit::done;
}

// The --twice comparison, as one more line of the file's report; false
// when the dumps differ or the second was interrupted.
bool rom_second_dump_same(CheckReport *report, int port, const ReaderHeader &header,
                          const CliBytes &first)
{
    CliBytes second;
    cli_message("Dumping the ROM a second time to compare");
    if (!cli_dump_bytes(port, reader_cmd_read_rom, "ROM", cli_header_rom_bytes(header), &second))
        return false;
    CliDifference difference = cli_bytes_compare(first, second);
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
                     std::to_string(difference.count) + " " + cli_differ_words(difference.count));
    return false;
}

// The DAT entry that proves a whole read on CRC32 and a strong digest, as
// the dat: line names it; "" for none.
std::string rom_dat_proof(const CheckRun &check, const CliBytes &image)
{
    DatMatch match{DatVerdict::none, 0, 0};
    std::string named;
    bool confirms = false;
    return check_dat_entry_of(check, image, &match, &named, &confirms) && confirms ? named : "";
}

// Names the dump after the DAT entry it matches on every digest listed:
// *file becomes the entry's ROM name made safe; returns the entry as the
// dat: line names it, "" (and *file as it was) when none matches.
std::string rom_dat_name(const CheckRun &check, const CliBytes &image, std::string *file)
{
    DatMatch match{DatVerdict::none, 0, 0};
    std::string named;
    bool confirms = false;
    if (!check_dat_entry_of(check, image, &match, &named, &confirms))
        return "";
    const std::string name = dat_file_name(check.dats.entries[match.entry]);
    if (name.empty())
        return "";
    *file = name;
    cli_message("Naming the dump %s after the DAT entry %s", cli_shown(name).c_str(),
                cli_shown(named).c_str());
    return named;
}

// A logo or header checksum read wrong is most often a contact, not the
// cartridge: say so beside the checker's BAD line.
void rom_contact_hint(const CliBytes &image)
{
    if (image.size() < rom_header_end)
        return;
    bool logo_bad = header_logo_compare(image).differing > 0;
    bool sum_bad = rom_header_checksum_compute(image) != image[rom_header_checksum_offset];
    if (logo_bad || sum_bad)
        cli_error("%s", cli_header_no_cartridge_hint);
}

// A wrong global checksum, settled by the reads: two that agree show the
// cartridge holds that image, checksum and all.
void rom_global_settle(CheckReport *report, bool reads_agree, bool attempts_left)
{
    if (reads_agree)
        report_check(report, "global", CheckStatus::warn,
                     "the cartridge's own checksum is wrong; two reads agree");
    else if (attempts_left)
        report_check(report, "global", CheckStatus::bad,
                     "the cartridge's own checksum is wrong, and no two reads agree yet");
    else
        report_check(report, "global", CheckStatus::bad,
                     "the cartridge's own checksum is wrong, and no two reads agree: a bad read, "
                     "or a cartridge whose checksum was never right; read it again, or check it "
                     "against a DAT (--dat), to tell");
}

} // namespace

bool cli_dump_bytes(int port, const char *command, const char *label, long long expected,
                    CliBytes *image)
{
    image->clear();
    if (expected > 0)
        image->reserve(static_cast<std::size_t>(expected));
    CliProgress progress;
    cli_progress_begin(&progress, label, expected);
    DumpSink sink{image, memory_take};
    DumpResult result = reader_dump(port, command, sink, cli_progress_observer(&progress));
    cli_progress_end(&progress);
    return !result.interrupted;
}

void cli_dump_rom_dats_choose(CliDumpRomOptions *options)
{
    std::string folder, reason;
    if (!options->dats.empty() || options->no_dat || !dat_folder_path(&folder, &reason))
        return;
    if (!dat_folder_files(folder, &options->dats, &reason))
        cli_message("%s", cli_shown(reason).c_str());
    options->dats_from_folder = !options->dats.empty();
}

bool cli_dump_rom_dats_load(const CliDumpRomOptions &options, DatIndex *dats)
{
    for (const std::string &path : options.dats) {
        std::vector<std::string> skipped;
        std::string error;
        const bool loaded = dat_index_load(path, dats, &skipped, &error);
        for (const std::string &entry : skipped)
            cli_message("the DAT %s: %s", cli_shown(path).c_str(), cli_shown(entry).c_str());
        if (!loaded && options.dats_from_folder) {
            cli_message("the DAT folder's %s is left out: %s", cli_shown(path).c_str(),
                        cli_shown(error).c_str());
        } else if (!loaded) {
            cli_error("can not use the DAT %s: %s", path.c_str(), error.c_str());
            return false;
        }
    }
    return true;
}

bool cli_dump_target_check(const std::string &file)
{
    DumpFile probe;
    std::string reason;
    if (!dump_file_begin(&probe, file, &reason)) {
        cli_error("can not write %s: %s", file.c_str(), reason.c_str());
        return false;
    }
    dump_discard(&probe);
    return true;
}

CliExit cli_dump_rom(int port, const ReaderHeader &header, const CliDumpRomOptions &options,
                     DatIndex *dats)
{
    std::string file = options.file;
    if (file.empty() && !header.title.empty())
        file = cli_file_default(header.title, ".gb");
    CheckRun check{{file}, !options.dats.empty(), std::move(*dats)};
    if (options.reads > 0) {
        check.global_left_to_reads = true;
        return cli_reads_dump_rom(port, header, file, std::move(check), options.reads,
                                  options.keep_reads);
    }
    check.global_left_to_reads = options.twice || options.retries > 0;
    std::vector<CliBytes> earlier; // every attempt's image, to find two that agree
    const int attempts = options.retries + 1;
    CliExit status = CliExit::failed;
    std::string last_written; // where the last dump went: FILE, or a short one beside it
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (attempts > 1)
            cli_message("Dump %d of at most %d", attempt, attempts);
        CliBytes image;
        status = rom_dump(port, header, &image);
        if (status != CliExit::done) {
            if (status != CliExit::failed)
                return status;
            continue;
        }
        // Without FILE, the DAT entry the first dump is names it.
        const std::string named_after = attempt == 1 && options.file.empty() && !options.name_title
                                            ? rom_dat_name(check, image, &file)
                                            : "";
        // An untitled cartridge is named after its first dump.
        if (file.empty())
            file = cli_file_untitled_rom(image);
        check.paths = {file};
        std::string written;
        bool is_short = false;
        status = rom_write(file, image, cli_header_rom_bytes(header), &written, &is_short);
        if (status != CliExit::done) {
            if (status != CliExit::failed)
                return status;
            continue;
        }
        last_written = written;
        bool global_left = false;
        CheckReport report = check_file_lines(written, check, &global_left);
        if (!named_after.empty())
            report_check(&report, "name", CheckStatus::info, "after the DAT entry " + named_after);
        // A DAT entry that proves the first read stands for the second;
        // else, even after a failed check, dumps that differ point at the
        // contact, the same bad dump twice at the cartridge.
        const std::string proven = options.twice ? rom_dat_proof(check, image) : "";
        if (!proven.empty())
            report_check(&report, "twice", CheckStatus::ok,
                         "not read again: the first read is " + proven +
                             " on every digest the DAT lists");
        bool agree = options.twice && proven.empty() &&
                     rom_second_dump_same(&report, port, header, image);
        for (const CliBytes &before : earlier)
            agree = agree || before == image;
        if (global_left && !platform_interrupt_requested())
            rom_global_settle(&report, agree, attempt < attempts);
        const CheckVerdict verdict = report_file_end(report);
        std::fflush(stdout);
        rom_contact_hint(image);
        if (platform_interrupt_requested())
            return CliExit::interrupted;
        if (!is_short && verdict == CheckVerdict::passed)
            return CliExit::done;
        earlier.push_back(std::move(image));
        status = CliExit::failed;
    }
    if (last_written.empty())
        cli_error("no dump of %d passed its checks", attempts);
    else if (last_written == file)
        cli_error("no dump of %d passed its checks; %s holds the last one", attempts, file.c_str());
    else
        cli_error("no dump of %d passed its checks; the last one is in %s, %s left as it was",
                  attempts, last_written.c_str(), file.c_str());
    return status;
}

void cli_dump_global_settle(CheckReport *report, bool reads_agree)
{
    rom_global_settle(report, reads_agree, false);
}

namespace {

// The checker's size line for a save image of `size` bytes against the
// header's RAM code, between the checker's file lines; true when it passed.
bool cli_dump_ram_check(const std::string &path, std::size_t size, const ReaderHeader &header)
{
    bool known = false;
    const long long expected = cli_header_ram_bytes(header, &known);
    const std::string source = "RAM size code " + report_hex(static_cast<unsigned>(header.ram_code), 2) +
                               " of the reader's header";
    CheckReport report{path};
    if (!known) {
        report_check(&report, "size", CheckStatus::skip,
                     report_byte_count(size) + "; " + source + " is unknown, cannot check size");
    } else {
        const SizeFit fit = size_fit_compare(size, static_cast<std::size_t>(expected));
        report_check(&report, "size", fit == SizeFit::exact ? CheckStatus::ok : CheckStatus::bad,
                     std::string(size_fit_word(fit)) + " " + report_byte_count(size) +
                         ", expected " + std::to_string(expected) + " (" + source + ")");
    }
    return report_file_end(report) == CheckVerdict::passed;
}

} // namespace

CliExit cli_dump_ram(int port, const ReaderHeader &header, std::string file)
{
    if (file.empty() && !cli_file_default_save(header.title, &file))
        return CliExit::usage;
    bool known = false;
    const long long expected = cli_header_ram_bytes(header, &known);
    // Nothing to dump: the reader's silence must not become an empty save.
    if (known && expected == 0) {
        cli_error("this cartridge has no save RAM");
        return CliExit::failed;
    }
    CliBytes image;
    std::string written;
    CliExit status = dump_to_file(port, reader_cmd_read_ram, "RAM", "save RAM", expected, file,
                                  &image, &written);
    if (written.empty())
        return status;
    const bool passed = cli_dump_ram_check(written, image.size(), header);
    return status == CliExit::done && passed ? CliExit::done : CliExit::failed;
}
