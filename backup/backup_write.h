// write-ram: a save into the cartridge, backed up before and read back after.
//
// In order: the file is read whole (refused when it is no save); its size
// must be the header's RAM size unless `force`, and is never more than it,
// which the reader would not take (a save of a cartridge with a clock may
// hold a clock footer after it, which is not written: an INFO line says
// so); `confirm` is asked; the cartridge's save is dumped to a backup
// beside the file (written atomically, a `file` event of role backup; a
// failed or short backup stops the job before anything is written) unless
// `no_backup`; the save is uploaded; it is read back and compared byte for
// byte with what was sent unless `no_verify`.  A difference is exit 1, with
// its first offset and its count in the verify line and the backup's name
// in the error.  The write:, verify: and clock: lines are `line` events in
// the checker's form; progress comes as the phases backup, write and
// verify.  A stop before the upload writes nothing; one during it ends the
// upload at its next poll and names the backup.
#ifndef QUORVANTIL_BACKUP_WRITE_H
#define QUORVANTIL_BACKUP_WRITE_H

#include "backup_job.h"
#include "reader_header.h"

#include <string>

struct BackupWriteOptions {
    std::string file; // "" for the console's name
    bool no_backup = false;
    bool no_verify = false;
    bool force = false;
    // Asked after the header is known and the file checked, before anything
    // is written; false stops the job (exit 1, nothing written).  Null: yes.
    bool (*confirm)(void *context, const ReaderHeader &header, const std::string &file) = nullptr;
    void *confirm_context = nullptr;
    // The name the backup is named after and written beside, "" for `file`:
    // a save uploaded to a folder of its own has its backup kept where the
    // user's dumps are, under the cartridge's name.
    std::string backup_beside;
};

// A save named before the port opens (opening it resets many boards), read
// to see that it is one: false after saying why it is no save to write.
bool backup_write_ram_file_check(const BackupJob &job, const std::string &file);

BackupExit backup_write_ram(const BackupJob &job, const ReaderHeader &header,
                            const BackupWriteOptions &options);

#endif
