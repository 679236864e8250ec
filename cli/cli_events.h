// The command line's text sink: what a job reports, printed as
// quorvantil-cli has always printed it.
//
// Check lines and result lines go to standard output in the checker's form;
// notes to standard error unless --quiet; errors and their hints to standard
// error with the program's name, always; progress as the terminal's progress
// line (cli_progress), which draws nothing unless standard error is a
// terminal; a drain after a read that was not whole draws none; the Camera
// export's pictures and an earlier export's files to standard output, each
// "PATH: what it holds".  Headers, other files and the end print nothing
// here: the command that asked for them says what it needs to.
#ifndef QUORVANTIL_CLI_EVENTS_H
#define QUORVANTIL_CLI_EVENTS_H

#include "backup_job.h"
#include "cli_progress.h"

#include <string>

struct CliTextSink {
    bool quiet = false; // --quiet: no notes, no progress line
    CliProgress progress;
    std::string label; // the progress line's, as long as the line is drawn
};

BackupEvents cli_events_text(CliTextSink *sink);

// A job on the driver's `port` (-1 for none yet) whose events `sink` prints.
BackupJob cli_events_job(int port, CliTextSink *sink);

#endif
