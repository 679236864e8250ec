/*
 * Wires a command's events to standard output as text or JSON lines, with the report put in front
 * on request. cli_sinks_begin comes first, since the later calls build on the output and tee it
 * sets up; cli_sinks_end comes last. The callbacks hold pointers into the CliSinks, so it must
 * stay at one address.
 */
#include "cli_sinks.h"

#include <cstdio>

namespace {

// Two hops: the callback's context is the JSON sink, whose own context cli_sinks_begin set to the
// CliSinks.
CliSinks *sinks_of_json(void *context)
{
    return static_cast<CliSinks *>(static_cast<BackupJsonSink *>(context)->context);
}

void json_object(void *, const char *, const std::string &json)
{
    cli_json_print(json);
}

// The JSON sink's progress, at the pace, and nothing with --quiet.  The
// settle is no transfer: its time is the report's.
void json_progress(void *context, const BackupProgress &progress)
{
    // The pace is asked last, so progress dropped by the first two tests never touches its state.
    if (sinks_of_json(context)->quiet || progress.phase == BackupPhase::settle ||
        !backup_pace_pass(&sinks_of_json(context)->pace, progress))
        return;
    cli_json_print(backup_json(progress));
}

void json_message(void *context, const BackupMessage &message)
{
    // Quiet drops notes alone; every other kind is still printed.
    if (message.kind == BackupMessageKind::note && sinks_of_json(context)->quiet)
        return;
    cli_json_print(backup_json(message));
}

} // namespace

void cli_sinks_begin(CliSinks *sinks)
{
    if (sinks->json_on) {
        sinks->json.context = sinks;
        sinks->json.object = json_object;
        sinks->output = backup_json_events(&sinks->json);
        // Replaced after backup_json_events has filled the set, and before the tee's list copies
        // it.
        sinks->output.progress = json_progress;
        sinks->output.message = json_message;
    } else {
        sinks->output = cli_events_text(&sinks->text);
    }
    sinks->members.members = {sinks->output};
    sinks->tee = backup_events_tee(&sinks->members);
}

void cli_sinks_quiet(CliSinks *sinks, bool quiet)
{
    sinks->quiet = quiet;
    sinks->text.quiet = quiet;
}

void cli_sinks_report(CliSinks *sinks, const BackupReportSetup &setup, std::time_t started)
{
    sinks->report_on = true;
    backup_report_begin(&sinks->report, setup, started);
    // The report hears each event before the output shows it.
    sinks->members.members.insert(sinks->members.members.begin(),
                                  backup_report_events(&sinks->report));
}

void cli_sinks_port(CliSinks *sinks, const std::string &device, int baud)
{
    if (sinks->report_on)
        backup_report_port(&sinks->report, device, baud);
}

CliExit cli_sinks_end(CliSinks *sinks, CliExit status)
{
    // The report can change the status, so the `end` is built from what it returns.
    if (sinks->report_on)
        status = backup_report_finish(&sinks->report, sinks->output, status);
    BackupEnd end;
    end.exit = status;
    end.verdict = backup_verdict_word(status);
    if (sinks->output.end != nullptr)
        sinks->output.end(sinks->output.context, end);
    return status;
}

void cli_json_print(const std::string &object)
{
    // Bytes as they are: a JSON reader takes UTF-8, whatever the console's
    // code page.
    std::fputs(object.c_str(), stdout);
    std::fputc('\n', stdout);
    // Flushed at each object, so a program reading a pipe gets it at once.
    std::fflush(stdout);
}
