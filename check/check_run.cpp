#include "check_run.h"

#include "platform_thread.h"

#include <cstddef>

namespace {

struct RunShared {
    const std::vector<std::string> *paths;
    const CheckRun *run;
    PlatformSignal *signal;             // guards what follows
    std::size_t next = 0;               // the next unit to take
    std::vector<std::vector<CheckReport>> done; // each unit's reports, once checked
    std::vector<bool> finished;
};

std::vector<CheckReport> run_unit(const std::string &path, const CheckRun &run)
{
    if (check_is_zip_name(path))
        return check_zip(path, run);
    bool global_left = false;
    std::vector<CheckReport> reports;
    reports.push_back(check_file_lines(path, run, &global_left));
    report_file_end(&reports.back());
    return reports;
}

void run_worker(void *argument)
{
    RunShared *shared = static_cast<RunShared *>(argument);
    for (;;) {
        platform_signal_lock(shared->signal);
        const std::size_t unit = shared->next;
        if (unit < shared->paths->size())
            ++shared->next;
        platform_signal_unlock(shared->signal);
        if (unit >= shared->paths->size())
            return;
        std::vector<CheckReport> reports = run_unit((*shared->paths)[unit], *shared->run);
        platform_signal_lock(shared->signal);
        shared->done[unit] = std::move(reports);
        shared->finished[unit] = true;
        platform_signal_unlock(shared->signal);
        platform_signal_notify(shared->signal);
    }
}

CheckVerdict run_print(const std::vector<CheckReport> &reports)
{
    CheckVerdict worst = CheckVerdict::passed;
    for (const CheckReport &report : reports) {
        report_lines_print(report);
        worst = report_worse(worst, report_verdict(report));
    }
    return worst;
}

} // namespace

unsigned check_jobs_default()
{
    return platform_processor_count();
}

CheckVerdict check_paths_run(const std::vector<std::string> &paths, const CheckRun &run,
                             unsigned jobs)
{
    CheckVerdict worst = CheckVerdict::passed;
    if (jobs <= 1 || paths.size() <= 1) {
        for (const std::string &path : paths)
            worst = report_worse(worst, run_print(run_unit(path, run)));
        return worst;
    }
    // The digest library set up once, before any thread wants it.
    DigestRun warm;
    std::string ignored;
    if (digest_start(&warm, &ignored))
        digest_abandon(&warm);
    RunShared shared{&paths, &run, platform_signal_make(), 0,
                     std::vector<std::vector<CheckReport>>(paths.size()),
                     std::vector<bool>(paths.size(), false)};
    std::vector<PlatformThread *> threads;
    for (unsigned k = 0; k < jobs && k < paths.size(); ++k) {
        PlatformThread *thread = platform_thread_start(run_worker, &shared);
        if (thread == nullptr)
            break;
        threads.push_back(thread);
    }
    // Without a thread, this one does the work.
    if (threads.empty())
        run_worker(&shared);
    for (std::size_t unit = 0; unit < paths.size(); ++unit) {
        platform_signal_lock(shared.signal);
        while (!shared.finished[unit])
            platform_signal_wait(shared.signal);
        std::vector<CheckReport> reports = std::move(shared.done[unit]);
        platform_signal_unlock(shared.signal);
        worst = report_worse(worst, run_print(reports));
    }
    for (PlatformThread *thread : threads)
        platform_thread_join(thread);
    platform_signal_free(shared.signal);
    return worst;
}
