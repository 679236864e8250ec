// Checking many files on several threads with the output of one: each file
// (or archive) is a unit, the threads take the next unit as they finish
// one, each unit's reports are held, and the units are printed in their
// given order as soon as every unit before them is printed.  So the output
// of one job and of eight is the same, byte for byte.  A thread holds one
// unit's bytes at a time, so the memory grows with the jobs, not with the
// collection.
#ifndef QUORVANTIL_CHECK_CHECK_RUN_H
#define QUORVANTIL_CHECK_CHECK_RUN_H

#include "check_files.h"
#include "check_report.h"

#include <string>
#include <vector>

// The jobs when none are asked for: the processors there are.
unsigned check_jobs_default();

// Checks each path (a .zip as an archive of members) on `jobs` threads,
// printing the reports in the paths' order; returns the worst verdict.
// The run's reports must be held (run.held).  Each file's facts, when
// `facts` is given, go there in the order of the lines.
CheckVerdict check_paths_run(const std::vector<std::string> &paths, const CheckRun &run,
                             unsigned jobs, std::vector<CheckFacts> *facts = nullptr);

#endif
