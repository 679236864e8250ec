/*
 * Carries what a job has to tell to the callbacks in job.events, and gives the fixed words for its
 * enum values. Each reporting function checks its own callback first and does nothing when it is
 * null, so a job can report without knowing who listens. Notes, errors and hints meet in one
 * sender that formats their text. The message, file and end structs built here live only for the
 * call, so a callback must copy what it wants to keep.
 */
#include "backup_job.h"

#include "platform_interrupt.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

// Runs vsnprintf twice, first with no buffer to get the length, then into one with room for the
// terminator: "%d of %d" with 3 and 12 measures 7 and allocates 8. An empty result and a
// formatting error both give an empty string.
std::string formatted(const char *format, std::va_list arguments)
{
    std::va_list again;
    // A pass over the arguments leaves its va_list unusable, so the measuring pass gets this copy
    // and the writing pass the caller's list.
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, again);
    va_end(again);
    if (length <= 0)
        return std::string();
    std::vector<char> text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    return std::string(text.data(), static_cast<std::size_t>(length));
}

void message_send(const BackupJob &job, BackupMessageKind kind, const char *format,
                  std::va_list arguments)
{
    if (job.events.message == nullptr)
        return;
    BackupMessage message;
    message.kind = kind;
    message.text = formatted(format, arguments);
    job.events.message(job.events.context, message);
}

} // namespace

const char *backup_phase_name(BackupPhase phase)
{
    switch (phase) {
    case BackupPhase::settle: return "settle";
    case BackupPhase::header: return "header";
    case BackupPhase::rom: return "ROM";
    case BackupPhase::ram: return "RAM";
    case BackupPhase::backup: return "backup";
    case BackupPhase::write: return "write";
    case BackupPhase::verify: return "verify";
    case BackupPhase::drain: return "drain";
    case BackupPhase::check: return "check";
    case BackupPhase::camera: return "camera";
    }
    return "?";
}

// A read of 0 leaves the phase name alone, whatever `reads` holds. With `reads` 0 the total is
// left out, so read 2 of the ROM phase gives "ROM read 2".
std::string backup_phase_label(BackupPhase phase, int read, int reads, bool reads_at_most)
{
    std::string label = backup_phase_name(phase);
    if (read > 0)
        label += " read " + std::to_string(read) +
                 (reads == 0         ? std::string()
                  : reads_at_most ? " of at most " + std::to_string(reads)
                                  : " of " + std::to_string(reads));
    return label;
}

const char *backup_message_kind_name(BackupMessageKind kind)
{
    switch (kind) {
    case BackupMessageKind::note: return "note";
    case BackupMessageKind::error: return "error";
    case BackupMessageKind::hint: return "hint";
    }
    return "?";
}

const char *backup_file_role_name(BackupFileRole role)
{
    switch (role) {
    case BackupFileRole::image: return "image";
    case BackupFileRole::unverified: return "unverified";
    case BackupFileRole::short_dump: return "short";
    case BackupFileRole::read: return "read";
    case BackupFileRole::backup: return "backup";
    case BackupFileRole::photo: return "photo";
    case BackupFileRole::sheet: return "sheet";
    case BackupFileRole::earlier: return "earlier";
    case BackupFileRole::leftover: return "leftover";
    case BackupFileRole::report: return "report";
    }
    return "?";
}

const char *backup_verdict_word(BackupExit exit)
{
    // usage, port and file share the value 2, and a switch cannot hold one value twice, so the
    // default takes them together.
    switch (exit) {
    case BackupExit::done: return "OK";
    case BackupExit::interrupted: return "interrupted";
    case BackupExit::failed: return "BAD";
    default: return "error";
    }
}

bool backup_stopped(const BackupJob &job)
{
    return (job.stop != nullptr && job.stop->load()) || platform_interrupt_requested();
}

ReaderObserver backup_observer(const BackupJob &job, const ReaderObserver &progress)
{
    ReaderObserver observer = progress;
    // Replaces whatever stop the caller's observer carried, with null too when the job has none;
    // the other members pass through.
    observer.stop = job.stop;
    return observer;
}

void backup_progress(const BackupJob &job, const BackupProgress &progress)
{
    if (job.events.progress != nullptr)
        job.events.progress(job.events.context, progress);
}

void backup_header(const BackupJob &job, const ReaderHeader &header)
{
    if (job.events.header != nullptr)
        job.events.header(job.events.context, header);
}

void backup_line(const BackupJob &job, const CheckLine &line)
{
    if (job.events.line != nullptr)
        job.events.line(job.events.context, line);
}

void backup_file(const BackupJob &job, BackupFileRole role, const std::string &path)
{
    backup_file_described(job, role, path, std::string());
}

void backup_file_described(const BackupJob &job, BackupFileRole role, const std::string &path,
                           const std::string &detail)
{
    if (job.events.file == nullptr)
        return;
    BackupFile file;
    file.role = role;
    file.path = path;
    file.detail = detail;
    job.events.file(job.events.context, file);
}

// The verdict is worked out from the exit here, so the two cannot disagree; sending the event once
// and last is left to the caller.
void backup_end(const BackupJob &job, BackupExit exit)
{
    if (job.events.end == nullptr)
        return;
    BackupEnd end;
    end.exit = exit;
    end.verdict = backup_verdict_word(exit);
    job.events.end(job.events.context, end);
}

// Text from outside, such as a path, belongs in an argument behind %s: a percent sign in the
// format itself would be read as a conversion.
void backup_note(const BackupJob &job, const char *format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    message_send(job, BackupMessageKind::note, format, arguments);
    va_end(arguments);
}

void backup_error(const BackupJob &job, const char *format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    message_send(job, BackupMessageKind::error, format, arguments);
    va_end(arguments);
}

void backup_hint(const BackupJob &job, const char *format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    message_send(job, BackupMessageKind::hint, format, arguments);
    va_end(arguments);
}
