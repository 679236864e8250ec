/*
 * Connects a job's callbacks to a JobEvents record and turns that record into short texts and
 * lists a test can compare. Each callback appends to the list for its type and to the shared order
 * list, which alone keeps the sequence across types.
 */
#include "job_events.h"

#include "check_report.h"

namespace {

JobEvents *of(void *context) { return static_cast<JobEvents *>(context); }

} // namespace

BackupJob job_events_job(JobEvents *events, int port)
{
    BackupJob job;
    job.port = port;
    // The lambdas capture nothing and reach the record through this pointer, so *events must stay
    // in place for as long as the job can report.
    job.events.context = events;
    job.events.progress = [](void *context, const BackupProgress &progress) {
        of(context)->progress.push_back(progress);
        of(context)->order.push_back("progress");
        // Runs last, so the test's function finds the event already kept. An empty std::function
        // would throw when called, hence the check.
        if (of(context)->on_progress)
            of(context)->on_progress(progress);
    };
    job.events.header = [](void *context, const ReaderHeader &header) {
        of(context)->headers.push_back(header);
        of(context)->order.push_back("header");
    };
    job.events.line = [](void *context, const CheckLine &line) {
        of(context)->lines.push_back(line);
        of(context)->order.push_back("line");
    };
    job.events.message = [](void *context, const BackupMessage &message) {
        of(context)->messages.push_back(message);
        of(context)->order.push_back("message");
    };
    job.events.file = [](void *context, const BackupFile &file) {
        of(context)->files.push_back(file);
        of(context)->order.push_back("file");
    };
    job.events.end = [](void *context, const BackupEnd &end) {
        of(context)->ends.push_back(end);
        of(context)->order.push_back("end");
    };
    return job;
}

std::string job_messages(const JobEvents &events, BackupMessageKind kind)
{
    std::string text;
    for (const BackupMessage &message : events.messages)
        if (message.kind == kind)
            text += message.text + "\n";
    return text;
}

std::string job_lines(const JobEvents &events)
{
    std::string text;
    for (const CheckLine &line : events.lines)
        text += line.file + ": " + line.check + ": " + report_status_name(line.status) + " " +
                line.detail + "\n";
    return text;
}

std::string job_phase_states(const JobEvents &events, BackupPhase phase)
{
    std::string text;
    const char *last = "";
    for (const BackupProgress &progress : events.progress) {
        // Skipped before last is touched, so another phase's event between two steps does not
        // split their run.
        if (progress.phase != phase)
            continue;
        const char *word = progress.state == BackupProgress::begin  ? "begin"
                           : progress.state == BackupProgress::step ? "step"
                                                                    : "end";
        // Only repeated steps collapse: begin, step, step, end gives "begin step end", while two
        // begins in a row both stay.
        if (std::string(word) == "step" && std::string(last) == "step")
            continue;
        text += (text.empty() ? "" : " ") + std::string(word);
        last = word;
    }
    return text;
}

std::vector<std::string> job_files(const JobEvents &events, BackupFileRole role)
{
    // Paths keep the order of the reports, and a file reported twice appears twice.
    std::vector<std::string> paths;
    for (const BackupFile &file : events.files)
        if (file.role == role)
            paths.push_back(file.path);
    return paths;
}
