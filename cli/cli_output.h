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

extern bool cli_quiet;

// A name or title as it is printed: control bytes and bytes that are not
// UTF-8 as \xNN, as the checker prints them.  Every message is printed so.
std::string cli_shown(const std::string &text);

// MinGW's C++ runtime prints through its own ANSI printf, not msvcrt's.
#if defined(__MINGW32__)
#define CLI_PRINTF(f, a) __attribute__((format(gnu_printf, f, a)))
#else
#define CLI_PRINTF(f, a) __attribute__((format(printf, f, a)))
#endif

// A message line on standard error, unless --quiet.
void cli_message(const char *format, ...) CLI_PRINTF(1, 2);
// An error line on standard error, always: "quorvantil-cli: ..."
void cli_error(const char *format, ...) CLI_PRINTF(1, 2);

// While set, both hand their message to `events` instead (--json and
// --report take every message, whoever says it); null prints again.
void cli_output_divert(const BackupEvents *events);
// The message printed as the two above print it, diverted or not: a note
// unless --quiet, an error or a hint always.
void cli_output_show(const BackupMessage &message);

#endif
