// The command line's text sink: what a job reports, printed as
// quorvantil-cli has always printed it.
//
// Check lines and result lines go to standard output in the checker's form;
// notes to standard error unless --quiet; errors and their hints to standard
// error with the program's name, always; progress as the terminal's progress
// line (cli_progress), which draws nothing unless standard error is a
// terminal.  Headers, files and the end print nothing here: the command
// that asked for them says what it needs to.
#ifndef QUORVANTIL_CLI_EVENTS_H
#define QUORVANTIL_CLI_EVENTS_H

#include "backup_job.h"
#include "cli_progress.h"

struct CliTextSink {
    CliProgress progress;
};

BackupEvents cli_events_text(CliTextSink *sink);

#endif
