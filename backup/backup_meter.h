// A phase's progress as a job reports it, timed on the monotonic clock.
//
// A transfer's meter (a dump's bytes, an upload's blocks, the settle's
// drain) reports its begin with nothing done, then each step and its end
// with the bytes done so far and the seconds since the begin.
#ifndef QUORVANTIL_BACKUP_METER_H
#define QUORVANTIL_BACKUP_METER_H

#include "backup_job.h"

// The shape (phase, expected, the read's numbers) given at its begin.
struct BackupMeter {
    const BackupJob *job = nullptr;
    BackupProgress progress;
    long long began_ns = 0;
};

// Reports the begin of `shape`'s phase, with nothing done.
void backup_meter_begin(BackupMeter *meter, const BackupJob &job, const BackupProgress &shape);
// Reports a step or the end at `done` bytes.
void backup_meter_send(BackupMeter *meter, BackupProgress::Step state, long long done);

#endif
