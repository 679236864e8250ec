/*
 * Keeps one meter line current on standard error by rewriting it after a carriage return. The
 * caller's CliProgress holds all state between calls: begin resets it and starts the clock, each
 * step stores the running total and redraws at most every 0.1 s, save on completion, and end draws
 * a last time and closes the line.
 */
#include "cli_progress.h"

#include "cli_output.h"
#include "platform_console.h"

#include <chrono>
#include <cstdio>

namespace {

constexpr double redraw_seconds = 0.1;

double progress_now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string progress_duration(double seconds)
{
    // Rounds to the nearest second: 89.6 becomes 90 and prints as 1:30. Minutes are not folded
    // into hours.
    long long whole = static_cast<long long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

bool progress_complete(const CliProgress *progress)
{
    return progress->expected > 0 && progress->done >= progress->expected;
}

void progress_draw(CliProgress *progress, double now)
{
    // Once bytes have come, time stops at the last one, so the rate does not sink during the wait
    // for silence.
    double seconds = (progress->done > 0 ? progress->last_byte : now) - progress->started;
    std::string line =
        cli_progress_line(progress->label, progress->done, progress->expected, seconds);
    // A dump ends only when the reader has been silent for a while.
    if (progress_complete(progress) && progress->bytes_per_step == 0 && !progress->ending)
        line += cli_progress_waiting;
    // Taken before the padding: a 50-column line over a 60-column one gets 10 blanks but leaves 50
    // for the next draw.
    std::size_t width = line.size();
    // Blank out what is left of a longer line drawn before.
    if (line.size() < progress->width)
        line.append(progress->width - line.size(), ' ');
    std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
    progress->width = width;
    progress->drawn = now;
}

// `brought`: this step's poll brought bytes.
void progress_moved(CliProgress *progress, bool was_complete, bool brought)
{
    double now = progress_now();
    if (brought || progress->bytes_per_step > 0)
        progress->last_byte = now;
    // The moment the last promised byte arrives is drawn at once: the wait
    // for silence that follows can be seconds.
    bool completed = !was_complete && progress_complete(progress);
    if (progress->shown && (completed || now - progress->drawn >= redraw_seconds))
        progress_draw(progress, now);
}

} // namespace

const char cli_progress_waiting[] = "  waiting for the reader to fall silent";

std::string cli_progress_line(const char *label, long long done, long long expected,
                              double seconds)
{
    char text[160];
    double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0; // bytes a second
    int length = 0;
    if (expected > 0) {
        // Rounds down, so 100 means every byte is there: 999 of 1000 shows 99.
        long long percent = done >= expected ? 100 : done * 100 / expected;
        length = std::snprintf(text, sizeof text, "%s %lld of %lld bytes %3lld%%", label, done,
                               expected, percent);
    } else {
        length = std::snprintf(text, sizeof text, "%s %lld bytes", label, done);
    }
    std::string line(text, static_cast<std::size_t>(length));
    std::snprintf(text, sizeof text, "  %.1f KiB/s", rate / 1024);
    line += text;
    // Time left at the average rate so far: 32768 of 65536 bytes in 2 s make 16384 a second, so
    // 0:02 left.
    if (expected > 0 && done < expected && rate > 0)
        line += "  " + progress_duration(static_cast<double>(expected - done) / rate) + " left";
    return line;
}

void cli_progress_begin(CliProgress *progress, const char *label, long long expected,
                        int bytes_per_step, bool quiet)
{
    *progress = CliProgress();
    progress->shown = !quiet && platform_console_error_is_terminal();
    // Only the pointer is kept: the text must outlive the drawing.
    progress->label = label;
    progress->expected = expected;
    progress->bytes_per_step = bytes_per_step;
    progress->started = progress_now();
    if (progress->shown)
        progress_draw(progress, progress->started);
}

void cli_progress_to(CliProgress *progress, long long done)
{
    // Read before the new total replaces the old, or the completing step would look like any later
    // one.
    bool was_complete = progress_complete(progress);
    const bool brought = done > progress->done;
    progress->done = done;
    progress_moved(progress, was_complete, brought);
}

void cli_progress_end(CliProgress *progress)
{
    if (!progress->shown)
        return;
    // Keeps the waiting text off the final line; the padding wipes it where it was drawn.
    progress->ending = true;
    progress_draw(progress, progress_now());
    std::fputc('\n', stderr);
    std::fflush(stderr);
    progress->shown = false;
}
