// A job's report: what a user pastes into a bug report, written beside the
// job's file as <stem>.report.txt once the job has ended.
//
// The report sink collects a job's events (backup_report_events) and,
// given what no event says (the program, the system, the command line, the
// port), writes plain lines:
//   quorvantil-cli report
//   program: quorvantil-cli 1.2.0
//   system: Linux 6.1.0 x86_64
//   command: quorvantil-cli --device /dev/ttyUSB0 dump-rom --reads 5 game.gb
//   port: /dev/ttyUSB0 at 57600 baud
//   started: 2026-12-31 08:40:12 UTC
//   ended: 2026-12-31 08:41:03 UTC
//   header:
//     title: "QUORVANTIL DEMO"
//     type: 0x03 MBC1+RAM+BATTERY                     (as `header` prints them)
//     ...
//   phases:
//     settle: 0 bytes, 0.100 s
//     ROM read 1 of 5: 65536 of 65536 bytes, whole, 11.420 s
//     ROM read 2 of 5: 40960 of 65536 bytes, short, 7.100 s
//   log:                                   every check line and message, in order
//     note: ...
//     game.gb: global: OK 0x1234 ...
//   files:
//     image: game.gb
//   verdict: OK (exit 0)
// Each section appears only when it holds something.  Every text from the
// reader or a file is shown as the checker shows it (report_printable).
//
// Where it goes: beside the file the command named (FILE, SAVE), else
// beside the job's image (its first `image` file), else beside the first
// file it kept beside the name (NAME.unverified.gb gives NAME.report.txt),
// else the setup's fallback name.  It replaces an earlier report atomically
// (dump_file_write_whole): the name holds the old report or the whole new
// one.
#ifndef QUORVANTIL_BACKUP_REPORT_H
#define QUORVANTIL_BACKUP_REPORT_H

#include "backup_job.h"

#include <ctime>
#include <string>
#include <vector>

struct BackupReportSetup {
    std::string program;  // name and version: "quorvantil-cli 1.2.0"
    std::string system;   // the system it runs on: "Linux 6.1.0 x86_64"
    std::string command;  // the command line as given
    std::string file;     // the file the command named, "" when the job names it
    std::string fallback; // the report's name when no file is known
};

// One transfer or step, from its progress begin to its end.
struct BackupReportPhase {
    BackupPhase phase = BackupPhase::rom;
    int read = 0;
    int reads = 0;
    bool reads_at_most = false;
    long long done = 0;
    long long expected = 0;
    double seconds = 0;
    bool ended = false; // its end came (else the job stopped inside it)
};

struct BackupReport {
    BackupReportSetup setup;
    std::time_t started = 0;
    std::time_t finished = 0; // 0 until the front end sets it
    std::string port;         // the port's device, "" until one is open
    int baud = 0;
    bool header_known = false;
    ReaderHeader header;
    std::vector<BackupReportPhase> phases;
    std::vector<std::string> log; // check lines and messages, as shown
    std::vector<BackupFile> files;
    bool ended = false;
    BackupEnd end;
};

void backup_report_begin(BackupReport *report, const BackupReportSetup &setup,
                         std::time_t started);
// The port the job works on, once it is open.
void backup_report_port(BackupReport *report, const std::string &device, int baud);

// The sink that collects into `report`.
BackupEvents backup_report_events(BackupReport *report);

// The report's lines, each ending in a line feed.
std::string backup_report_text(const BackupReport &report);
// Where the report goes (the rules above).
std::string backup_report_path(const BackupReport &report);
// Writes the report at backup_report_path atomically; *path names it.  False
// with the reason.
bool backup_report_write(const BackupReport &report, std::string *path, std::string *reason);

#endif
