// Every event a backup job reports, collected in order for the tests of the
// jobs, with the few questions they ask of them.
#ifndef QUORVANTIL_TESTS_JOB_EVENTS_H
#define QUORVANTIL_TESTS_JOB_EVENTS_H

#include "backup_job.h"

#include <functional>
#include <string>
#include <vector>

struct JobEvents {
    std::vector<BackupProgress> progress;
    std::vector<ReaderHeader> headers;
    std::vector<CheckLine> lines;
    std::vector<BackupMessage> messages;
    std::vector<BackupFile> files;
    std::vector<BackupEnd> ends;
    // Each event's type in order: "progress", "line", "message", "file" ...
    std::vector<std::string> order;
    // Called with each progress event once it is kept: a test's stop, say.
    std::function<void(const BackupProgress &)> on_progress;
};

// A job on `port` that reports to *events.
BackupJob job_events_job(JobEvents *events, int port = 0);

// The messages of a kind, one a line.
std::string job_messages(const JobEvents &events, BackupMessageKind kind);
// The lines as the checker prints them: "FILE: CHECK: STATUS DETAIL", one a line.
std::string job_lines(const JobEvents &events);
// The progress of a phase as "begin", "step" and "end" words, runs of
// steps as one "step": "begin step end".
std::string job_phase_states(const JobEvents &events, BackupPhase phase);
// The files of a role, by path.
std::vector<std::string> job_files(const JobEvents &events, BackupFileRole role);

#endif
