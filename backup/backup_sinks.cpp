/*
 * Stands between a job's events and a front end's own sinks. The tee is a set of events whose
 * context is the member list, and each of its callbacks passes through tee_send to the members.
 * The pace keeps its state in a struct the caller holds, and finishing a report closes, writes and
 * announces it.
 */
#include "backup_sinks.h"

namespace {

BackupEventsTee *tee_of(void *context)
{
    return static_cast<BackupEventsTee *>(context);
}

// The member pointer picks one callback of BackupEvents, and each member is called with its own
// context, not the tee's. A callback must not add or remove members, as the loop is walking that
// vector.
template <typename Event>
void tee_send(void *context, void (*BackupEvents::*member)(void *, const Event &),
              const Event &event)
{
    for (const BackupEvents &events : tee_of(context)->members)
        if (events.*member != nullptr)
            (events.*member)(events.context, event);
}

void tee_progress(void *context, const BackupProgress &progress)
{
    tee_send(context, &BackupEvents::progress, progress);
}

void tee_header(void *context, const ReaderHeader &header)
{
    tee_send(context, &BackupEvents::header, header);
}

void tee_line(void *context, const CheckLine &line)
{
    tee_send(context, &BackupEvents::line, line);
}

void tee_message(void *context, const BackupMessage &message)
{
    tee_send(context, &BackupEvents::message, message);
}

void tee_file(void *context, const BackupFile &file)
{
    tee_send(context, &BackupEvents::file, file);
}

void tee_end(void *context, const BackupEnd &end)
{
    tee_send(context, &BackupEvents::end, end);
}

} // namespace

BackupEvents backup_events_tee(BackupEventsTee *tee)
{
    BackupEvents events;
    events.context = tee;
    events.progress = tee_progress;
    events.header = tee_header;
    events.line = tee_line;
    events.message = tee_message;
    events.file = tee_file;
    events.end = tee_end;
    return events;
}

bool backup_pace_pass(BackupPace *pace, const BackupProgress &progress)
{
    const bool same = pace->phase == progress.phase && pace->read == progress.read;
    pace->phase = progress.phase;
    pace->read = progress.read;
    if (progress.state != BackupProgress::step) {
        pace->step_at = -1;
        return true;
    }
    if (same && pace->step_at >= 0 && progress.seconds - pace->step_at < backup_pace_seconds)
        return false;
    // A step held back leaves step_at alone, so the time adds up from the last one shown: steps at
    // 0.00, 0.06 and 0.12 s are shown, held and shown.
    pace->step_at = progress.seconds;
    return true;
}

BackupExit backup_report_finish(BackupReport *report, const BackupEvents &output,
                                BackupExit status)
{
    BackupEnd end;
    end.exit = status;
    end.verdict = backup_verdict_word(status);
    report->finished = std::time(nullptr);
    // The end has to be recorded before the write, or the file would say that the job did not end.
    backup_report_events(report).end(report, end);
    std::string path, reason;
    if (backup_report_write(*report, &path, &reason)) {
        BackupFile file;
        file.role = BackupFileRole::report;
        file.path = path;
        if (output.file != nullptr)
            output.file(output.context, file);
        return status;
    }
    BackupMessage message{BackupMessageKind::error,
                          "can not write the report " + path + ": " + reason};
    if (output.message != nullptr)
        output.message(output.context, message);
    return status == BackupExit::done ? BackupExit::file : status;
}
