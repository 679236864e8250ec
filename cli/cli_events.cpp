#include "cli_events.h"

#include "check_report.h"
#include "cli_output.h"
#include "platform_names.h"
#include "reader_protocol.h"

#include <cstdio>

namespace {

void text_progress(void *context, const BackupProgress &progress)
{
    CliTextSink *sink = static_cast<CliTextSink *>(context);
    // Neither the drain after a read that was not whole nor the settle
    // draws a line: they are waits, with nothing to count.
    if (progress.phase == BackupPhase::drain || progress.phase == BackupPhase::settle)
        return;
    switch (progress.state) {
    case BackupProgress::begin:
        sink->label = backup_phase_label(progress.phase, progress.read, progress.reads,
                                         progress.reads_at_most);
        // An upload's meter counts blocks sent: no wait for silence follows.
        cli_progress_begin(&sink->progress, sink->label.c_str(), progress.expected,
                           progress.phase == BackupPhase::write ? reader_upload_block_size : 0,
                           sink->quiet);
        break;
    case BackupProgress::step:
        cli_progress_to(&sink->progress, progress.done);
        break;
    case BackupProgress::end:
        cli_progress_to(&sink->progress, progress.done);
        cli_progress_end(&sink->progress);
        break;
    }
}

void text_line(void *, const CheckLine &line)
{
    report_line_show(line);
    std::fflush(stdout);
}

// A Camera export's pictures and the files an earlier one left, on standard
// output with what each holds: "photos/photo-01.png: photo 1 of the album,
// from slot 3"; the report as a note on standard error.  Other files are
// said by the messages that name them.
void text_file(void *context, const BackupFile &file)
{
    switch (file.role) {
    case BackupFileRole::report:
        cli_output_show({BackupMessageKind::note, "The report is in " + file.path},
                        static_cast<CliTextSink *>(context)->quiet);
        return;
    case BackupFileRole::photo:
    case BackupFileRole::sheet:
        platform_names_printf(stdout, "%s: %s\n", file.path.c_str(), file.detail.c_str());
        break;
    case BackupFileRole::earlier:
        platform_names_printf(stdout, "%s: %s\n", cli_shown(file.path).c_str(),
                              file.detail.c_str());
        break;
    default:
        return;
    }
    std::fflush(stdout);
}

void text_message(void *context, const BackupMessage &message)
{
    cli_output_show(message, static_cast<CliTextSink *>(context)->quiet);
}

} // namespace

BackupEvents cli_events_text(CliTextSink *sink)
{
    BackupEvents events;
    events.context = sink;
    events.progress = text_progress;
    events.line = text_line;
    events.message = text_message;
    events.file = text_file;
    return events;
}

BackupJob cli_events_job(int port, CliTextSink *sink)
{
    BackupJob job;
    job.port = port;
    job.events = cli_events_text(sink);
    return job;
}
