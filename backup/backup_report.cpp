/*
 * Gathers one job's events into a BackupReport, then turns it into plain text and writes that to a
 * file. The functions in the unnamed namespace that take a context are the event sink: each finds
 * the report through its context and sets or appends to its fields, printing nothing.
 * backup_report_begin has to come first, because it empties the report; the events then fill it
 * while the job runs. Text, path and write just read what was gathered, so they are complete only
 * once the end event and the finish time are in.
 */
#include "backup_report.h"

#include "check_report.h"
#include "dump_beside.h"
#include "dump_file.h"
#include "header_info.h"

#include <cstdio>

namespace {

// The context is the pointer backup_report_events was given, so the report must stay alive at the
// same address for as long as those events are in use.
BackupReport *report_of(void *context)
{
    return static_cast<BackupReport *>(context);
}

// Updates the last entry in place while a phase runs: done and seconds come from the newest event,
// the read numbers from the event that opened the entry.
void report_progress(void *context, const BackupProgress &progress)
{
    BackupReport *report = report_of(context);
    // A phase is one begin to its end; a step of another phase or read, or
    // after an end, starts a line of its own too.
    if (progress.state == BackupProgress::begin || report->phases.empty() ||
        report->phases.back().ended || report->phases.back().phase != progress.phase ||
        report->phases.back().read != progress.read) {
        BackupReportPhase phase;
        phase.phase = progress.phase;
        phase.read = progress.read;
        phase.reads = progress.reads;
        phase.reads_at_most = progress.reads_at_most;
        report->phases.push_back(phase);
    }
    BackupReportPhase &phase = report->phases.back();
    phase.done = progress.done;
    // An event that carries no expected size leaves the earlier one standing, so the line can
    // still say "40960 of 65536 bytes, short" after it.
    if (progress.expected > 0)
        phase.expected = progress.expected;
    phase.seconds = progress.seconds;
    phase.ended = progress.state == BackupProgress::end;
}

void report_header(void *context, const ReaderHeader &header)
{
    BackupReport *report = report_of(context);
    report->header_known = true;
    report->header = header;
}

// Check lines and messages share one log, which keeps their order of arrival. The text is made
// printable here, so backup_report_text adds log entries as they are.
void report_check_line(void *context, const CheckLine &line)
{
    report_of(context)->log.push_back(report_printable(line.file) + ": " +
                                      report_printable(line.check) + ": " +
                                      report_status_name(line.status) + " " +
                                      report_printable(line.detail));
}

void report_message(void *context, const BackupMessage &message)
{
    report_of(context)->log.push_back(std::string(backup_message_kind_name(message.kind)) + ": " +
                                      report_printable(message.text));
}

void report_file(void *context, const BackupFile &file)
{
    report_of(context)->files.push_back(file);
}

void report_end(void *context, const BackupEnd &end)
{
    BackupReport *report = report_of(context);
    report->ended = true;
    report->end = end;
}

// "2026-12-31 08:40:12 UTC".  Worked out here rather than by gmtime, whose
// one buffer a second job's thread (the web server's) would share.
std::string report_time(std::time_t when)
{
    const long long seconds = static_cast<long long>(when);
    long long days = seconds / 86400;
    long long second_of_day = seconds % 86400;
    // Division rounds toward zero, so a time before 1970 leaves a negative remainder: -1 gives day
    // 0 and second -1, turned here into day -1 and second 86399, which is 1969-12-31 23:59:59.
    if (second_of_day < 0) {
        second_of_day += 86400;
        --days;
    }
    // The civil date of a day count from 1970-01-01, in eras of 400 years.
    days += 719468;
    // Day 0 is now 0000-03-01. Taking 146096 off a negative count makes the division round down,
    // so day_of_era stays within 0 to 146096.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long day_of_era = days - era * 146097;
    // The leap days are taken out before the division by 365, so the last day of a leap year does
    // not spill into the next. For 1970-01-01 era is 4, day_of_era 135080 and year_of_era 369.
    const long long year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    // Counted from 1 March, which puts the leap day last and spares the month formula a leap-year
    // case. 1970-01-01 is day_of_year 306, month_index 10 and day 306 - 306 + 1 = 1.
    const long long day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const long long month_index = (5 * day_of_year + 2) / 153;
    const long long day = day_of_year - (153 * month_index + 2) / 5 + 1;
    const long long month = month_index < 10 ? month_index + 3 : month_index - 9;
    // January and February close a year that began in March, so they belong to the next civil
    // year: 369 + 4 * 400 + 1 = 1970.
    const long long year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    char text[128];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld UTC", year, month,
                  day, second_of_day / 3600, second_of_day / 60 % 60, second_of_day % 60);
    return text;
}

std::string report_phase_line(const BackupReportPhase &phase)
{
    std::string line = backup_phase_label(phase.phase, phase.read, phase.reads, phase.reads_at_most);
    line += ": " + std::to_string(phase.done);
    // With no expected size there is nothing to judge the count by, so the line gives the bytes
    // alone.
    if (phase.expected > 0) {
        line += " of " + std::to_string(phase.expected) + " bytes, ";
        line += phase.done == phase.expected ? "whole"
                : phase.done < phase.expected ? "short"
                                              : "more than expected";
    } else {
        line += " bytes";
    }
    char seconds[48];
    std::snprintf(seconds, sizeof seconds, ", %.3f s", phase.seconds);
    line += seconds;
    if (!phase.ended)
        line += ", did not end";
    return line;
}

void report_section(std::string *text, const char *title, const std::vector<std::string> &lines)
{
    if (lines.empty())
        return;
    *text += std::string(title) + ":\n";
    for (const std::string &line : lines)
        *text += "  " + line + "\n";
}

// Where the extension of the name at the end of `path` starts, or its end.
std::size_t report_stem_end(const std::string &path)
{
    const std::size_t dot = dump_beside_extension_at(path);
    return dot == std::string::npos ? path.size() : dot;
}

// Files of these roles can place the report when no image was made. backup_report_path cuts a
// second extension off their names, so a role added here must name its files that way.
bool report_role_beside(BackupFileRole role)
{
    return role == BackupFileRole::unverified || role == BackupFileRole::short_dump ||
           role == BackupFileRole::read || role == BackupFileRole::backup;
}

std::string report_beside(const std::string &stem)
{
    return stem + ".report.txt";
}

} // namespace

// The report is emptied before the setup is copied in, so one object can serve job after job;
// `setup` must therefore not refer to the report's own setup field.
void backup_report_begin(BackupReport *report, const BackupReportSetup &setup,
                         std::time_t started)
{
    *report = BackupReport();
    report->setup = setup;
    report->started = started;
}

void backup_report_port(BackupReport *report, const std::string &device, int baud)
{
    report->port = device;
    report->baud = baud;
}

BackupEvents backup_report_events(BackupReport *report)
{
    BackupEvents events;
    events.context = report;
    events.progress = report_progress;
    events.header = report_header;
    events.line = report_check_line;
    events.message = report_message;
    events.file = report_file;
    events.end = report_end;
    return events;
}

std::string backup_report_text(const BackupReport &report)
{
    const BackupReportSetup &setup = report.setup;
    // The name is what stands before the first space: "tool 1.2.0" gives "tool report". Without a
    // space, find returns npos and substr takes the whole text.
    std::string text = report_printable(setup.program.substr(0, setup.program.find(' '))) +
                       " report\n";
    text += "program: " + report_printable(setup.program) + "\n";
    text += "system: " + report_printable(setup.system) + "\n";
    text += "command: " + report_printable(setup.command) + "\n";
    if (!report.port.empty())
        text += "port: " + report_printable(report.port) + " at " + std::to_string(report.baud) +
                " baud\n";
    text += "started: " + report_time(report.started) + "\n";
    if (report.finished != 0)
        text += "ended: " + report_time(report.finished) + "\n";

    std::vector<std::string> lines;
    if (report.header_known) {
        const ReaderHeader &header = report.header;
        lines.push_back("title: " + report_quoted(header.title));
        lines.push_back("type: " + header_type_text(header.type_code));
        lines.push_back("rom-size: " + header_rom_size_text(header.rom_code, header.type_code));
        lines.push_back("ram-size: " + header_ram_size_text(header.ram_code, header.type_code));
    }
    report_section(&text, "header", lines);
    lines.clear();
    for (const BackupReportPhase &phase : report.phases)
        lines.push_back(report_phase_line(phase));
    report_section(&text, "phases", lines);
    report_section(&text, "log", report.log);
    lines.clear();
    for (const BackupFile &file : report.files)
        lines.push_back(std::string(backup_file_role_name(file.role)) + ": " +
                        report_printable(file.path) +
                        (file.detail.empty() ? "" : " (" + report_printable(file.detail) + ")"));
    report_section(&text, "files", lines);
    if (report.ended)
        text += "verdict: " + report_printable(report.end.verdict) + " (exit " +
                std::to_string(static_cast<int>(report.end.exit)) + ")\n";
    else
        text += "verdict: none, the job did not end\n";
    return text;
}

std::string backup_report_path(const BackupReport &report)
{
    const std::string &named = report.setup.file;
    if (!named.empty())
        return report_beside(named.substr(0, report_stem_end(named)));
    for (const BackupFile &file : report.files)
        if (file.role == BackupFileRole::image)
            return report_beside(file.path.substr(0, report_stem_end(file.path)));
    for (const BackupFile &file : report.files) {
        if (!report_role_beside(file.role))
            continue;
        // NAME.unverified.gb, NAME.short-2.gb, NAME.read-3.gb: the word goes too.
        const std::string tagged = file.path.substr(0, report_stem_end(file.path));
        // The second cut is for these roles alone: "game.unverified.gb" becomes "game.unverified",
        // then "game". An image named "my.game.gb" loses just ".gb", as a second cut would take
        // part of its own name.
        return report_beside(tagged.substr(0, report_stem_end(tagged)));
    }
    return report.setup.fallback;
}

// The path is set before the write is tried, so the caller can name the file in an error too.
bool backup_report_write(const BackupReport &report, std::string *path, std::string *reason)
{
    *path = backup_report_path(report);
    const std::string text = backup_report_text(report);
    return dump_file_write_whole(*path, reinterpret_cast<const unsigned char *>(text.data()),
                                 text.size(), reason);
}
