// What every dump of an image shares: the transfer into memory with its
// progress, the drain after a read that was not whole, the checks of a ROM
// image on a temporary file, where an image is placed or kept, and the one
// rule that says two reads confirm an image.  dump-rom's attempts and its
// --reads both stand on these.
#ifndef QUORVANTIL_BACKUP_IMAGE_H
#define QUORVANTIL_BACKUP_IMAGE_H

#include "backup_files.h"
#include "backup_job.h"
#include "check_files.h"
#include "check_report.h"
#include "dump_file.h"
#include "reader_dump.h"

#include <string>

// Dumps with `command` into *image, its progress in `phase` of `expected`
// bytes (0: unknown).  Done; interrupted when the job was stopped; failed,
// after saying so and with *image empty, when the reader sent more than
// reader_dump_most allows.
BackupExit backup_dump_bytes(const BackupJob &job, const char *command, BackupPhase phase,
                             long long expected, BackupBytes *image);
// The same with the progress's phase, expected size and read number as
// `shape` gives them.
BackupExit backup_dump_read(const BackupJob &job, const char *command,
                            const BackupProgress &shape, BackupBytes *image);
// One transfer into `sink`, at most `most` bytes, its progress reported
// (begin, a step a poll, end) as `shape` says; it stops at the job's stop.
DumpResult backup_dump_transfer(const BackupJob &job, const char *command,
                                const BackupProgress &shape, long long most, const DumpSink &sink);

// The lines a held report has kept so far, as `line` events in their order;
// they are let go, its tally kept.  A job's reports are all held, and their
// lines sent before the next message, so that a front end that prints both
// shows them in the order they were made.
void backup_report_send(const BackupJob &job, CheckReport *report);
// The result line of a held report, sent with the lines before it; the
// file's verdict.
CheckVerdict backup_report_end(const BackupJob &job, CheckReport *report);

// A FILE, checked before the reader hears anything: false after saying
// why it cannot take a dump (a folder or a device at the name, a folder
// that takes no new file).
bool backup_dump_target_check(const BackupJob &job, const std::string &file);

// "interrupted: FILE left as it was" ("nothing was written" for no name yet).
void backup_dump_interrupted_say(const BackupJob &job, const std::string &file);

// The word an image that ends with exit 1 is kept under, beside an earlier
// file at its name.
extern const char backup_image_unverified_word[];

// Removes the dump's temporary file, naming it (an error and a `leftover`
// file) when it cannot be removed; the naming alone.
void backup_image_discard(const BackupJob &job, DumpFile *target);
void backup_image_leftover_say(const BackupJob &job, const DumpFile &target);

// What confirms that an image is the cartridge's whole ROM, whatever its
// own global checksum says: a DAT entry matching every digest it lists, or
// two whole reads (each of the header's full size) byte for byte the image.
// One rule for --twice, --retries and --reads.
struct BackupImageEvidence {
    bool dat_confirmed = false;
    bool whole = false;  // the image is of the header's full size
    int reads_equal = 0; // whole reads that are byte for byte the image
};
bool backup_image_confirmed(const BackupImageEvidence &evidence);

// Names the dump after the DAT entry it matches on every digest listed:
// *file becomes the entry's ROM name made safe, and the output says so;
// returns the entry as the dat: line names it, "" (and *file as it was)
// when none matches.
std::string backup_dump_dat_name(const BackupJob &job, const CheckRun &check,
                                 const BackupBytes &image, std::string *file);

// What follows a dump that was not whole (the rest of a dump a stall split,
// say) is read until the line falls silent and dropped, so that it cannot
// open the next dump; a reader that never falls silent is given up on at
// the dumps' bound.  The bytes drained.
long long backup_dump_drain(const BackupJob &job, long long expected);

// The DAT entry that proves a whole read on CRC32 and a strong digest, as
// the dat: line names it ("" for none): such a read needs no second one.
std::string backup_dump_dat_proof(const CheckRun &check, const BackupBytes &image);

// The global line for a wrong global checksum that the caller's reads
// settle: WARN when they confirm the image (two whole reads that are the
// image show the cartridge holds it, checksum and all), else BAD, saying
// whether attempts are left; between the checker's lines.
void backup_dump_global_settle(CheckReport *report, bool confirmed, bool attempts_left = false);

// Checks a ROM image bound for `file` without touching what stands there:
// the image goes to a temporary file beside it, which the checker reads as
// `file` and which is removed again.  False, after saying why, when no
// temporary file could be written (*report then holds nothing).
bool backup_dump_rom_check(const BackupJob &job, const std::string &file, const BackupBytes &image,
                           const CheckRun &check, CheckReport *report, CheckFileFacts *facts);

// Where a checked ROM image of the header's full size goes: one that ends
// with exit 0 (`passed`) replaces FILE; any other is kept beside an earlier
// file as <stem>.unverified<extension> (numbered as the other kept names
// are), and takes the name only where nothing stood.  *placed names the
// file.  Done, or what stopped it, after saying why.
BackupExit backup_dump_rom_place(const BackupJob &job, const std::string &file,
                                 const BackupBytes &image, bool passed, std::string *placed);

// Keeps an image shorter than the header's `expected` bytes beside `file`
// (<stem>.short<extension>), the name left as it was; *kept names it.
// Done, or failed after saying why.
BackupExit backup_dump_short_keep(const BackupJob &job, const std::string &file,
                                  const BackupBytes &image, long long expected, std::string *kept);

#endif
