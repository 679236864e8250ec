// What quorvantil-cli says, and where.
//
// Results (the header's fields, the checker's lines, list-ports) go to
// standard output, so a script can take them apart; messages about what is
// going on and errors go to standard error.  --quiet silences the messages,
// never the errors.  Every error line starts with the program's name.
#ifndef QUORVANTIL_CLI_OUTPUT_H
#define QUORVANTIL_CLI_OUTPUT_H

#include "backup_job.h"

#include <string>

// Exit statuses, the same for every command, as the manual's EXIT STATUS
// lists them: the jobs' own (backup_job.h).
using CliExit = BackupExit;

// A name or title as it is printed: control bytes and bytes that are not
// UTF-8 as \xNN, as the checker prints them.  Every message is printed so.
std::string cli_shown(const std::string &text);

// A message line on standard error: a note unless `quiet` (--quiet), an
// error or a hint always, an error as "quorvantil-cli: ...".  Every message
// the command line says is a job's event, printed here by the text sink.
void cli_output_show(const BackupMessage &message, bool quiet);

#endif
