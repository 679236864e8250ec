// Where a command's events go: the text sink or JSON lines on standard
// output (--json), and beside either the report (--report).
//
// One tee (backup_sinks.h) hands each event to the report first, then to
// the output.  Every message of the command line is an event of a job on
// the tee, so with --json each goes to standard output as a `message`
// object, and no progress line is drawn; with --quiet neither notes nor progress objects are
// written.  Progress objects keep to backup_sinks' pace, and the settle,
// which is no transfer, writes none: its time is the report's.  The end
// comes last: cli_sinks_end ends the report (backup_report_finish), then
// writes the `end`.
//
// list-ports and dat print results of their own, no events: with --json
// each is one object a line too (backup_json_port, backup_json_dat).
#ifndef QUORVANTIL_CLI_SINKS_H
#define QUORVANTIL_CLI_SINKS_H

#include "backup_json.h"
#include "backup_report.h"
#include "backup_sinks.h"
#include "cli_events.h"
#include "cli_output.h"

#include <string>

struct CliSinks {
    bool json_on = false; // --json, for every command: JSON lines instead of the text
    bool quiet = false;   // --quiet: no notes, no progress (cli_sinks_quiet)
    bool report_on = false;
    BackupReport report;
    CliTextSink text;
    BackupJsonSink json;
    BackupPace pace;         // of the JSON's progress
    BackupEvents output;     // the text sink's or the JSON sink's
    BackupEventsTee members; // the report's, when there is one, then the output
    BackupEvents tee;        // what the commands report to
};

// The text sink, or JSON with `json_on`.  From here, with --json, every
// message goes through the tee.
void cli_sinks_begin(CliSinks *sinks);
// --quiet, once the command line is parsed, for the JSON and the text.
void cli_sinks_quiet(CliSinks *sinks, bool quiet);
// The report too, once the command is known; from here every message goes
// through the tee.
void cli_sinks_report(CliSinks *sinks, const BackupReportSetup &setup, std::time_t started);
// The open port, for the report.
void cli_sinks_port(CliSinks *sinks, const std::string &device, int baud);
// Writes the report, then the `end`; the exit status to end with.
CliExit cli_sinks_end(CliSinks *sinks, CliExit status);

// One result object on standard output, as UTF-8 whatever the system.
void cli_json_print(const std::string &object);

#endif
