// write-ram on the command line: the job (backup_write.h) with the
// console's question before anything is written, unless --yes.
//
// The question goes to standard error, so stdout stays for results; only
// a line that starts with a lower-case y goes on.  Ctrl-C at the question
// ends the program at once, the port given back, nothing sent.
#ifndef QUORVANTIL_CLI_WRITE_H
#define QUORVANTIL_CLI_WRITE_H

#include "backup_job.h"
#include "backup_write.h"
#include "reader_header.h"

#include <string>

struct CliWriteOptions {
    BackupWriteOptions write; // its question is this adapter's own
    bool yes = false;
};

// Returns the exit status.
BackupExit cli_write_ram(const BackupJob &job, const ReaderHeader &header,
                         const CliWriteOptions &options);

#endif
