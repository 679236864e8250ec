// The progress line of a transfer, on standard error when it is a terminal.
//
// One line, redrawn in place with a carriage return: the bytes so far, the
// total the header's size code promises (when it is known), the percentage,
// the rate in KiB/s and the time left.  Redrawn at most every 100 ms, and
// once more at the end, then the line is ended.  The rate is the one at the
// last byte, so the silence that ends a dump does not drag it down; once a
// dump's promised size has arrived the line says so at once, with what the
// command waits for.  Nothing at all when standard error is not a terminal
// or with --quiet.
#ifndef QUORVANTIL_CLI_PROGRESS_H
#define QUORVANTIL_CLI_PROGRESS_H

#include <string>

struct CliProgress {
    bool shown = false;          // drawing on a terminal
    const char *label = "";      // "ROM", "RAM", "write" ...
    long long expected = 0;      // bytes promised, 0 when unknown
    long long done = 0;          // bytes so far
    int bytes_per_step = 0;      // 0: count what each poll brought; else this per step
    double started = 0;          // seconds, on the monotonic clock
    double drawn = -1;           // when the line was last drawn
    double last_byte = 0;        // when the last bytes arrived
    bool ending = false;         // the last draw: no waiting note
    std::size_t width = 0;       // characters of the last line drawn
};

// What a dump's line says once all its bytes are in.
extern const char cli_progress_waiting[];

// The line for `done` of `expected` bytes (0: unknown) after `seconds`.
std::string cli_progress_line(const char *label, long long done, long long expected,
                              double seconds);

// Starts a meter, drawn unless `quiet` (--quiet).  With bytes_per_step the
// meter counts that many bytes per step (an upload's blocks) instead of the
// bytes each poll brought.
void cli_progress_begin(CliProgress *progress, const char *label, long long expected,
                        int bytes_per_step, bool quiet);
// The meter at `done` bytes, drawn as a step of the transfer.
void cli_progress_to(CliProgress *progress, long long done);
// Draws the last state and ends the line.
void cli_progress_end(CliProgress *progress);

#endif
