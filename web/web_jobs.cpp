/*
 * Runs the reader's jobs on one thread and shows their progress to the threads that serve
 * requests. A request puts a record in `pending` or raises a header ticket; reader_loop picks it
 * up, runs it without holding `lock`, and the handlers here turn what the job reports into
 * numbered JSON events on the record. Streams, status and file requests read those records under
 * the same `lock` and sleep on `changed`. web_jobs_start must come before a job or header request
 * can be answered, and web_jobs_finish joins the thread and ends whatever was still waiting.
 */
#include "web_jobs.h"

#include "backup_json.h"
#include "backup_report.h"
#include "backup_sinks.h"
#include "platform_interrupt.h"
#include "platform_system.h"
#include "reader_protocol.h"
#include "web_reader.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// How often an idle reader's thread looks whether the device went or came.
constexpr std::chrono::milliseconds idle_look{1500};

// Once the reader's thread runs, it alone writes these fields, always under `lock`, so it may read
// them without the lock while other threads must take it. `device` outlives a close: port_look
// needs the name to tell when the same device is back.
struct PortState {
    int index = -1; // the driver's, -1 while closed
    std::string device;
    bool answers = false;
    bool has_header = false;
    ReaderHeader header;
    std::string message; // the last error about the port, "" when none
};

// Everything the threads share, under `lock`.
std::mutex lock;
// Serves waiters with different conditions: the reader's thread, header requests and event
// streams. Hence notify_all throughout; notify_one could wake a stream and leave the reader's
// thread asleep.
std::condition_variable changed;
WebReaderChoice reader_choice;
std::thread reader_thread;
bool stopping = false;
// Copy of `stopping` that can be read without `lock`, as job_run and web_jobs_stopping do.
std::atomic<bool> stopping_flag{false};
PortState port;
std::vector<std::shared_ptr<WebJobRecord>> jobs;
long long next_job = 1;
// A submitted job sits in both `pending` and `running`. The reader's thread empties `pending` when
// it takes the job, and on_end empties `running`, so a new job can already be waiting here while
// the old one's port is still being drained.
std::shared_ptr<WebJobRecord> pending;
std::shared_ptr<WebJobRecord> running;
// Header requests are tickets: a request is served once header_answered reaches its number. If
// tickets 4 and 5 are both asked before the reader's thread looks, it takes 5 and one read answers
// both.
long long header_asked = 0;
long long header_answered = 0;
int header_status = 0;
std::string header_reply;

// ---- a job's events, kept as JSON ----

// The report of the job running, which hears every event too; the reader's
// thread alone touches it.
BackupReport *job_report = nullptr;

// Passes an event on to the report with the report's own context, not the record's. Does nothing
// when the running job writes no report or the report leaves that handler null.
template <typename Event>
void report_send(void (*BackupEvents::*member)(void *, const Event &), const Event &event)
{
    if (job_report == nullptr)
        return;
    BackupEvents report = backup_report_events(job_report);
    if (report.*member != nullptr)
        (report.*member)(report.context, event);
}

// Takes `lock` itself, so callers must have released it. A replaced step's id is not reused: a
// begin with id 1 and steps 2, 3 and 4 leave ids 1 and 4, and a stream that had reached 3 still
// finds 4 as new.
void record_add(WebJobRecord *record, const char *type, const std::string &json, bool step)
{
    std::lock_guard<std::mutex> hold(lock);
    if (step && !record->events.empty() && record->events.back().step)
        record->events.pop_back();
    WebEvent event;
    event.id = ++record->last_id;
    event.type = type;
    event.json = json;
    event.step = step;
    record->events.push_back(event);
    changed.notify_all();
}

// Begin and end progress events are not steps, so they stay in the list; only the steps between
// them collapse. The JSON is built before locking to keep the hold short.
void on_progress(void *context, const BackupProgress &progress)
{
    report_send(&BackupEvents::progress, progress);
    WebJobRecord *record = static_cast<WebJobRecord *>(context);
    const std::string json = backup_json(progress);
    {
        std::lock_guard<std::mutex> hold(lock);
        record->progress_json = json;
    }
    record_add(record, "progress", json, progress.state == BackupProgress::step);
}

void on_header(void *context, const ReaderHeader &header)
{
    report_send(&BackupEvents::header, header);
    {
        // The status answer reads `port`, so a header seen by a job updates it there too, not just
        // in the job's events.
        std::lock_guard<std::mutex> hold(lock);
        port.header = header;
        port.has_header = true;
        port.answers = true;
    }
    record_add(static_cast<WebJobRecord *>(context), "header", backup_json(header), false);
}

void on_line(void *context, const CheckLine &line)
{
    report_send(&BackupEvents::line, line);
    record_add(static_cast<WebJobRecord *>(context), "line", backup_json(line), false);
}

void on_message(void *context, const BackupMessage &message)
{
    report_send(&BackupEvents::message, message);
    record_add(static_cast<WebJobRecord *>(context), "message", backup_json(message), false);
}

void on_file(void *context, const BackupFile &file)
{
    report_send(&BackupEvents::file, file);
    WebJobRecord *record = static_cast<WebJobRecord *>(context);
    {
        // The file is listed before its event goes out, so a client that reacts to the event at
        // once can already fetch it by index.
        std::lock_guard<std::mutex> hold(lock);
        record->files.push_back({file.role, file.path});
    }
    record_add(record, "file", backup_json(file), false);
}

void on_end(void *context, const BackupEnd &end)
{
    WebJobRecord *record = static_cast<WebJobRecord *>(context);
    const std::string json = backup_json(end);
    // One hold covers the end JSON, `ended`, the last event and the release of `running`, so no
    // reader sees a job ended without its end event. record_add can't be used here, since it would
    // lock the same mutex again.
    std::lock_guard<std::mutex> hold(lock);
    record->end_json = json;
    record->ended = true;
    WebEvent event;
    event.id = ++record->last_id;
    event.type = "end";
    event.json = json;
    record->events.push_back(event);
    // The next job may be asked for now; it starts once the reader's thread
    // is done with this one's port (a drain after a stop).
    if (running.get() == record)
        running = nullptr;
    changed.notify_all();
}

BackupEvents record_events(WebJobRecord *record)
{
    BackupEvents events;
    events.context = record;
    events.progress = on_progress;
    events.header = on_header;
    events.line = on_line;
    events.message = on_message;
    events.file = on_file;
    events.end = on_end;
    return events;
}

// ---- the port's own events, outside a job: its errors are shown in the status ----

void on_port_message(void *, const BackupMessage &message)
{
    if (message.kind != BackupMessageKind::error)
        return;
    // The text stays in the status until a later error replaces it or port_open succeeds and
    // clears it.
    std::lock_guard<std::mutex> hold(lock);
    port.message = message.text;
}

void on_port_header(void *, const ReaderHeader &header)
{
    std::lock_guard<std::mutex> hold(lock);
    port.header = header;
    port.has_header = true;
    port.answers = true;
}

BackupEvents port_events()
{
    BackupEvents events;
    events.message = on_port_message;
    events.header = on_port_header;
    return events;
}

// ---- the reader's thread ----

void port_closed_mark()
{
    std::lock_guard<std::mutex> hold(lock);
    port.index = -1;
    port.answers = false;
    port.has_header = false;
}

// Opens the port, settles it and asks the header; the job's events hear it.
bool port_open(const BackupJob &job)
{
    BackupExit failure = BackupExit::port;
    // Opened without `lock`, so status requests are not held up while the device opens and
    // settles; the result is published under the lock afterwards.
    const int index = web_reader_open(job, reader_choice, &failure);
    if (index < 0)
        return false;
    std::lock_guard<std::mutex> hold(lock);
    port.index = index;
    port.device = web_reader_device(index, reader_choice);
    port.message.clear();
    return true;
}

void port_header_ask(const BackupJob &job)
{
    ReaderHeader header;
    const BackupExit status = web_reader_header(job, port.index, &header);
    std::lock_guard<std::mutex> hold(lock);
    // Only a failure is recorded here. A header that was read reaches `port` through the header
    // handler in the job's events.
    if (status != BackupExit::done) {
        port.answers = false;
        port.has_header = false;
    }
}

// While idle: a port that went is closed, one that is back opened.
void port_look()
{
    BackupJob job;
    job.events = port_events();
    if (port.index >= 0) {
        if (!web_reader_present(port.device)) {
            // port_closed_mark takes `lock`, so the hold for the message has to come after it.
            web_reader_close(port.index);
            port_closed_mark();
            std::lock_guard<std::mutex> hold(lock);
            port.message = port.device + " is gone";
        }
        return;
    }
    // With a known device that is still absent, no open is tried, which keeps the "is gone"
    // message in place. With no device known yet, each look tries to open one.
    if (!port.device.empty() && !web_reader_present(port.device))
        return;
    job.port = -1;
    if (port_open(job)) {
        job.port = port.index;
        port_header_ask(job);
    }
}

// The made-up job the tests use for the event stream: `steps` steps of 64
// bytes, one each `step_ms`.
BackupExit test_count_run(const BackupJob &job, const WebJobRequest &request)
{
    BackupProgress progress;
    progress.phase = BackupPhase::rom;
    progress.expected = 64LL * request.test_steps;
    progress.state = BackupProgress::begin;
    backup_progress(job, progress);
    progress.state = BackupProgress::step;
    for (int at = 1; at <= request.test_steps; ++at) {
        // The stop is checked before each sleep, so it takes effect up to one `test_step_ms` late,
        // and a stopped run sends no end progress.
        if (backup_stopped(job))
            return BackupExit::interrupted;
        std::this_thread::sleep_for(std::chrono::milliseconds(request.test_step_ms));
        progress.done = 64LL * at;
        backup_progress(job, progress);
    }
    progress.state = BackupProgress::end;
    backup_progress(job, progress);
    backup_note(job, "counted %d steps", request.test_steps);
    return BackupExit::done;
}

// Runs on the reader's thread without `lock`, since the handlers take it. The order at the end
// matters: the report is finished first, so that its file event precedes the end event, then
// backup_end frees `running`, and only then is the port drained.
void job_run(const std::shared_ptr<WebJobRecord> &record)
{
    BackupJob job;
    job.events = record_events(record.get());
    job.stop = &record->stop;
    std::printf("job %s: %s\n", record->id.c_str(), record->request.job.c_str());
    std::fflush(stdout);
    // The jobs the command line writes a report of write one beside their
    // file, named by a file event before the end.
    const std::string &kind = record->request.job;
    const bool reported = kind == "dump-rom" || kind == "dump-ram" || kind == "write-ram" ||
                          kind == "camera";
    BackupReport report;
    if (reported) {
        BackupReportSetup setup;
        setup.program = reader_choice.program;
        setup.system = platform_system_name();
        setup.command = "quorvantil-web " + kind;
        setup.file = kind == "write-ram" || kind == "camera" ? record->request.file : "";
        setup.fallback = "quorvantil-web-" + kind + ".report.txt";
        backup_report_begin(&report, setup, std::time(nullptr));
        job_report = &report;
    }
    // Stays at `port` when the job needs the port and it can't be opened; the other branches
    // overwrite it.
    BackupExit status = BackupExit::port;
    bool transfer = false;
    if (record->request.job == "test-count") {
        status = test_count_run(job, record->request);
    } else if (!web_reader_needs_port(record->request)) {
        status = web_reader_alone(job, record->request);
    } else if (port.index >= 0 || port_open(job)) {
        job.port = port.index;
        if (reported)
            backup_report_port(&report, port.device, reader_baud_rate);
        ReaderHeader header;
        // Asked again for each job even if `port` holds a header, so the run works from what the
        // reader says now rather than from an earlier answer.
        status = web_reader_header(job, port.index, &header);
        if (status == BackupExit::done) {
            transfer = true;
            status = web_reader_run(job, port.index, header, record->request);
        } else {
            std::lock_guard<std::mutex> hold(lock);
            port.answers = false;
            port.has_header = false;
        }
    }
    // A stop may surface as some other failure, or come just as the job finishes; either way the
    // job is reported as interrupted.
    if (status != BackupExit::interrupted && backup_stopped(job))
        status = BackupExit::interrupted;
    // A report goes beside a file the job wrote or kept: one that wrote
    // none (stopped, no cartridge) leaves no file of a name of its own.
    job_report = nullptr;
    // By now job_report is null, so events sent while the report is being finished reach the
    // record but are not fed back into the report.
    if (reported && !report.files.empty())
        status = backup_report_finish(&report, job.events, status);
    backup_end(job, status);
    std::printf("job %s: %s (exit %d)\n", record->id.c_str(), backup_verdict_word(status),
                static_cast<int>(status));
    std::fflush(stdout);
    // A transfer stopped in the middle leaves the reader sending the rest:
    // the next command must not take it for its answer.
    if (transfer && status == BackupExit::interrupted && !platform_interrupt_requested() &&
        !stopping_flag.load()) {
        // A separate job with the port's handlers: the record already has its end event, and
        // nothing may be added to its stream after that. If the drain fails the port is closed,
        // and a later look or job opens it afresh.
        BackupJob quiet;
        quiet.port = port.index;
        quiet.events = port_events();
        if (!web_reader_drain(quiet, port.index, reader_choice)) {
            web_reader_close(port.index);
            port_closed_mark();
        }
    }
}

// The first error of a header request, for its answer, and the port's.
void on_header_message(void *context, const BackupMessage &message)
{
    std::string *first = static_cast<std::string *>(context);
    if (message.kind == BackupMessageKind::error && first->empty())
        *first = message.text;
    on_port_message(nullptr, message);
}

void header_run(long long ticket)
{
    BackupJob job;
    std::string first_error;
    job.events = port_events();
    // The other handler from port_events ignores its context, so the context can point at
    // first_error for on_header_message alone.
    job.events.context = &first_error;
    job.events.message = on_header_message;
    bool answered = false;
    ReaderHeader header;
    if (port.index >= 0 || port_open(job)) {
        job.port = port.index;
        answered = web_reader_header(job, port.index, &header) == BackupExit::done;
        if (!answered) {
            std::lock_guard<std::mutex> hold(lock);
            port.answers = false;
            port.has_header = false;
        }
    }
    // The ticket, status and reply change under one hold, because a waiter reads the reply as soon
    // as it sees its ticket answered.
    std::lock_guard<std::mutex> hold(lock);
    header_answered = ticket;
    if (answered) {
        header_status = 200;
        header_reply = nlohmann::json{{"header", nlohmann::json::parse(backup_json(header))}}.dump();
    } else {
        header_status = 503;
        header_reply = nlohmann::json{{"error", first_error.empty()
                                                    ? "the reader did not answer"
                                                    : report_printable(first_error)}}
                           .dump();
    }
    changed.notify_all();
}

void reader_loop()
{
    port_look();
    Clock::time_point looked = Clock::now();
    for (;;) {
        std::shared_ptr<WebJobRecord> job;
        long long ticket = 0;
        {
            std::unique_lock<std::mutex> hold(lock);
            // `looked` moves only after a look, so after a job longer than idle_look the deadline
            // has already passed and, with nothing else waiting, the port is looked at straight
            // away.
            changed.wait_until(hold, looked + idle_look, [] {
                return stopping || pending != nullptr || header_asked > header_answered;
            });
            // Stopping wins over waiting work; a job left in `pending` is then ended by
            // web_jobs_finish. Otherwise a job goes before a header ticket, which keeps until the
            // next round.
            if (stopping)
                break;
            if (pending != nullptr) {
                job = pending;
                pending = nullptr;
            } else if (header_asked > header_answered) {
                ticket = header_asked;
            }
        }
        if (job != nullptr) {
            job_run(job);
        } else if (ticket > 0) {
            header_run(ticket);
        } else {
            port_look();
            looked = Clock::now();
        }
    }
    if (port.index >= 0)
        web_reader_close(port.index);
    port_closed_mark();
}

nlohmann::json json_object(const std::string &json)
{
    // An empty string means no such event yet and becomes null; parsing it would throw.
    return json.empty() ? nlohmann::json(nullptr) : nlohmann::json::parse(json);
}

std::string file_name_of(const std::string &path)
{
    // Accepts both separators, so "out/a.png" and "out\a.png" both give "a.png", and a path
    // without one is returned whole.
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

void web_jobs_start(const WebReaderChoice &choice)
{
    // Set before the thread starts and not changed afterwards, which is why that thread reads it
    // without `lock`.
    reader_choice = choice;
    reader_thread = std::thread(reader_loop);
}

void web_jobs_finish()
{
    {
        // The flags and the job's stop are set under one hold, so no job can be submitted in
        // between and miss the stop. The wake-up also frees header requests waiting for an answer.
        std::lock_guard<std::mutex> hold(lock);
        stopping = true;
        stopping_flag = true;
        if (pending != nullptr) {
            pending->stop = true;
        }
        if (running != nullptr)
            running->stop = true;
        changed.notify_all();
    }
    // Joining a thread that was never started would throw.
    if (reader_thread.joinable())
        reader_thread.join();
    // A job handed over but never begun still ends, so that its stream does.
    std::shared_ptr<WebJobRecord> left;
    {
        // The record is moved out first because backup_end leads to on_end, which takes `lock`
        // itself.
        std::lock_guard<std::mutex> hold(lock);
        left = pending;
        pending = nullptr;
    }
    if (left != nullptr) {
        BackupJob job;
        job.events = record_events(left.get());
        backup_end(job, BackupExit::interrupted);
    }
}

bool web_jobs_stopping()
{
    return stopping_flag.load();
}

std::shared_ptr<WebJobRecord> web_job_submit(const WebJobRequest &request, std::string *busy)
{
    std::lock_guard<std::mutex> hold(lock);
    // `running` is set at submission, so this also refuses a second job while the first is still
    // waiting to begin. During a stop the refusal carries an empty id instead, which tells the two
    // cases apart.
    if (running != nullptr) {
        *busy = running->id;
        return nullptr;
    }
    if (stopping) {
        *busy = "";
        return nullptr;
    }
    auto record = std::make_shared<WebJobRecord>();
    record->id = std::to_string(next_job++);
    record->request = request;
    // Records are never removed from `jobs`, so old jobs can still be found by id and the raw
    // record pointers held by the handlers stay valid.
    jobs.push_back(record);
    running = record;
    pending = record;
    changed.notify_all();
    return record;
}

std::shared_ptr<WebJobRecord> web_job_find(const std::string &id)
{
    std::lock_guard<std::mutex> hold(lock);
    for (const auto &record : jobs)
        if (record->id == id)
            return record;
    return nullptr;
}

int web_header_read(std::string *json)
{
    std::unique_lock<std::mutex> hold(lock);
    if (running != nullptr) {
        *json = nlohmann::json{{"error", "busy"}, {"id", running->id}}.dump();
        return 409;
    }
    const long long ticket = ++header_asked;
    changed.notify_all();
    changed.wait(hold, [ticket] { return header_answered >= ticket || stopping; });
    // An answer that arrived before the stop is still delivered; only an unanswered ticket gets
    // this error.
    if (header_answered < ticket) {
        *json = nlohmann::json{{"error", "the server is stopping"}}.dump();
        return 503;
    }
    *json = header_reply;
    return header_status;
}

std::string web_status_json(const std::string &version)
{
    std::lock_guard<std::mutex> hold(lock);
    nlohmann::json status;
    status["version"] = version;
    status["port"] = {{"device", report_printable(port.device)},
                      {"open", port.index >= 0},
                      {"answers", port.index >= 0 && port.answers}};
    if (!port.message.empty())
        status["port"]["message"] = report_printable(port.message);
    if (port.has_header && port.index >= 0) {
        nlohmann::json header = nlohmann::json::parse(backup_json(port.header));
        // "type" marks an event in a stream and has no use in the status object.
        header.erase("type");
        status["header"] = header;
    } else {
        status["header"] = nullptr;
    }
    // The mixed operands make this a temporary copy, which the const reference keeps alive to the
    // end of the function. With no job running, the latest one is shown as ended.
    const std::shared_ptr<WebJobRecord> &last = running != nullptr ? running
                                                : jobs.empty()     ? nullptr
                                                                   : jobs.back();
    if (last != nullptr)
        status["job"] = {{"id", last->id},
                         {"job", last->request.job},
                         {"state", last->ended ? "ended" : "running"}};
    else
        status["job"] = nullptr;
    return status.dump();
}

std::string web_job_json(const WebJobRecord &record)
{
    // The id and request are fixed at submission; the rest can change while the job runs. Files
    // are only appended, so an "index" given here stays right for web_job_file.
    std::lock_guard<std::mutex> hold(lock);
    nlohmann::json files = nlohmann::json::array();
    for (std::size_t at = 0; at < record.files.size(); ++at)
        files.push_back({{"index", at},
                         {"role", backup_file_role_name(record.files[at].role)},
                         {"name", report_printable(file_name_of(record.files[at].path))}});
    return nlohmann::json{{"id", record.id},
                          {"job", record.request.job},
                          {"state", record.ended ? "ended" : "running"},
                          {"progress", json_object(record.progress_json)},
                          {"end", json_object(record.end_json)},
                          {"files", files}}
        .dump();
}

bool web_job_file(const WebJobRecord &record, std::size_t index, WebJobFile *file)
{
    // The entry is copied out under the lock, since an append by the running job could move the
    // list's storage.
    std::lock_guard<std::mutex> hold(lock);
    if (index >= record.files.size())
        return false;
    *file = record.files[index];
    return true;
}

bool web_job_events_next(WebJobRecord &record, WebStreamPlace *place, std::vector<WebEvent> *out)
{
    out->clear();
    std::unique_lock<std::mutex> hold(lock);
    // Limits a call with nothing to send to about a second; it then returns true with an empty
    // `out`, and the caller may simply call again.
    const Clock::time_point until = Clock::now() + std::chrono::seconds(1);
    for (;;) {
        // The first event after place->after: the ids grow, so a search.
        std::size_t at = 0;
        while (at < record.events.size() && record.events[at].id <= place->after)
            ++at;
        Clock::time_point wake = until;
        for (; at < record.events.size(); ++at) {
            const WebEvent &event = record.events[at];
            const bool last = at + 1 == record.events.size();
            // record_add already merges neighbouring steps, so this catches a step followed by a
            // begin or end progress event.
            if (event.step && !last && record.events[at + 1].type == "progress") {
                place->after = event.id; // a later progress says more
                continue;
            }
            if (event.step) {
                const Clock::time_point due = place->progress_sent + web_step_interval;
                // Only a step at the very end of the list is held back. If one went out at 0 ms
                // and another comes at 30 ms, the call sleeps until 100 ms and sends whichever
                // step is latest by then; a step followed by another kind of event goes at once,
                // to keep the order.
                if (Clock::now() < due && last) {
                    wake = due;
                    break;
                }
                place->progress_sent = Clock::now();
            }
            out->push_back(event);
            place->after = event.id;
        }
        if (!out->empty())
            return true;
        // The call that hands over the end event still returns true; the one after it finds
        // nothing past last_id and returns false.
        if (record.ended && place->after >= record.last_id)
            return false;
        if (Clock::now() >= until && wake == until)
            return true;
        // The wait releases `lock`, so the list may change meanwhile; the loop therefore searches
        // again from place->after rather than keeping an index or reference.
        changed.wait_until(hold, wake);
    }
}
