/*
 * Reads a cartridge's ROM several times and makes one image of the reads, with a check report.
 * backup_reads_parse turns the --reads text into a number of reads and a mode, the two values that
 * steer the loop in backup_reads_dump_rom. That loop gathers the reads, sets the full-size ones
 * apart, and may end early in auto mode. Agreement, vote or DAT proof then picks the image, which
 * is named, checked, reported and placed in that order, since each step uses what the one before
 * it settled.
 */
#include "backup_reads.h"

#include "check_report.h"
#include "backup_header.h"
#include "backup_image.h"
#include "backup_job.h"
#include "backup_vote.h"
#include "reader_protocol.h"

#include <algorithm>
#include <vector>

namespace {

constexpr char auto_word[] = "auto";

bool reads_write(const BackupJob &job, const std::string &path, const BackupBytes &bytes)
{
    std::string reason;
    if (backup_file_write(path, bytes, &reason)) {
        backup_file(job, BackupFileRole::read, path);
        return true;
    }
    backup_error(job, "can not write %s: %s", path.c_str(), reason.c_str());
    return false;
}

// Takes one or two decimal digits, so the value stays within 0 to 99 and can not overflow; "05"
// gives 5. On false *number may already have changed: "1x" leaves 1 in it.
bool reads_number(const std::string &text, int *number)
{
    if (text.empty() || text.size() > 2)
        return false;
    *number = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        *number = *number * 10 + (c - '0');
    }
    return true;
}

// Writes the reads not yet kept beside `file`; false after saying why.
bool reads_keep(const BackupJob &job, const std::string &file, const std::vector<BackupBytes> &images,
                std::size_t *kept)
{
    // *kept is both the count already written and the next index, so a later call writes just the
    // new reads. Names count from 1: images[0] becomes read-1. A failed write does not advance it.
    for (; *kept < images.size(); ++*kept)
        if (!reads_write(job, backup_file_tagged_name(file, "read-" + std::to_string(*kept + 1)),
                         images[*kept]))
            return false;
    return true;
}

} // namespace

// *refusal is set only on false, but *until_agree is set either way, and *reads may be, so a
// caller uses them only after true.
bool backup_reads_parse(const std::string &text, int *reads, bool *until_agree, std::string *refusal)
{
    const std::string words = "--reads takes 3 to 9, auto, or auto:N with N from 2 to 9, not '" +
                              text + "'";
    *until_agree = text.compare(0, sizeof auto_word - 1, auto_word) == 0;
    if (*until_agree) {
        // sizeof counts the closing NUL, hence the minus 1: "auto:4" leaves ":4". A word such as
        // "autox" gets here too and is refused below for want of the colon.
        const std::string rest = text.substr(sizeof auto_word - 1);
        if (rest.empty()) {
            *reads = backup_reads_auto_cap;
            return true;
        }
        if (rest[0] != ':' || !reads_number(rest.substr(1), reads) || *reads < 2 ||
            *reads > backup_vote_reads_max) {
            *refusal = words;
            return false;
        }
        return true;
    }
    if (!reads_number(text, reads) || *reads < backup_vote_reads_min || *reads > backup_vote_reads_max) {
        *refusal = words;
        return false;
    }
    return true;
}

// Returns done only when the check passed and the image is confirmed. `file` and `check` are
// copies, because the name can change here and the check's paths follow it.
BackupExit backup_reads_dump_rom(const BackupJob &job, const ReaderHeader &header, std::string file,
                                 CheckRun check, int reads, bool until_agree, bool keep_reads,
                                 bool keep_other, bool dat_names)
{
    const long long expected = backup_header_rom_bytes(header);
    std::vector<BackupBytes> images;
    std::vector<BackupBytes> whole; // the reads of the header's full size, in order
    std::size_t kept = 0;        // reads written beside the image so far
    std::string proven;          // the DAT entry that proves the last whole read
    // An untitled cartridge is named after the image written, and its kept
    // reads wait for that name.
    const bool untitled = file.empty();
    for (int read = 1; read <= reads; ++read) {
        const std::string of = until_agree ? " of at most " : " of ";
        BackupProgress shape;
        shape.phase = BackupPhase::rom;
        shape.expected = expected;
        shape.read = read;
        shape.reads = reads;
        shape.reads_at_most = until_agree;
        // The reference into the vector holds until the next emplace_back, so each pass takes a
        // new one.
        images.emplace_back();
        BackupBytes &image = images.back();
        const BackupExit got = backup_dump_read(job, reader_cmd_read_rom, shape, &image);
        if (got == BackupExit::interrupted)
            backup_dump_interrupted_say(job, file);
        if (got != BackupExit::done)
            return got;
        backup_note(job, "Read %d%s%d: %zu bytes", read, of.c_str(), reads, image.size());
        if (keep_reads && !untitled && !reads_keep(job, file, images, &kept))
            return BackupExit::file;
        if (!backup_vote_whole(image, expected)) {
            backup_error(job, "read %d: %zu of %lld bytes, left out of the vote", read, image.size(),
                      expected);
            // What is left of a short read is drained first, or its late bytes would run into the
            // next read. The short read still uses up one of `reads`.
            const long long drained = backup_dump_drain(job, expected);
            if (backup_stopped(job)) {
                backup_dump_interrupted_say(job, file);
                return BackupExit::interrupted;
            }
            if (drained > 0)
                backup_error(job, "read %d: %lld more bytes came after the silence and were dropped", read,
                          drained);
            continue;
        }
        // Two whole reads the same end an auto run, and so does one whole
        // read that a DAT entry proves.
        const bool again = std::find(whole.begin(), whole.end(), image) != whole.end();
        // Added after the search above, which would otherwise find the image itself. Equal reads
        // need not be neighbours: A, B, A ends an auto run at the third.
        whole.push_back(image);
        if (until_agree && again)
            break;
        // Only an auto run asks the DAT, so `proven` stays empty with a fixed count. When it is
        // set the loop ends at once, which leaves the proven read last in `whole`.
        if (until_agree) {
            proven = backup_dump_dat_proof(check, image);
            if (!proven.empty())
                break;
        }
    }
    const int taken = static_cast<int>(images.size());
    const BackupAgreement agreement = backup_vote_agreement(whole);
    if (whole.size() < 2 && proven.empty()) {
        backup_error(job, "%zu of %d reads were whole (%lld bytes): no vote", whole.size(), taken,
                  expected);
        // The longest read is kept beside FILE, never over it.
        std::size_t longest = 0;
        // The strict comparison keeps the earliest of equally long reads.
        for (std::size_t i = 1; i < images.size(); ++i)
            if (images[i].size() > images[longest].size())
                longest = i;
        if (untitled && !images[longest].empty())
            file = backup_file_untitled_rom(whole.empty() ? images[longest] : whole.front());
        // Without a single byte received there is nothing to keep.
        if (file.empty() || images[longest].empty())
            return BackupExit::failed;
        if (keep_reads && untitled && !reads_keep(job, file, images, &kept))
            return BackupExit::file;
        std::string kept_name;
        if (!whole.empty())
            backup_dump_rom_place(job, file, whole.front(), false, &kept_name);
        else if (static_cast<long long>(images[longest].size()) < expected)
            backup_dump_short_keep(job, file, images[longest], expected, &kept_name);
        return BackupExit::failed;
    }
    BackupVote vote = backup_vote(whole);
    // Counts the short reads too, which the vote itself never saw: 5 taken with 3 whole gives 5.
    vote.reads = taken;
    // Identical reads outweigh the vote: their image is the one written.
    if (agreement.count >= 2)
        vote.image = whole[agreement.first];
    if (!proven.empty())
        vote.image = whole.back();
    // Only now is there an image to name the file after, so the reads held back in the loop are
    // written here.
    if (untitled) {
        file = backup_file_untitled_rom(vote.image);
        if (keep_reads && !reads_keep(job, file, images, &kept))
            return BackupExit::file;
    }
    const std::string named_after = dat_names ? backup_dump_dat_name(job, check, vote.image, &file) : "";
    if (keep_other)
        file = backup_file_keep_both(job, file, vote.image);
    // Set after the last step that can change `file`, so that the check goes by the final name.
    check.paths = {file};
    CheckReport report;
    CheckFileFacts facts;
    if (!backup_dump_rom_check(job, file, vote.image, check, &report, &facts))
        return BackupExit::file;
    backup_report_send(job, &report);
    if (!named_after.empty())
        report_check(&report, "name", CheckStatus::info, "after the DAT entry " + named_after);
    BackupImageEvidence evidence;
    evidence.dat_confirmed = !facts.dat_entry.empty();
    evidence.whole = true;
    // A vote among reads that all differ can yield an image that matches none of them, so the
    // result is compared with the whole reads again.
    evidence.reads_equal = backup_vote_equal(whole, vote.image);
    const bool confirmed = backup_image_confirmed(evidence);
    if (proven.empty())
        backup_vote_report(&report, vote, agreement, evidence.dat_confirmed);
    else
        report_check(&report, "vote", CheckStatus::ok,
                     std::to_string(taken) + (taken == 1 ? " read, " : " reads, ") +
                         std::to_string(whole.size()) + " whole; not read again: the last read is " +
                         proven + " on every digest the DAT lists");
    // Has to wait for `confirmed` and still come before the report is ended.
    if (facts.global_left)
        backup_dump_global_settle(&report, confirmed);
    // An interruption leaves the report without a verdict.
    if (backup_stopped(job)) {
        backup_report_send(job, &report);
        backup_dump_interrupted_say(job, file);
        return BackupExit::interrupted;
    }
    // The report is ended on the left of && so that this happens for an unconfirmed image too.
    const bool passed = backup_report_end(job, &report) == CheckVerdict::passed && confirmed;
    std::string placed;
    // An image that did not pass is placed as well; `placed` receives the name that the message
    // below gives.
    const BackupExit placing = backup_dump_rom_place(job, file, vote.image, passed, &placed);
    if (placing != BackupExit::done)
        return placing;
    if (passed)
        return BackupExit::done;
    if (!confirmed)
        backup_error(job, "no two whole reads are the same; %s holds an unverified image: %s",
                  placed.c_str(), backup_vote_advice(vote).c_str());
    return BackupExit::failed;
}
