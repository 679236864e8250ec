#include "cli_write.h"

#include "check_report.h"
#include "backup_dump.h"
#include "backup_files.h"
#include "cli_events.h"
#include "cli_header.h"
#include "cli_output.h"
#include "cli_progress.h"
#include "reader_protocol.h"
#include "platform_answer.h"
#include "platform_interrupt.h"
#include "platform_run.h"
#include "reader_upload.h"
#include "rs232.h"
#include "size_fit.h"
#include "platform_names.h"

#include <cstdio>
#include <ctime>

namespace {

// One of the write's checker lines about `file` (write:, verify:, clock:),
// in the checker's form, on standard output.
void write_check(const std::string &file, const char *check, CheckStatus status,
                 const std::string &detail)
{
    CheckReport report{file};
    report_check(&report, check, status, detail);
    std::fflush(stdout);
}

int write_port = -1; // for the release of an interruption at the question

// Runs in the interrupt handler, which ends the program without atexit.
void write_port_release()
{
    RS232_CloseComport(write_port);
    platform_run_end();
}

// The console's question, on standard error so stdout stays for results;
// only a line that starts with a lower-case y goes on.
bool write_confirmed(int port, const std::string &file)
{
    write_port = port;
    std::fflush(stdout);
    platform_names_printf(stderr,
                          "Going to write to RAM from %s...\n"
                          "*** This will erase the save game from your Gameboy Cartridge ***\n"
                          "Press y to continue or any other key to abort.\n>",
                          cli_shown(file).c_str());
    std::fflush(stderr);
    // Ctrl-C here ends the program at once, the port released, nothing sent.
    return platform_answer_letter(write_port_release, "") == 'y';
}

// Dumps the cartridge's save to a new backup beside `file`, named in
// *backup.  Done, or what stopped it, after saying why.
CliExit write_backup(int port, const std::string &file, long long expected, bool known,
                     std::string *backup)
{
    BackupBytes before;
    cli_message("Backing up the cartridge's save");
    CliTextSink sink;
    const CliExit got = backup_dump_bytes(cli_events_job(port, &sink), reader_cmd_read_ram,
                                          BackupPhase::backup, known ? expected : 0, &before);
    if (got != CliExit::done) {
        cli_error("%s: nothing was written",
                  got == CliExit::interrupted ? "interrupted during the backup" : "no backup");
        return got;
    }
    if (before.empty() || (known && static_cast<long long>(before.size()) != expected)) {
        cli_error("the backup holds %zu bytes, the save RAM %lld: nothing was written",
                  before.size(), expected);
        return CliExit::failed;
    }
    const std::string name = backup_file_backup_name(file, std::time(nullptr));
    std::string reason;
    if (!backup_file_write(name, before, &reason)) {
        cli_error("can not write the backup %s: %s; nothing was written", name.c_str(),
                  reason.c_str());
        return CliExit::file;
    }
    cli_message("Backed up %zu bytes to %s", before.size(), name.c_str());
    *backup = name;
    return CliExit::done;
}

// Where the restore lies, for every message after the cartridge changed.
std::string write_restore_hint(const std::string &backup)
{
    return backup.empty() ? std::string("no backup was made")
                          : "the save as it was is in " + backup;
}

} // namespace

bool cli_write_ram_file_check(const std::string &file)
{
    BackupBytes save;
    std::string reason;
    if (backup_file_read_save(file, &save, &reason))
        return true;
    cli_error("can not use %s: %s", file.c_str(), reason.c_str());
    return false;
}

CliExit cli_write_ram(int port, const ReaderHeader &header, const CliWriteOptions &options)
{
    std::string file = options.file;
    CliTextSink sink;
    if (file.empty() && !backup_file_default_save(cli_events_job(port, &sink), header.title, &file))
        return CliExit::usage;
    BackupBytes save;
    std::string reason;
    if (!backup_file_read_save(file, &save, &reason)) {
        cli_error("can not use %s: %s", file.c_str(), reason.c_str());
        return CliExit::file;
    }
    bool known = false;
    const long long expected = backup_header_ram_bytes(header, &known);
    // Nothing to write to, whatever --force says.
    if (known && expected == 0) {
        cli_error("this cartridge has no save RAM");
        return CliExit::failed;
    }
    // An emulator's save of a cartridge with a clock: the RAM goes in, the
    // footer cannot, as the reader has no way to set the clock.
    const std::size_t footer =
        known && expected > 0 ? size_fit_clock_footer(header.type_code, save.size(),
                                                      static_cast<std::size_t>(expected))
                              : 0;
    if (footer > 0) {
        save.resize(static_cast<std::size_t>(expected));
        write_check(file, "clock", CheckStatus::info,
                    "the " + std::to_string(footer) +
                        "-byte clock footer is not written; the reader cannot set the clock");
    }
    // More than the RAM holds the reader never asks for, forced or not: the
    // write would stop part way with the cartridge's save already erased.
    if (known && static_cast<long long>(save.size()) > expected) {
        cli_error("%s holds %zu bytes, more than the cartridge's save RAM of %lld can take",
                  file.c_str(), save.size(), expected);
        return CliExit::file;
    }
    if (!options.force && (!known || static_cast<long long>(save.size()) != expected)) {
        if (known)
            cli_error("%s holds %zu bytes, the cartridge's save RAM %lld; --force writes it anyway",
                      file.c_str(), save.size(), expected);
        else
            cli_error("the header's RAM code %d is unknown, so %s can not be checked; --force "
                      "writes it anyway",
                      header.ram_code, file.c_str());
        return CliExit::file;
    }
    if (!options.yes && !write_confirmed(port, file)) {
        cli_error("aborted: nothing was written");
        return CliExit::failed;
    }

    std::string backup;
    if (!options.no_backup) {
        const CliExit status = write_backup(port, file, expected, known, &backup);
        if (status != CliExit::done)
            return status;
    }
    // An interruption while the backup was written and synced comes here,
    // before the reader is told to write.
    if (platform_interrupt_requested()) {
        cli_error("interrupted before writing: nothing was written");
        return CliExit::interrupted;
    }

    cli_message("Writing %zu bytes from %s", save.size(), file.c_str());
    CliProgress progress;
    cli_progress_begin(&progress, "write", static_cast<long long>(save.size()),
                       reader_upload_block_size);
    UploadResult upload = reader_upload(port, reader_cmd_write_ram, save.data(), save.size(),
                                        cli_progress_observer(&progress));
    cli_progress_end(&progress);
    // A block cut short (a held write cancelled, a reader gone) says how
    // much of it went: the reader is owed the rest.
    const std::string cut = upload.cut_bytes > 0
                                ? " and " + std::to_string(upload.cut_bytes) + " of the " +
                                      std::to_string(reader_upload_block_size) +
                                      " bytes of the next"
                                : "";
    if (upload.interrupted) {
        cli_error("interrupted after %lld blocks%s: the cartridge's save is only partly written; %s",
                  upload.blocks, cut.c_str(), write_restore_hint(backup).c_str());
        return CliExit::interrupted;
    }
    if (upload.write_failed) {
        cli_error("a write to the port failed after %lld whole blocks%s: the cartridge's save is "
                  "only partly written; %s",
                  upload.blocks, cut.c_str(), write_restore_hint(backup).c_str());
        return CliExit::failed;
    }
    if (!upload.end_seen) {
        cli_error("the reader stopped asking after %lld blocks and never said END; %s",
                  upload.blocks, write_restore_hint(backup).c_str());
        return CliExit::failed;
    }
    cli_message("Wrote %lld blocks of %d bytes", upload.blocks, reader_upload_block_size);
    // A reader that asked for fewer blocks than the save fills has not
    // taken the save, whatever a read-back of what it took would say.
    const long long went_out = upload.blocks * reader_upload_block_size;
    if (went_out < static_cast<long long>(save.size())) {
        write_check(file, "write", CheckStatus::bad,
                    "the reader took " + std::to_string(went_out) + " of the save's " +
                        std::to_string(save.size()) + " bytes");
        cli_error("the reader asked for %lld blocks, fewer than the %zu bytes of %s fill; %s",
                  upload.blocks, save.size(), file.c_str(), write_restore_hint(backup).c_str());
        return CliExit::failed;
    }
    if (options.no_verify) {
        write_check(file, "write", CheckStatus::ok,
                    std::to_string(upload.blocks) + " blocks sent, not read back");
        return CliExit::done;
    }

    // What went out: the save in whole blocks, filled past its end as the
    // upload fills them.
    BackupBytes sent = save;
    sent.resize(static_cast<std::size_t>(upload.blocks) * reader_upload_block_size, UPLOAD_FILLER);
    BackupBytes after;
    cli_message("Reading the save back");
    const CliExit got = backup_dump_bytes(cli_events_job(port, &sink), reader_cmd_read_ram,
                                          BackupPhase::verify, static_cast<long long>(sent.size()),
                                          &after);
    if (got != CliExit::done) {
        cli_error("%s; %s",
                  got == CliExit::interrupted ? "interrupted while reading the save back"
                                              : "the save could not be read back",
                  write_restore_hint(backup).c_str());
        return got;
    }
    BackupDifference difference = backup_bytes_compare(sent, after);
    if (difference.first >= 0) {
        write_check(file, "verify", CheckStatus::bad,
                    "the save read back (" + std::to_string(after.size()) +
                        " bytes) differs from what was sent (" + std::to_string(sent.size()) +
                        " bytes) from offset " + std::to_string(difference.first) + ", " +
                        std::to_string(difference.count) + " " +
                        backup_differ_words(difference.count));
        cli_error("the cartridge does not hold what was sent; %s", write_restore_hint(backup).c_str());
        return CliExit::failed;
    }
    write_check(file, "verify", CheckStatus::ok,
                "the save read back is the " + std::to_string(sent.size()) + " bytes sent");
    return CliExit::done;
}
