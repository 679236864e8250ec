// Where a command's events go: the text sink or JSON lines on standard
// output (--json), and beside either the report (--report).
//
// One tee hands each event to both.  With --json every message goes to
// standard output as a `message` object, whoever says it (cli_output's
// divert), and no progress line is drawn; with --quiet neither notes nor
// progress objects are written.  A progress step is written at most every
// 100 ms of its phase; a begin and an end always are.  The end comes last:
// cli_sinks_end writes the report first, hands on its `file` event (role
// report), then the `end`.  A report that cannot be written is an error
// message, and makes an exit status of 0 the file error's 2: the run did not
// give what it was asked for.
//
// list-ports and dat print results of their own, no events: with --json
// each is one object a line too (docs/json.md):
//   {"type":"port","path":"/dev/ttyUSB0","usb":true,"com":[5],"config_index":[4],
//    "names":["..."],"probe":"the reader (TITLE)"}     probe only with --probe
//   {"type":"dat","action":"added"|"listed"|"removed","file":"X.dat","name":"...",
//    "version":"...","entries":N,"error":"..."}
#ifndef QUORVANTIL_CLI_SINKS_H
#define QUORVANTIL_CLI_SINKS_H

#include "backup_json.h"
#include "backup_report.h"
#include "cli_events.h"
#include "cli_output.h"
#include "dat_folder.h"
#include "rs232_ports.h"

#include <string>

// --json, for every command.
extern bool cli_json;

struct CliSinks {
    bool report_on = false;
    BackupReport report;
    CliTextSink text;
    BackupJsonSink json;
    double step_at = -1; // the last progress step written as JSON, in its phase's seconds
    BackupEvents output; // the text sink's or the JSON sink's
    BackupEvents tee;    // what the commands report to
};

// The text sink, or JSON with --json.  From here, with --json, every
// message goes through the tee.
void cli_sinks_begin(CliSinks *sinks);
// The report too, once the command is known; from here every message goes
// through the tee.
void cli_sinks_report(CliSinks *sinks, const BackupReportSetup &setup, std::time_t started);
// The open port, for the report.
void cli_sinks_port(CliSinks *sinks, const std::string &device, int baud);
// Writes the report, then the `end`; the exit status to end with.
CliExit cli_sinks_end(CliSinks *sinks, CliExit status);

// One result object on standard output, as UTF-8 whatever the system.
void cli_json_print(const std::string &object);
// The objects of list-ports and dat; `probe` "" without --probe.
std::string cli_json_port(const Rs232Port &port, const std::string &probe);
std::string cli_json_dat(const char *action, const DatFolderItem &item);
std::string cli_json_dat_removed(const std::string &file);

#endif
