// The server's jobs and the reader's port: one thread, the reader's, owns
// the port for the whole run and runs one job at a time; the requests' own
// threads hand it jobs and read what the jobs reported.
//
// Every event of a job is kept, as its JSON line, with a number that grows
// by one an event (the event stream's id), so that a stream opened late
// replays the job from its start or after the id it last saw.  A step of a
// transfer replaces the step kept before it when nothing came between: what
// a client has not read yet it reads as the latest step, and a long dump
// keeps a few events, not one a poll.  The job's thread only appends under
// the lock and wakes the readers: it never waits on a client.
//
// While no job runs the reader's thread looks at the port every second or
// so: a device that is gone is closed and shown as gone, one that is back
// is opened, settled and asked for its header again.
#ifndef QUORVANTIL_WEB_JOBS_H
#define QUORVANTIL_WEB_JOBS_H

#include "backup_job.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

// What a job is asked to do, checked by the request's thread.
struct WebJobRequest {
    std::string job;          // dump-rom, dump-ram, write-ram, camera, check (or test-count)
    int reads = 0;            // dump-rom: 3 to 9, 0 for none
    bool reads_until_agree = false;
    bool twice = false;
    int retries = 0;
    std::string file;         // write-ram, camera, check: the upload's or listed file
    std::string upload_name;  // that upload's name as the browser gave it, shown only
    std::string confirm;      // write-ram: the title the page showed
    std::string out;          // camera: the PNGs' folder
    int test_steps = 0;       // test-count
    int test_step_ms = 0;
};

struct WebEvent {
    long long id = 0;
    std::string type; // the JSON's "type"
    std::string json;
    bool step = false; // a transfer's step, which a later one may replace
};

struct WebJobFile {
    BackupFileRole role = BackupFileRole::image;
    std::string path;
};

struct WebJobRecord {
    std::string id;
    WebJobRequest request;
    std::atomic<bool> stop{false};
    // Under the jobs' lock:
    bool ended = false;
    std::vector<WebEvent> events;
    long long last_id = 0;
    std::string progress_json; // the last progress event, "" before one
    std::string end_json;
    std::vector<WebJobFile> files;
};

struct WebReaderChoice {
    int com_number = 0;  // --port N, else 0
    std::string device;  // --device PATH, else ""
    int settle_ms = -1;  // the hidden --settle-ms and --quiet-ms, as the command line's
    int quiet_ms = -1;
    bool test_jobs = false; // the hidden test job is accepted
    std::string program;    // "quorvantil-web VERSION", for the jobs' reports
};

// Starts the reader's thread; it opens the port at once.
void web_jobs_start(const WebReaderChoice &choice);
// Ends it: a running job stops as an interrupted one (the caller set the
// process's interruption, or this sets the job's stop), the port closes.
void web_jobs_finish();

// Starts a job: the record, or null with the running job's id in *busy.
std::shared_ptr<WebJobRecord> web_job_submit(const WebJobRequest &request, std::string *busy);
// A job by its id, null when there is none.
std::shared_ptr<WebJobRecord> web_job_find(const std::string &id);

// Reads the header now: 200 with the header's JSON object, 409 while a job
// runs, 503 with the reason when the reader does not answer.
int web_header_read(std::string *json);

// GET /api/status's object.
std::string web_status_json(const std::string &version);
// GET /api/jobs/ID's object.
std::string web_job_json(const WebJobRecord &record);
// The K-th file the job named, false when it named none such.
bool web_job_file(const WebJobRecord &record, std::size_t index, WebJobFile *file);

// One client's place in a job's events.
struct WebStreamPlace {
    long long after = 0; // the last event id sent
    std::chrono::steady_clock::time_point progress_sent{};
};
// The least time between two steps sent to one client.
constexpr std::chrono::milliseconds web_step_interval{100};

// Waits until there is something to send after place->after (at most a
// second, or until the server stops) and gives it: every event, but of the
// steps only the latest before another event, and a step no sooner than
// web_step_interval after the last one sent.  False once the end has been
// given, or the server stops.
bool web_job_events_next(WebJobRecord &record, WebStreamPlace *place, std::vector<WebEvent> *out);

// True once web_jobs_finish has begun.
bool web_jobs_stopping();

#endif
