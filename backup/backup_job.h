// A backup job and what it tells its front end.
//
// The jobs (open and settle the port, the header, dump ROM, dump RAM, write
// RAM, the Camera's album, checking files) print nothing.  Each takes a
// BackupJob: the port it works on, the events it reports to, and the stop
// its caller may set.  Every front end hands its own events: the command
// line prints them (text or JSON, and a report file), the web server keeps
// them for its page.  One job runs at a time on a port; the events are
// called on the job's own thread, in order.
//
// Events, in the order a job makes them:
//   progress  a transfer's phase, bytes done and expected, the read number
//   header    the cartridge's header, as the reader gave it
//   line      a check line {file, check, status, detail}, a result line too
//   message   a note on what is going on, or an error (with its hint lines)
//   file      a file the job wrote, kept or left, and in what role
//   end       the verdict and the exit status, once, last
//
// A job stops at its next poll once `stop` is set, or on the process's
// interruption (Ctrl-C), whichever comes first; it then ends as interrupted
// (exit 130), its temporary files removed and the earlier files untouched.
#ifndef QUORVANTIL_BACKUP_JOB_H
#define QUORVANTIL_BACKUP_JOB_H

#include "check_report.h"
#include "reader_header.h"
#include "reader_observer.h"

#include <atomic>
#include <string>

// Exit statuses, the same for every job and front end, as the manuals' EXIT
// STATUS lists them.  A usage, a port and a file error share 2 there, but
// each return names which it is.
enum class BackupExit : int {
    done = 0,         // done, and every check passed
    failed = 1,       // a check failed, or the reader did not answer
    usage = 2,        // the command line or the request was wrong
    port = 2,         // the port would not open
    file = 2,         // a file or folder could not be read, written or used
    interrupted = 130 // stopped: Ctrl-C, as a shell reports SIGINT, or the caller's stop
};

// The phase of a transfer or a step of a job.
enum class BackupPhase {
    settle, // the start-up wait and the drain to silence
    header, // the header query
    rom,    // READROM
    ram,    // READRAM (a dump-ram, a camera's dump)
    backup, // READRAM before a write
    write,  // the upload
    verify, // READRAM after a write
    drain,  // what follows a read that was not whole
    check,  // the checks of a file
    camera  // the album's pictures
};

// "settle", "header", "ROM", "RAM", "backup", "write", "verify", "drain",
// "check", "camera": the words the progress line, the report and JSON use.
const char *backup_phase_name(BackupPhase phase);
// The phase with its read where it has one, as the progress line and the
// report name it: "ROM", "ROM read 2 of 5", "ROM read 3 of at most 9".
std::string backup_phase_label(BackupPhase phase, int read, int reads, bool reads_at_most);

struct BackupProgress {
    BackupPhase phase = BackupPhase::rom;
    enum Step { begin, step, end } state = step;
    long long done = 0;     // bytes so far in this phase
    long long expected = 0; // bytes promised, 0 when unknown
    int read = 0;           // the read's number (1 ...), 0 when a phase has one
    int reads = 0;          // reads planned at most, 0 when a phase has one
    bool reads_at_most = false; // `reads` is a cap: the reads stop once two agree
    double seconds = 0;     // since the phase began, on the monotonic clock
};

enum class BackupMessageKind {
    note,  // what is going on; the command line's --quiet silences it
    error, // why something failed; always shown
    hint   // what to do about the error before it; shown with it
};

// "note", "error", "hint": the words the report and JSON use.
const char *backup_message_kind_name(BackupMessageKind kind);

struct BackupMessage {
    BackupMessageKind kind = BackupMessageKind::note;
    std::string text; // one line, as it is; the front end makes it printable
};

// The role of a file a job names.
enum class BackupFileRole {
    image,      // the dump, at the name asked for (or the name chosen for it)
    unverified, // an image that ended with exit 1, kept beside an earlier file
    short_dump, // a dump shorter than the header's size, kept beside the name
    read,       // one read of --keep-reads
    backup,     // the save read before a write
    photo,      // a Camera photo's PNG
    sheet,      // the Camera album's contact sheet
    earlier,    // a file of an earlier export left in the folder
    leftover,   // a temporary file that could not be removed
    report      // the job's report
};

// "image", "unverified", "short", "read", "backup", "photo", "sheet",
// "earlier", "leftover", "report".
const char *backup_file_role_name(BackupFileRole role);

struct BackupFile {
    BackupFileRole role = BackupFileRole::image;
    std::string path;
    // What the file holds, in words, where the role alone does not say it
    // ("photo 1 of the album, from slot 3"); "" for none.
    std::string detail;
};

struct BackupEnd {
    BackupExit exit = BackupExit::done;
    // "OK", "BAD", "interrupted", "error": OK exactly when exit is done.
    std::string verdict;
};

// A null member is skipped; `context` is handed back to each call.
struct BackupEvents {
    void *context = nullptr;
    void (*progress)(void *context, const BackupProgress &progress) = nullptr;
    void (*header)(void *context, const ReaderHeader &header) = nullptr;
    void (*line)(void *context, const CheckLine &line) = nullptr;
    void (*message)(void *context, const BackupMessage &message) = nullptr;
    void (*file)(void *context, const BackupFile &file) = nullptr;
    void (*end)(void *context, const BackupEnd &end) = nullptr;
};

// What a job works with.  `port` is the driver's index, -1 before a port is
// open.  `stop` may be set from any thread (or a signal handler).
struct BackupJob {
    int port = -1;
    BackupEvents events;
    std::atomic<bool> *stop = nullptr; // null: only the process's interruption
};

// True once the job's stop is set or the process was interrupted.
bool backup_stopped(const BackupJob &job);

// An observer for the reader's loops that looks at the job's stop.
ReaderObserver backup_observer(const BackupJob &job, const ReaderObserver &progress);

// Reporting, each a no-op where the front end has no such event.
void backup_progress(const BackupJob &job, const BackupProgress &progress);
void backup_header(const BackupJob &job, const ReaderHeader &header);
void backup_line(const BackupJob &job, const CheckLine &line);
void backup_file(const BackupJob &job, BackupFileRole role, const std::string &path);
void backup_file_described(const BackupJob &job, BackupFileRole role, const std::string &path,
                           const std::string &detail);
void backup_end(const BackupJob &job, BackupExit exit);

#if defined(__MINGW32__)
#define BACKUP_PRINTF(f, a) __attribute__((format(gnu_printf, f, a)))
#else
#define BACKUP_PRINTF(f, a) __attribute__((format(printf, f, a)))
#endif

// A message, formatted as printf does.
void backup_note(const BackupJob &job, const char *format, ...) BACKUP_PRINTF(2, 3);
void backup_error(const BackupJob &job, const char *format, ...) BACKUP_PRINTF(2, 3);
void backup_hint(const BackupJob &job, const char *format, ...) BACKUP_PRINTF(2, 3);

// The verdict word of an exit status: "OK" for done, "interrupted" for
// interrupted, "error" for the 2s, else "BAD".
const char *backup_verdict_word(BackupExit exit);

#endif
