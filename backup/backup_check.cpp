/*
 * Runs the checker on one path, as a .zip or a single file, sends every report line to the job as
 * an event and turns the worst verdict into the exit status.
 */
#include "backup_check.h"

#include "check_files.h"
#include "check_report.h"

#include <utility>
#include <vector>

namespace {

BackupExit check_exit_of(CheckVerdict verdict)
{
    switch (verdict) {
    case CheckVerdict::passed: return BackupExit::done;
    case CheckVerdict::failed: return BackupExit::failed;
    case CheckVerdict::unreadable: return BackupExit::file;
    }
    return BackupExit::failed;
}

} // namespace

BackupExit backup_check_file(const BackupJob &job, const std::string &path, DatIndex *dats)
{
    if (backup_stopped(job))
        return BackupExit::interrupted;
    CheckRun run;
    run.paths = {path};
    run.dat_wanted = dats != nullptr;
    // The index is lent to the run, not copied: a DAT folder's can be large.
    if (dats != nullptr)
        run.dats = std::move(*dats);
    run.held = true;
    std::vector<CheckReport> reports;
    if (check_is_zip_name(path)) {
        reports = check_zip(path, run);
    } else {
        CheckFacts facts;
        reports.push_back(check_file_facts(path, run, &facts));
    }
    if (dats != nullptr)
        *dats = std::move(run.dats);
    // Starts at passed, so an empty list of reports ends as done.
    CheckVerdict worst = CheckVerdict::passed;
    for (const CheckReport &report : reports) {
        for (const CheckLine &line : report.lines)
            backup_line(job, line);
        worst = report_worse(worst, report_verdict(report));
    }
    return check_exit_of(worst);
}
