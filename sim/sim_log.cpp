/*
 * Keeps one optional event log, each line a time in microseconds, a space and the formatted text.
 * Until simlog_open succeeds, and again after simlog_close, events are silently dropped.
 */
#include "sim_log.h"

#include "sim_line.h"

#include <cstdarg>
#include <cstdio>

namespace {

std::FILE *log_file = nullptr;

void log_write(long long time_us, const char *format, va_list fields)
{
    std::fprintf(log_file, "%lld ", time_us);
    std::vfprintf(log_file, format, fields);
    std::fputc('\n', log_file);
}

} // namespace

bool simlog_open(const std::string &path)
{
    log_file = std::fopen(path.c_str(), "w");
    // Line buffering hands each event over as its line ends; setvbuf must precede any output.
    if (log_file != nullptr)
        std::setvbuf(log_file, nullptr, _IOLBF, 1 << 16);
    return log_file != nullptr;
}

void simlog_event(const char *format, ...)
{
    if (log_file == nullptr)
        return;
    va_list fields;
    va_start(fields, format);
    log_write(simline_now_us(), format, fields);
    va_end(fields);
}

void simlog_event_at(long long time_us, const char *format, ...)
{
    if (log_file == nullptr)
        return;
    va_list fields;
    va_start(fields, format);
    log_write(time_us, format, fields);
    va_end(fields);
}

void simlog_close()
{
    if (log_file != nullptr)
        std::fclose(log_file);
    // Cleared so that later events and a second close do nothing.
    log_file = nullptr;
}
