#include "backup_write.h"

#include "backup_image.h"
#include "backup_files.h"
#include "backup_header.h"
#include "backup_meter.h"
#include "check_report.h"
#include "reader_protocol.h"
#include "reader_upload.h"
#include "size_fit.h"

#include <ctime>

namespace {

// One of the write's checker lines about `file` (write:, verify:, clock:).
void write_check(const BackupJob &job, const std::string &file, const char *check,
                 CheckStatus status, const std::string &detail)
{
    backup_line(job, CheckLine{file, check, status, detail});
}

// The upload's progress: each answered request is a block sent.
// An upload's meter counts the blocks sent, 64 bytes each.
void write_meter_step(void *context, long long, int)
{
    BackupMeter *meter = static_cast<BackupMeter *>(context);
    backup_meter_send(meter, BackupProgress::step, meter->progress.done + reader_upload_block_size);
}

// Dumps the cartridge's save to a new backup beside `file`, named in
// *backup.  Done, or what stopped it, after saying why.
BackupExit write_backup(const BackupJob &job, const std::string &file, long long expected,
                        bool known, std::string *backup)
{
    BackupBytes before;
    backup_note(job, "Backing up the cartridge's save");
    const BackupExit got = backup_dump_bytes(job, reader_cmd_read_ram, BackupPhase::backup,
                                             known ? expected : 0, &before);
    if (got != BackupExit::done) {
        backup_error(job, "%s: nothing was written",
                     got == BackupExit::interrupted ? "interrupted during the backup" : "no backup");
        return got;
    }
    if (before.empty() || (known && static_cast<long long>(before.size()) != expected)) {
        backup_error(job, "the backup holds %zu bytes, the save RAM %lld: nothing was written",
                     before.size(), expected);
        return BackupExit::failed;
    }
    const std::string name = backup_file_backup_name(file, std::time(nullptr));
    std::string reason;
    if (!backup_file_write(name, before, &reason)) {
        backup_error(job, "can not write the backup %s: %s; nothing was written", name.c_str(),
                     reason.c_str());
        return BackupExit::file;
    }
    backup_file(job, BackupFileRole::backup, name);
    backup_note(job, "Backed up %zu bytes to %s", before.size(), name.c_str());
    *backup = name;
    return BackupExit::done;
}

// Where the restore lies, for every message after the cartridge changed.
std::string write_restore_hint(const std::string &backup)
{
    return backup.empty() ? std::string("no backup was made")
                          : "the save as it was is in " + backup;
}

// The save at `file`, checked against the header: *save holds what is to
// be written (a clock footer left out).  Done, or what refuses it after
// saying why.
BackupExit write_save_take(const BackupJob &job, const ReaderHeader &header,
                           const std::string &file, bool force, BackupBytes *save)
{
    std::string reason;
    if (!backup_file_read_save(file, save, &reason)) {
        backup_error(job, "can not use %s: %s", file.c_str(), reason.c_str());
        return BackupExit::file;
    }
    bool known = false;
    const long long expected = backup_header_ram_bytes(header, &known);
    // Nothing to write to, whatever --force says.
    if (known && expected == 0) {
        backup_error(job, "this cartridge has no save RAM");
        return BackupExit::failed;
    }
    // An emulator's save of a cartridge with a clock: the RAM goes in, the
    // footer cannot, as the reader has no way to set the clock.
    const std::size_t footer =
        known && expected > 0 ? size_fit_clock_footer(header.type_code, save->size(),
                                                      static_cast<std::size_t>(expected))
                              : 0;
    if (footer > 0) {
        save->resize(static_cast<std::size_t>(expected));
        write_check(job, file, "clock", CheckStatus::info,
                    "the " + std::to_string(footer) +
                        "-byte clock footer is not written; the reader cannot set the clock");
    }
    // More than the RAM holds the reader never asks for, forced or not: the
    // write would stop part way with the cartridge's save already erased.
    if (known && static_cast<long long>(save->size()) > expected) {
        backup_error(job, "%s holds %zu bytes, more than the cartridge's save RAM of %lld can take",
                     file.c_str(), save->size(), expected);
        return BackupExit::file;
    }
    if (!force && (!known || static_cast<long long>(save->size()) != expected)) {
        if (known)
            backup_error(job,
                         "%s holds %zu bytes, the cartridge's save RAM %lld; --force writes it "
                         "anyway",
                         file.c_str(), save->size(), expected);
        else
            backup_error(job,
                         "the header's RAM code %d is unknown, so %s can not be checked; --force "
                         "writes it anyway",
                         header.ram_code, file.c_str());
        return BackupExit::file;
    }
    return BackupExit::done;
}

// Reads the save back and compares it with what went out.
BackupExit write_verify(const BackupJob &job, const std::string &file, const BackupBytes &save,
                        long long blocks, const std::string &backup)
{
    // What went out: the save in whole blocks, filled past its end as the
    // upload fills them.
    BackupBytes sent = save;
    sent.resize(static_cast<std::size_t>(blocks) * reader_upload_block_size, UPLOAD_FILLER);
    BackupBytes after;
    backup_note(job, "Reading the save back");
    const BackupExit got = backup_dump_bytes(job, reader_cmd_read_ram, BackupPhase::verify,
                                             static_cast<long long>(sent.size()), &after);
    if (got != BackupExit::done) {
        backup_error(job, "%s; %s",
                     got == BackupExit::interrupted ? "interrupted while reading the save back"
                                                    : "the save could not be read back",
                     write_restore_hint(backup).c_str());
        return got;
    }
    const BackupDifference difference = backup_bytes_compare(sent, after);
    if (difference.first >= 0) {
        write_check(job, file, "verify", CheckStatus::bad,
                    "the save read back (" + std::to_string(after.size()) +
                        " bytes) differs from what was sent (" + std::to_string(sent.size()) +
                        " bytes) from offset " + std::to_string(difference.first) + ", " +
                        std::to_string(difference.count) + " " +
                        backup_differ_words(difference.count));
        backup_error(job, "the cartridge does not hold what was sent; %s",
                     write_restore_hint(backup).c_str());
        return BackupExit::failed;
    }
    write_check(job, file, "verify", CheckStatus::ok,
                "the save read back is the " + std::to_string(sent.size()) + " bytes sent");
    return BackupExit::done;
}

} // namespace

BackupExit backup_write_ram(const BackupJob &job, const ReaderHeader &header,
                            const BackupWriteOptions &options)
{
    std::string file = options.file;
    if (file.empty() && !backup_file_default_save(job, header.title, &file))
        return BackupExit::usage;
    BackupBytes save;
    const BackupExit taken = write_save_take(job, header, file, options.force, &save);
    if (taken != BackupExit::done)
        return taken;
    if (options.confirm != nullptr && !options.confirm(options.confirm_context, header, file)) {
        backup_error(job, "aborted: nothing was written");
        return BackupExit::failed;
    }

    std::string backup;
    if (!options.no_backup) {
        bool known = false;
        const long long expected = backup_header_ram_bytes(header, &known);
        const std::string beside = options.backup_beside.empty() ? file : options.backup_beside;
        const BackupExit status = write_backup(job, beside, expected, known, &backup);
        if (status != BackupExit::done)
            return status;
    }
    // A stop while the backup was written and synced comes here, before the
    // reader is told to write.
    if (backup_stopped(job)) {
        backup_error(job, "interrupted before writing: nothing was written");
        return BackupExit::interrupted;
    }

    backup_note(job, "Writing %zu bytes from %s", save.size(), file.c_str());
    BackupProgress shape;
    shape.phase = BackupPhase::write;
    shape.expected = static_cast<long long>(save.size());
    BackupMeter meter;
    backup_meter_begin(&meter, job, shape);
    ReaderObserver steps;
    steps.context = &meter;
    steps.progress = write_meter_step;
    const UploadResult upload = reader_upload(job.port, reader_cmd_write_ram, save.data(),
                                              save.size(), backup_observer(job, steps));
    backup_meter_send(&meter, BackupProgress::end, meter.progress.done);
    // A block cut short (a held write cancelled, a reader gone) says how
    // much of it went: the reader is owed the rest.
    const std::string cut = upload.cut_bytes > 0
                                ? " and " + std::to_string(upload.cut_bytes) + " of the " +
                                      std::to_string(reader_upload_block_size) +
                                      " bytes of the next"
                                : "";
    if (upload.interrupted) {
        backup_error(job,
                     "interrupted after %lld blocks%s: the cartridge's save is only partly "
                     "written; %s",
                     upload.blocks, cut.c_str(), write_restore_hint(backup).c_str());
        return BackupExit::interrupted;
    }
    if (upload.write_failed) {
        backup_error(job,
                     "a write to the port failed after %lld whole blocks%s: the cartridge's save "
                     "is only partly written; %s",
                     upload.blocks, cut.c_str(), write_restore_hint(backup).c_str());
        return BackupExit::failed;
    }
    if (!upload.end_seen) {
        backup_error(job, "the reader stopped asking after %lld blocks and never said END; %s",
                     upload.blocks, write_restore_hint(backup).c_str());
        return BackupExit::failed;
    }
    backup_note(job, "Wrote %lld blocks of %d bytes", upload.blocks, reader_upload_block_size);
    // A reader that asked for fewer blocks than the save fills has not
    // taken the save, whatever a read-back of what it took would say.
    const long long went_out = upload.blocks * reader_upload_block_size;
    if (went_out < static_cast<long long>(save.size())) {
        write_check(job, file, "write", CheckStatus::bad,
                    "the reader took " + std::to_string(went_out) + " of the save's " +
                        std::to_string(save.size()) + " bytes");
        backup_error(job, "the reader asked for %lld blocks, fewer than the %zu bytes of %s fill; %s",
                     upload.blocks, save.size(), file.c_str(), write_restore_hint(backup).c_str());
        return BackupExit::failed;
    }
    if (options.no_verify) {
        write_check(job, file, "write", CheckStatus::ok,
                    std::to_string(upload.blocks) + " blocks sent, not read back");
        return BackupExit::done;
    }
    return write_verify(job, file, save, upload.blocks, backup);
}

bool backup_write_ram_file_check(const BackupJob &job, const std::string &file)
{
    BackupBytes save;
    std::string reason;
    if (backup_file_read_save(file, &save, &reason))
        return true;
    backup_error(job, "can not use %s: %s", file.c_str(), reason.c_str());
    return false;
}
