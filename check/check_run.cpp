/*
 * Checks a list of paths, one unit per path, on the calling thread or on several workers, and
 * prints the reports in list order either way. Workers claim indices from a shared counter and
 * leave each result in that index's slot. The calling thread goes through the slots in order,
 * waits for the one it needs and prints it. One signal guards the counter, the slots and the
 * finished flags.
 */
#include "check_run.h"

#include "platform_thread.h"

#include <cstddef>

namespace {

// One unit's reports and its files' facts.
struct RunUnit {
    std::vector<CheckReport> reports;
    std::vector<CheckFacts> facts;
};

struct RunShared {
    const std::vector<std::string> *paths;
    const CheckRun *run;
    PlatformSignal *signal;             // guards what follows
    std::size_t next = 0;               // the next unit to take
    std::vector<RunUnit> done;          // each unit's reports, once checked
    // A vector of bool packs its flags together, so even writes for different units would race
    // without the lock.
    std::vector<bool> finished;
};

RunUnit run_unit(const std::string &path, const CheckRun &run)
{
    RunUnit unit;
    if (check_is_zip_name(path)) {
        unit.reports = check_zip(path, run, &unit.facts);
        return unit;
    }
    unit.facts.emplace_back();
    unit.reports.push_back(check_file_facts(path, run, &unit.facts.back()));
    return unit;
}

void run_worker(void *argument)
{
    RunShared *shared = static_cast<RunShared *>(argument);
    for (;;) {
        platform_signal_lock(shared->signal);
        // Copied and advanced under one lock, so no two workers get the same unit.
        const std::size_t unit = shared->next;
        if (unit < shared->paths->size())
            ++shared->next;
        platform_signal_unlock(shared->signal);
        if (unit >= shared->paths->size())
            return;
        // The long part runs unlocked; under the lock the workers would take turns.
        RunUnit checked = run_unit((*shared->paths)[unit], *shared->run);
        platform_signal_lock(shared->signal);
        shared->done[unit] = std::move(checked);
        shared->finished[unit] = true;
        platform_signal_unlock(shared->signal);
        platform_signal_notify(shared->signal);
    }
}

// Prints the unit's reports and keeps its facts.
CheckVerdict run_print(RunUnit *unit, std::vector<CheckFacts> *facts)
{
    CheckVerdict worst = CheckVerdict::passed;
    for (const CheckReport &report : unit->reports) {
        report_lines_print(report);
        worst = report_worse(worst, report_verdict(report));
    }
    if (facts != nullptr)
        facts->insert(facts->end(), unit->facts.begin(), unit->facts.end());
    return worst;
}

} // namespace

unsigned check_jobs_default()
{
    return platform_processor_count();
}

CheckVerdict check_paths_run(const std::vector<std::string> &paths, const CheckRun &run,
                             unsigned jobs, std::vector<CheckFacts> *facts)
{
    CheckVerdict worst = CheckVerdict::passed;
    if (jobs <= 1 || paths.size() <= 1) {
        for (const std::string &path : paths) {
            RunUnit unit = run_unit(path, run);
            worst = report_worse(worst, run_print(&unit, facts));
        }
        return worst;
    }
    // The digest library set up once, before any thread wants it.
    DigestRun warm;
    std::string ignored;
    if (digest_start(&warm, &ignored))
        digest_abandon(&warm);
    RunShared shared{&paths, &run, platform_signal_make(), 0, std::vector<RunUnit>(paths.size()),
                     std::vector<bool>(paths.size(), false)};
    std::vector<PlatformThread *> threads;
    // Eight jobs and three paths start three threads. If a start fails, the threads already
    // running still cover the whole list, as no unit is assigned in advance.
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
        // A wake-up means that some unit is done, perhaps a later one, so the flag is tested again
        // after each wait.
        while (!shared.finished[unit])
            platform_signal_wait(shared.signal);
        // Moved out, so the reports are freed once printed, and the printing itself needs no lock.
        RunUnit checked = std::move(shared.done[unit]);
        platform_signal_unlock(shared.signal);
        worst = report_worse(worst, run_print(&checked, facts));
    }
    // A worker still uses the signal after storing its last unit, so all of them must end before
    // it is freed.
    for (PlatformThread *thread : threads)
        platform_thread_join(thread);
    platform_signal_free(shared.signal);
    return worst;
}
