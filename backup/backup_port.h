// The reader's port for one command: which one, opening it, and the start
// that every command shares.
//
// The port is --device PATH (any serial device; on Windows COM23 or
// \\.\COM23), else --port N (COM N of the driver's table, 1 to 16), else
// --port auto (backup_port_search), else the index in config.ini, as
// the console reads it, else QUORVANTIL_COM1; with none of them the one USB
// serial port present.  A device goes to the driver through
// rs232_device_set on index 0 (the search takes the indexes it needs).  After opening, every command waits the
// console's 2 s (or --settle-ms) for the reader to start and throws away
// whatever the reader sends unasked until the line has been quiet for
// 2.45 s, so that the header reply is the header's alone.  A line that is
// still sending 5 s after the wait is no reader's.
#ifndef QUORVANTIL_BACKUP_PORT_H
#define QUORVANTIL_BACKUP_PORT_H

#include "backup_job.h"
#include "rs232_ports.h"

#include <string>
#include <vector>

struct BackupPortChoice {
    int com_number = 0;  // --port N; 0 when not given
    std::string device;  // --device PATH; "" when not given
    bool search = false; // --port auto
    int settle_ms = -1;  // --settle-ms N; -1 for the console's 2 s
    int quiet_ms = -1;   // --quiet-ms N; -1 for a dump's closing 2.45 s
};

// --port as given: "auto" for the search, else a COM number of the
// driver's table given as 5, COM5 or com5.  False with the refusal.
bool backup_port_named(const std::string &text, BackupPortChoice *choice, std::string *refusal);

// Opens the port; the driver's index.  On failure it reports the device,
// the system's reason and a hint, and returns -1 with *failure `port`, or
// `failed` when a search found no reader.
int backup_port_start(const BackupJob &job, const BackupPortChoice &choice, BackupExit *failure);

// The open port as messages name it.
std::string backup_port_shown(int index);
// The processes, other than this one, that have `device` open, as
// "NAME (pid N)" in order (rs232_port_holders); empty where the system does
// not tell.
std::vector<std::string> backup_port_holders(const std::string &device);
// What is said of the job's port that sent nothing to the header query, or
// sent `bytes` that are no header: the errors and their hints.
void backup_port_silent_report(const BackupJob &job);
void backup_port_foreign_report(const BackupJob &job, const std::string &bytes);
// The first bytes of what a port sent, escaped, for a message.
std::string backup_port_bytes_shown(const std::string &bytes);

// One port asked whether the reader is on it.
enum class BackupProbeVerdict { reader, silent, foreign, busy, denied, missing, not_serial, failed };
struct BackupProbe {
    std::string device;
    BackupProbeVerdict verdict = BackupProbeVerdict::failed;
    std::string title;  // reader: the header's title
    std::string bytes;  // foreign: the first bytes it sent
    std::string reason; // an open that failed: the system's reason
    int index = -1;     // the driver index the reader was left open on, else -1
};

// Opens every device at once (at most RS232_PORT_COUNT at a time), gives
// them the start-up wait together, drains each until its line is quiet,
// asks each HEADER and judges the reply: a title line and three number
// lines.  All from one thread on the driver's polls, which never wait.
// With `keep_reader` a port found to be the reader stays open (its index
// in the result) and needs no further settle; every other is closed.
// It stops at the job's stop.
std::vector<BackupProbe> backup_port_probe(const BackupJob &job,
                                           const std::vector<std::string> &devices,
                                           const BackupPortChoice &choice, bool keep_reader);
// What the probe found, in a few words: "the reader (TITLE)", "silent" ...
std::string backup_probe_text(const BackupProbe &probe);
// What the probes found of `device`, "" when none asked it.
std::string backup_probe_text_of(const std::vector<BackupProbe> &probes, const std::string &device);

// --port auto: asks every candidate at once and opens the one reader found,
// saying so; its index, settled.  -1 after saying what each port did, with
// `failure` failed when none was the reader and port when two were (or
// none was there).
int backup_port_search(const BackupJob &job, const BackupPortChoice &choice, BackupExit *failure);
// The exit status of a search that found these: done for one reader,
// failed for none, port for several.
BackupExit backup_port_search_exit(const std::vector<BackupProbe> &probes);

// Waits for the reader to start and drops what it sends until the line has
// been quiet for a dump's idle time, saying how much it dropped.  False when
// the job was stopped, or (after saying so) when the line never fell quiet
// within the bounds.  A port the search left open has been settled already.
bool backup_port_settle(const BackupJob &job, int index, const BackupPortChoice &choice);

#endif
