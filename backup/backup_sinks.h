// What any front end does with a job's events before they reach its own
// sinks: hand each to several in turn, keep the progress to a pace a reader
// of it can follow, and end a report.
//
// The tee hands every event to each of its members in the members' order;
// a member's null event is skipped, as the jobs skip one.  The pace lets a
// progress step through at most every 100 ms of its phase's time; a begin
// and an end always pass, and a step of another phase or read than the one
// before starts the count again.  The end of a report comes last: it is
// written, then its `file` event (role report) goes to the output, then the
// front end's `end`; a report that cannot be written is an error message
// instead, and makes an exit status of 0 the file error's 2: the run did
// not give what it was asked for.
#ifndef QUORVANTIL_BACKUP_SINKS_H
#define QUORVANTIL_BACKUP_SINKS_H

#include "backup_job.h"
#include "backup_report.h"

#include <vector>

struct BackupEventsTee {
    std::vector<BackupEvents> members;
};
// Events that go to each of tee->members in order; the tee must outlive them.
BackupEvents backup_events_tee(BackupEventsTee *tee);

// The most progress steps a second a pace lets through: one every 100 ms.
constexpr double backup_pace_seconds = 0.1;

struct BackupPace {
    BackupPhase phase = BackupPhase::rom;
    int read = 0;
    double step_at = -1; // the last step let through, in its phase's seconds; -1 for none
};
// True when `progress` is to be shown at this pace (and counts it so).
bool backup_pace_pass(BackupPace *pace, const BackupProgress &progress);

// Ends the job's report with `status`, writes it and tells `output` where
// it is (a file event) or why it is not (an error); the status to end with.
BackupExit backup_report_finish(BackupReport *report, const BackupEvents &output,
                                BackupExit status);

#endif
