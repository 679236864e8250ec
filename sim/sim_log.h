// The event log of --log FILE, for tests and benchmarks.
//
// One line per event: the CLOCK_MONOTONIC time in microseconds, the event
// name, then key=value fields, separated by single spaces:
//   1234567890 command name=READROM
//   1234567990 stream_begin name=READROM bytes=65536
// The full list of events is in the simulator's README.
#ifndef QUORVANTIL_SIM_LOG_H
#define QUORVANTIL_SIM_LOG_H

#include <string>

// Opens (replaces) the log; false when it cannot be created.
bool simlog_open(const std::string &path);
// Writes one event stamped with the current time; printf-style fields.
void simlog_event(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The same, stamped with a time taken earlier.
void simlog_event_at(long long time_us, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
void simlog_close();

#endif
