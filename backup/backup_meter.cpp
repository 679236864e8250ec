/*
 * Stamps a phase's progress with the seconds since its begin and reports it through the job.
 */
#include "backup_meter.h"

#include "platform_clock.h"

void backup_meter_begin(BackupMeter *meter, const BackupJob &job, const BackupProgress &shape)
{
    // Only the address is kept, so the job must outlive the meter, and backup_meter_send needs
    // this call first.
    meter->job = &job;
    meter->progress = shape;
    meter->began_ns = platform_clock_now_ns();
    meter->progress.state = BackupProgress::begin;
    meter->progress.done = 0;
    meter->progress.seconds = 0;
    backup_progress(job, meter->progress);
}

void backup_meter_send(BackupMeter *meter, BackupProgress::Step state, long long done)
{
    meter->progress.state = state;
    meter->progress.done = done;
    meter->progress.seconds =
        static_cast<double>(platform_clock_now_ns() - meter->began_ns) / 1e9;
    backup_progress(*meter->job, meter->progress);
}
