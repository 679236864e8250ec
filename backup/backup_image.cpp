/*
 * Takes the reader's bytes into memory and settles what becomes of the image: checked, named,
 * placed or kept beside an earlier file. The transfers go through backup_dump_transfer, which
 * joins a byte sink to a progress meter; one sink collects the image, the other drops what it
 * gets. A dump then goes from backup_dump_read to backup_dump_rom_check, which fills a
 * CheckReport, and on to backup_dump_rom_place or backup_dump_short_keep. The report's lines stay
 * in it until backup_report_send empties it, so changes such as backup_dump_global_settle's must
 * come before that. Probes of a target name open a temporary file and discard it at once.
 */
#include "backup_image.h"

#include "backup_files.h"
#include "backup_meter.h"
#include "check_files.h"
#include "check_report.h"
#include "dat_file_name.h"
#include "dump_beside.h"
#include "dump_file.h"
#include "reader_dump.h"

#include <cstdio>

namespace {

// Appends without looking at the size: the limit on a runaway dump is the `most` that
// backup_dump_transfer hands to reader_dump, not anything here.
bool memory_take(void *context, const unsigned char *bytes, int count)
{
    BackupBytes *image = static_cast<BackupBytes *>(context);
    image->insert(image->end(), bytes, bytes + count);
    return true;
}

// The drain's sink. Its context is null, so it must not be used here.
bool take_nothing(void *, const unsigned char *, int)
{
    return true;
}

// The word a short dump is kept under, beside the name it did not replace.
constexpr char short_dump_word[] = "short";

// A transfer's progress as the job's events: a step per poll, the bytes so
// far, timed from the phase's begin.
void transfer_step(void *context, long long total, int)
{
    backup_meter_send(static_cast<BackupMeter *>(context), BackupProgress::step, total);
}

} // namespace

const char backup_image_unverified_word[] = "unverified";

void backup_image_leftover_say(const BackupJob &job, const DumpFile &target)
{
    // The text is empty when there is nothing to report, and the return then also keeps the + 1
    // below from stepping past the end of an empty string.
    const std::string leftover = dump_file_leftover_text(target);
    if (leftover.empty())
        return;
    // Puts a lower-case c in place of the text's first character, so the sentence reads on like
    // the other error messages.
    backup_error(job, "c%s", leftover.c_str() + 1);
    backup_file(job, BackupFileRole::leftover, target.left_path);
}

// Discards first and asks about leftovers after, because only the discard shows whether the
// temporary file stayed behind.
void backup_image_discard(const BackupJob &job, DumpFile *target)
{
    dump_file_discard(target);
    backup_image_leftover_say(job, *target);
}

// The common path of dumps and drains. The result is handed back unjudged: interruption and
// overflow are the caller's to test.
DumpResult backup_dump_transfer(const BackupJob &job, const char *command,
                                const BackupProgress &shape, long long most, const DumpSink &sink)
{
    // The observer holds a pointer to this local meter, so it must not be used after this function
    // returns.
    BackupMeter meter;
    backup_meter_begin(&meter, job, shape);
    ReaderObserver steps;
    steps.context = &meter;
    steps.progress = transfer_step;
    const DumpResult result = reader_dump(job.port, command, most, sink, backup_observer(job, steps));
    // Sent whatever the result was, so an interrupted or overflowed transfer also closes its
    // progress with the bytes it reached.
    backup_meter_send(&meter, BackupProgress::end, result.total);
    return result;
}

// Done means only that the transfer ended by itself: a short or empty image is done too, so the
// caller must compare its size with what was expected. After an interruption the image still holds
// the bytes that came; after an overflow it is empty.
BackupExit backup_dump_read(const BackupJob &job, const char *command,
                            const BackupProgress &shape, BackupBytes *image)
{
    image->clear();
    // A negative size cast to size_t would ask for an enormous reserve, and zero needs none.
    if (shape.expected > 0)
        image->reserve(static_cast<std::size_t>(shape.expected));
    DumpSink sink{image, memory_take};
    const long long most = reader_dump_most(shape.expected);
    const DumpResult result = backup_dump_transfer(job, command, shape, most, sink);
    if (result.interrupted)
        return BackupExit::interrupted;
    if (result.overflowed) {
        // clear alone keeps the vector's capacity; shrink_to_fit asks for the memory back as well.
        image->clear();
        image->shrink_to_fit();
        backup_error(job, "the reader sent more than the cartridge holds (more than %lld bytes): "
                     "the dump was stopped and none of it is kept",
                     most);
        return BackupExit::failed;
    }
    return BackupExit::done;
}

BackupExit backup_dump_bytes(const BackupJob &job, const char *command, BackupPhase phase,
                             long long expected, BackupBytes *image)
{
    BackupProgress shape;
    shape.phase = phase;
    shape.expected = expected;
    return backup_dump_read(job, command, shape, image);
}

// Sends an empty command and throws away what arrives, returning how many bytes that was.
// `expected` serves only to set the limit and is not put in the progress shape; the return value
// does not tell an interrupted or overflowing drain from a finished one.
long long backup_dump_drain(const BackupJob &job, long long expected)
{
    const DumpSink sink{nullptr, take_nothing};
    BackupProgress progress;
    progress.phase = BackupPhase::drain;
    return backup_dump_transfer(job, "", progress, reader_dump_most(expected), sink).total;
}

void backup_dump_interrupted_say(const BackupJob &job, const std::string &file)
{
    if (file.empty())
        backup_error(job, "interrupted: nothing was written");
    else
        backup_error(job, "interrupted: %s left as it was", file.c_str());
}

// Tries the name by making the temporary file a real write would start with, then removes it. It
// answers for this moment only, so the later write still has to handle failure.
bool backup_dump_target_check(const BackupJob &job, const std::string &file)
{
    DumpFile probe;
    std::string reason;
    if (!dump_file_begin(&probe, file, &reason)) {
        backup_error(job, "can not write %s: %s", file.c_str(), reason.c_str());
        return false;
    }
    backup_image_discard(job, &probe);
    return true;
}

// A DAT match is enough alone. Without one, two equal reads count only if they are whole: whole
// with reads_equal 2 is confirmed, whole with 1 is not, and 3 equal reads that are not whole are
// not either.
bool backup_image_confirmed(const BackupImageEvidence &evidence)
{
    return evidence.dat_confirmed || (evidence.whole && evidence.reads_equal >= 2);
}

// Returns the DAT entry's own name, while *file gets the file name made from it. On every ""
// return *file is untouched, so the caller's earlier name stands. `confirms` is not consulted: an
// entry may name the dump without proving it, which is backup_dump_dat_proof's question.
std::string backup_dump_dat_name(const BackupJob &job, const CheckRun &check,
                                 const BackupBytes &image, std::string *file)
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
        // A note and not an error, since the dump still has its earlier name to go to.
        backup_note(job, "The DAT entry %s names the dump %s, which can not be written (%s); the dump "
                    "keeps its own name",
                    report_printable(named).c_str(), report_printable(name).c_str(), reason.c_str());
        return "";
    }
    backup_image_discard(job, &probe);
    *file = name;
    backup_note(job, "Naming the dump %s after the DAT entry %s", report_printable(name).c_str(),
                report_printable(named).c_str());
    return named;
}

// Stricter than backup_dump_dat_name: an entry that is found but does not confirm the image gives
// "", the same as no entry.
std::string backup_dump_dat_proof(const CheckRun &check, const BackupBytes &image)
{
    DatMatch match{DatVerdict::none, 0, 0};
    std::string named;
    bool confirms = false;
    return check_dat_entry_of(check, image, &match, &named, &confirms) && confirms ? named : "";
}

// False means the check could not be run, not that the image failed it; *report is then not
// filled. The image's own faults are in the report.
bool backup_dump_rom_check(const BackupJob &job, const std::string &file, const BackupBytes &image, const CheckRun &check,
                        CheckReport *report, CheckFileFacts *facts)
{
    DumpFile temp;
    std::string reason;
    if (!dump_file_begin(&temp, file, &reason)) {
        backup_error(job, "can not write %s: %s", file.c_str(), reason.c_str());
        return false;
    }
    if (!dump_file_write(&temp, image.data(), image.size())) {
        backup_image_discard(job, &temp);
        backup_error(job, "can not write %s: %s", file.c_str(), platform_file_strerror(temp.error));
        return false;
    }
    *report = check_file_lines_as(temp.temp_path, file, check, facts);
    // The checker reads the image from temp_path, so the temporary file may go only after the
    // lines are made.
    backup_image_discard(job, &temp);
    return true;
}

// Done means the image is in a file, not that it is good: an unverified one kept beside gives done
// as well, so the caller must carry `passed` into its exit status itself. *placed names the file
// that was really written, which need not be `file`.
BackupExit backup_dump_rom_place(const BackupJob &job, const std::string &file, const BackupBytes &image, bool passed,
                           std::string *placed)
{
    std::string reason;
    placed->clear();
    // The probe is needed only for a failed image, to learn whether something stands at the name;
    // a passed one replaces it regardless.
    if (!passed) {
        DumpFile probe;
        if (!dump_file_begin(&probe, file, &reason)) {
            backup_error(job, "can not write %s: %s", file.c_str(), reason.c_str());
            return BackupExit::file;
        }
        const bool earlier_stands = probe.exists;
        backup_image_discard(job, &probe);
        if (earlier_stands) {
            if (!dump_beside_keep(file, backup_image_unverified_word, image.data(), image.size(), placed,
                                  &reason)) {
                backup_error(job, "%s left as it was, and the unverified image could not be kept "
                          "beside it: %s",
                          file.c_str(), reason.c_str());
                return BackupExit::file;
            }
            backup_error(job, "%s left as it was; the unverified image is in %s", file.c_str(),
                      placed->c_str());
            backup_file(job, BackupFileRole::unverified, *placed);
            return BackupExit::done;
        }
    }
    // Reached by an image that passed, and by one that failed where nothing stood at the name.
    if (!backup_file_write(file, image, &reason)) {
        backup_error(job, "can not write %s: %s", file.c_str(), reason.c_str());
        return BackupExit::file;
    }
    backup_note(job, "Dumped %zu bytes to %s", image.size(), file.c_str());
    backup_file(job, BackupFileRole::image, file);
    *placed = file;
    return BackupExit::done;
}

// Done says the short dump was kept, not that the dump succeeded; an error is reported either way.
// `file` itself is not written.
BackupExit backup_dump_short_keep(const BackupJob &job, const std::string &file, const BackupBytes &image, long long expected,
                            std::string *kept)
{
    std::string reason;
    if (!dump_beside_keep(file, short_dump_word, image.data(), image.size(), kept, &reason)) {
        backup_error(job, "the reader sent %zu of the header's %lld bytes; %s left as it was, and "
                  "the short dump could not be kept beside it: %s",
                  image.size(), expected, file.c_str(), reason.c_str());
        return BackupExit::failed;
    }
    backup_error(job, "the reader sent %zu of the header's %lld bytes; %s left as it was, the short "
              "dump is in %s",
              image.size(), expected, file.c_str(), kept->c_str());
    backup_file(job, BackupFileRole::short_dump, *kept);
    return BackupExit::done;
}

// Does not test the checksum: every text says it is wrong, so call it only when it is. `confirmed`
// decides first and makes it a warning; `attempts_left` changes only the wording, as both other
// cases are bad.
void backup_dump_global_settle(CheckReport *report, bool confirmed, bool attempts_left)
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

void backup_report_send(const BackupJob &job, CheckReport *report)
{
    for (const CheckLine &line : report->lines)
        backup_line(job, line);
    // Emptied so that a later send on the same report does not repeat these lines.
    report->lines.clear();
}

CheckVerdict backup_report_end(const BackupJob &job, CheckReport *report)
{
    // The verdict is taken before the send, which empties the lines; lines that ending the report
    // adds are thus sent too.
    const CheckVerdict verdict = report_file_end(report);
    backup_report_send(job, report);
    return verdict;
}
