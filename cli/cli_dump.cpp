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

// The word an image that ends with exit 1 is kept under, beside an earlier
// file at its name.
constexpr char unverified_word[] = "unverified";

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
// beside it instead; more bytes than that fail the size check, and such a
// dump replaces no earlier file either: it is kept beside it as
// unverified.  With keep_other a default name that holds a different image
// is left alone and the dump goes beside it (cli_file_keep_both).  Returns
// the status; *written names the file that now holds the dump ("" when none
// does).
CliExit dump_to_file(int port, const char *command, const char *label, const char *what,
                     long long expected, const std::string &file, bool keep_other,
                     CliBytes *image, std::string *written)
{
    written->clear();
    DumpFile target;
    std::string reason;
    if (!dump_file_begin(&target, file, &reason)) {
        cli_error("can not write %s: %s", file.c_str(), reason.c_str());
        return CliExit::file;
    }
    const CliExit got = cli_dump_bytes(port, command, label, expected, image);
    if (got != CliExit::done) {
        dump_discard(&target);
        if (got == CliExit::interrupted)
            cli_dump_interrupted_say(file);
        return got;
    }
    if (image->empty()) {
        dump_discard(&target);
        cli_error("the reader sent no %s; %s left as it was", what, file.c_str());
        return CliExit::failed;
    }
    if (expected > 0 && static_cast<long long>(image->size()) < expected) {
        dump_discard(&target);
        std::string kept;
        if (cli_dump_short_keep(file, *image, expected, &kept) == CliExit::done)
            *written = kept;
        return CliExit::failed;
    }
    if (expected > 0 && static_cast<long long>(image->size()) > expected && target.exists) {
        dump_discard(&target);
        if (!dump_beside_keep(file, unverified_word, image->data(), image->size(), written,
                              &reason)) {
            cli_error("the reader sent %zu bytes, more than the header's %lld; %s left as it "
                      "was, and the dump could not be kept beside it: %s",
                      image->size(), expected, file.c_str(), reason.c_str());
            return CliExit::failed;
        }
        cli_error("the reader sent %zu bytes, more than the header's %lld; %s left as it was, "
                  "the dump is in %s",
                  image->size(), expected, file.c_str(), written->c_str());
        return CliExit::failed;
    }
    const std::string other = keep_other ? cli_file_keep_both(file, *image) : file;
    if (other != file) {
        dump_discard(&target);
        if (!cli_file_write(other, *image, &reason)) {
            cli_error("can not write %s: %s", other.c_str(), reason.c_str());
            return CliExit::file;
        }
        cli_message("Dumped %zu bytes to %s", image->size(), other.c_str());
        *written = other;
        return CliExit::done;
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

// One dump of the ROM: done, or what stopped it, after saying why (`file`
// the name it is for, "" while an untitled one has none).
CliExit rom_dump(int port, const ReaderHeader &header, const std::string &file, CliBytes *image)
{
    const CliExit got =
        cli_dump_bytes(port, reader_cmd_read_rom, "ROM", cli_header_rom_bytes(header), image);
    if (got == CliExit::interrupted)
        cli_dump_interrupted_say(file);
    if (got != CliExit::done)
        return got;
    if (image->empty()) {
        cli_error("the reader sent no ROM");
        return CliExit::failed;
    }
    return CliExit::done;
}

// The --twice comparison, as one more line of the file's report; false
// when the dumps differ, the second was stopped at the bound (a BAD line
// too) or interrupted.  The caller counts the pair as confirming only when
// the image is whole.  *drain is set when the second dump was not whole.
bool rom_second_dump_same(CheckReport *report, int port, const ReaderHeader &header,
                          const CliBytes &first, bool *drain)
{
    CliBytes second;
    cli_message("Dumping the ROM a second time to compare");
    const long long expected = cli_header_rom_bytes(header);
    const CliExit got = cli_dump_bytes(port, reader_cmd_read_rom, "ROM", expected, &second);
    *drain = got != CliExit::done ||
             (expected > 0 && static_cast<long long>(second.size()) < expected);
    if (got == CliExit::failed)
        report_check(report, "twice", CheckStatus::bad,
                     "the second dump was stopped: the reader sent more than the cartridge holds");
    if (got != CliExit::done)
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

// A wrong global checksum, settled by the reads: two whole reads that are
// the image show the cartridge holds that image, checksum and all.
void rom_global_settle(CheckReport *report, bool confirmed, bool attempts_left)
{
    if (confirmed)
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

namespace {

bool take_nothing(void *, const unsigned char *, int)
{
    return true;
}

} // namespace

long long cli_dump_drain(int port, long long expected)
{
    const DumpSink sink{nullptr, take_nothing};
    return reader_dump(port, "", reader_dump_most(expected), sink, ReaderObserver{}).total;
}

CliExit cli_dump_bytes(int port, const char *command, const char *label, long long expected,
                       CliBytes *image)
{
    image->clear();
    if (expected > 0)
        image->reserve(static_cast<std::size_t>(expected));
    CliProgress progress;
    cli_progress_begin(&progress, label, expected);
    DumpSink sink{image, memory_take};
    const long long most = reader_dump_most(expected);
    DumpResult result = reader_dump(port, command, most, sink, cli_progress_observer(&progress));
    cli_progress_end(&progress);
    if (result.interrupted)
        return CliExit::interrupted;
    if (result.overflowed) {
        image->clear();
        image->shrink_to_fit();
        cli_error("the reader sent more than the cartridge holds (more than %lld bytes): the "
                  "dump was stopped and none of it is kept",
                  most);
        return CliExit::failed;
    }
    return CliExit::done;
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

void cli_dump_interrupted_say(const std::string &file)
{
    if (file.empty())
        cli_error("interrupted: nothing was written");
    else
        cli_error("interrupted: %s left as it was", file.c_str());
}

bool cli_dump_untitled_check()
{
    // The name follows the image, so only the folder can be tried: a
    // temporary file beside a name no dump takes.
    DumpFile probe;
    std::string reason;
    if (!dump_file_begin(&probe, "untitled-XXXXXXXX.gb", &reason)) {
        cli_error("can not write the untitled cartridge's dump in this folder: %s",
                  reason.c_str());
        return false;
    }
    dump_discard(&probe);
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
    // A default name is checked now, before READROM: a folder standing
    // there must not be found only after the whole ROM was read.
    const bool named = !file.empty();
    if (!named && !cli_title_untitled(header.title)) {
        file = cli_file_default(header.title, ".gb");
        if (!cli_dump_target_check(file))
            return CliExit::file;
    } else if (!named && !cli_dump_untitled_check()) {
        return CliExit::file;
    }
    // An image that differs from what stands at a default name goes beside it.
    const bool keep_other = !named && !options.replace;
    CheckRun check{{file}, !options.dats.empty(), std::move(*dats)};
    if (options.reads > 0) {
        // So are the names the reads are kept under, before the first read.
        for (int read = 1; options.keep_reads && !file.empty() && read <= options.reads; ++read)
            if (!cli_dump_target_check(cli_file_tagged_name(file, "read-" + std::to_string(read))))
                return CliExit::file;
        check.global_left_to_reads = true;
        return cli_reads_dump_rom(port, header, file, std::move(check), options.reads,
                                  options.reads_until_agree, options.keep_reads, keep_other,
                                  !named && !options.name_title);
    }
    check.global_left_to_reads = options.twice || options.retries > 0;
    const long long expected = cli_header_rom_bytes(header);
    std::vector<CliBytes> earlier; // every whole attempt's image, to find two that agree
    const int attempts = options.retries + 1;
    CliExit status = CliExit::failed;
    CliBytes last;            // the last whole image, placed when none passes
    std::string last_file;    // the name chosen for it
    std::string last_short;   // where the last short dump was kept
    const std::string base = file; // FILE, the title's name, or "" while untitled
    bool drain = false; // the last dump was not whole: its rest may follow
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (drain) {
            const long long drained = cli_dump_drain(port, expected);
            if (platform_interrupt_requested()) {
                cli_dump_interrupted_say(file);
                return CliExit::interrupted;
            }
            if (drained > 0)
                cli_error("dump %d: %lld more bytes came after the silence and were dropped",
                          attempt - 1, drained);
            drain = false;
        }
        if (attempts > 1)
            cli_message("Dump %d of at most %d", attempt, attempts);
        CliBytes image;
        status = rom_dump(port, header, file, &image);
        if (status != CliExit::done) {
            if (status != CliExit::failed)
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
                                            ? cli_dump_dat_name(check, image, &file)
                                            : "";
        if (file.empty())
            file = cli_file_untitled_rom(image);
        const bool whole = expected <= 0 || static_cast<long long>(image.size()) == expected;
        const bool is_short = expected > 0 && static_cast<long long>(image.size()) < expected;
        drain = is_short;
        if (keep_other && !is_short)
            file = cli_file_keep_both(file, image);
        check.paths = {file};
        CheckReport report;
        CheckFileFacts facts;
        if (is_short) {
            status = cli_dump_short_keep(file, image, expected, &last_short);
            if (status != CliExit::done)
                continue;
            bool global_left = false;
            report = check_file_lines(last_short, check, &global_left);
            facts.global_left = global_left;
        } else if (!cli_dump_rom_check(file, image, check, &report, &facts)) {
            return CliExit::file;
        }
        if (!named_after.empty())
            report_check(&report, "name", CheckStatus::info, "after the DAT entry " + named_after);
        // A DAT entry that proves a whole first read (the checker found it)
        // stands for the second; else, even after a failed check, dumps that
        // differ point at the contact, the same bad dump twice at the
        // cartridge.
        CliImageEvidence evidence;
        evidence.dat_confirmed = !facts.dat_entry.empty();
        evidence.whole = whole;
        evidence.reads_equal = 1;
        const std::string proven = options.twice && whole ? facts.dat_entry : "";
        if (!proven.empty())
            report_check(&report, "twice", CheckStatus::ok,
                         "not read again: the first read is " + proven +
                             " on every digest the DAT lists");
        else if (options.twice && rom_second_dump_same(&report, port, header, image, &drain))
            ++evidence.reads_equal;
        for (const CliBytes &before : earlier)
            evidence.reads_equal += before == image;
        if (facts.global_left && !platform_interrupt_requested())
            rom_global_settle(&report, cli_image_confirmed(evidence), attempt < attempts);
        // An interruption leaves the report without a verdict: the reads it
        // stopped were never compared.
        if (platform_interrupt_requested()) {
            std::fflush(stdout);
            if (is_short)
                cli_error("interrupted after %s was written; its checks were cut short",
                          last_short.c_str());
            cli_dump_interrupted_say(file);
            return CliExit::interrupted;
        }
        const CheckVerdict verdict = report_file_end(report);
        std::fflush(stdout);
        rom_contact_hint(image);
        if (is_short) {
            status = CliExit::failed;
            continue;
        }
        const bool passed = verdict == CheckVerdict::passed;
        if (passed || attempt == attempts) {
            std::string placed;
            status = cli_dump_rom_place(file, image, passed, &placed);
            if (status != CliExit::done)
                return status;
            if (passed)
                return CliExit::done;
            if (placed == file)
                cli_error("no dump of %d passed its checks; %s holds the last one", attempts,
                          file.c_str());
            else
                cli_error("no dump of %d passed its checks; the last one is in %s, %s left as "
                          "it was",
                          attempts, placed.c_str(), file.c_str());
            return CliExit::failed;
        }
        last = image;
        last_file = file;
        if (whole)
            earlier.push_back(std::move(image));
        status = CliExit::failed;
    }
    // The last attempt brought no whole image: place the last one that was.
    if (!last.empty() && status == CliExit::failed) {
        std::string placed;
        const CliExit placing = cli_dump_rom_place(last_file, last, false, &placed);
        if (placing != CliExit::done)
            return placing;
        cli_error("no dump of %d passed its checks; the last whole one is in %s", attempts,
                  placed.c_str());
        return CliExit::failed;
    }
    if (!last_short.empty())
        cli_error("no dump of %d passed its checks; the last one is in %s, %s left as it was",
                  attempts, last_short.c_str(), file.c_str());
    else
        cli_error("no dump of %d passed its checks", attempts);
    return status;
}

bool cli_image_confirmed(const CliImageEvidence &evidence)
{
    return evidence.dat_confirmed || (evidence.whole && evidence.reads_equal >= 2);
}

std::string cli_dump_dat_name(const CheckRun &check, const CliBytes &image, std::string *file)
{
    DatMatch match{DatVerdict::none, 0, 0};
    std::string named;
    bool confirms = false;
    if (!check_dat_entry_of(check, image, &match, &named, &confirms))
        return "";
    const std::string name = dat_file_name(check.dats.entries[match.entry]);
    if (name.empty())
        return "";
    // Known only now, after the read: a name that cannot take the dump
    // leaves it the name checked before the reader heard the command.
    DumpFile probe;
    std::string reason;
    if (!dump_file_begin(&probe, name, &reason)) {
        cli_message("The DAT entry %s names the dump %s, which can not be written (%s); the dump "
                    "keeps its own name",
                    cli_shown(named).c_str(), cli_shown(name).c_str(), reason.c_str());
        return "";
    }
    dump_discard(&probe);
    *file = name;
    cli_message("Naming the dump %s after the DAT entry %s", cli_shown(name).c_str(),
                cli_shown(named).c_str());
    return named;
}

std::string cli_dump_dat_proof(const CheckRun &check, const CliBytes &image)
{
    DatMatch match{DatVerdict::none, 0, 0};
    std::string named;
    bool confirms = false;
    return check_dat_entry_of(check, image, &match, &named, &confirms) && confirms ? named : "";
}

bool cli_dump_rom_check(const std::string &file, const CliBytes &image, const CheckRun &check,
                        CheckReport *report, CheckFileFacts *facts)
{
    DumpFile temp;
    std::string reason;
    if (!dump_file_begin(&temp, file, &reason)) {
        cli_error("can not write %s: %s", file.c_str(), reason.c_str());
        return false;
    }
    if (!dump_file_write(&temp, image.data(), image.size())) {
        dump_discard(&temp);
        cli_error("can not write %s: %s", file.c_str(), platform_file_strerror(temp.error));
        return false;
    }
    *report = check_file_lines_as(temp.temp_path, file, check, facts);
    dump_discard(&temp);
    return true;
}

CliExit cli_dump_rom_place(const std::string &file, const CliBytes &image, bool passed,
                           std::string *placed)
{
    std::string reason;
    placed->clear();
    if (!passed) {
        DumpFile probe;
        if (!dump_file_begin(&probe, file, &reason)) {
            cli_error("can not write %s: %s", file.c_str(), reason.c_str());
            return CliExit::file;
        }
        const bool earlier_stands = probe.exists;
        dump_discard(&probe);
        if (earlier_stands) {
            if (!dump_beside_keep(file, unverified_word, image.data(), image.size(), placed,
                                  &reason)) {
                cli_error("%s left as it was, and the unverified image could not be kept "
                          "beside it: %s",
                          file.c_str(), reason.c_str());
                return CliExit::file;
            }
            cli_error("%s left as it was; the unverified image is in %s", file.c_str(),
                      placed->c_str());
            return CliExit::done;
        }
    }
    if (!cli_file_write(file, image, &reason)) {
        cli_error("can not write %s: %s", file.c_str(), reason.c_str());
        return CliExit::file;
    }
    cli_message("Dumped %zu bytes to %s", image.size(), file.c_str());
    *placed = file;
    return CliExit::done;
}

CliExit cli_dump_short_keep(const std::string &file, const CliBytes &image, long long expected,
                            std::string *kept)
{
    std::string reason;
    if (!dump_beside_keep(file, short_dump_word, image.data(), image.size(), kept, &reason)) {
        cli_error("the reader sent %zu of the header's %lld bytes; %s left as it was, and "
                  "the short dump could not be kept beside it: %s",
                  image.size(), expected, file.c_str(), reason.c_str());
        return CliExit::failed;
    }
    cli_error("the reader sent %zu of the header's %lld bytes; %s left as it was, the short "
              "dump is in %s",
              image.size(), expected, file.c_str(), kept->c_str());
    return CliExit::done;
}

void cli_dump_global_settle(CheckReport *report, bool confirmed)
{
    rom_global_settle(report, confirmed, false);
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

CliExit cli_dump_ram(int port, const ReaderHeader &header, std::string file, bool replace,
                     std::string *written_to)
{
    const bool named = !file.empty();
    if (!named && !cli_file_default_save(header.title, &file))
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
                                  !named && !replace, &image, &written);
    if (written_to != nullptr)
        *written_to = written;
    if (written.empty())
        return status;
    const bool passed = cli_dump_ram_check(written, image.size(), header);
    return status == CliExit::done && passed ? CliExit::done : CliExit::failed;
}
