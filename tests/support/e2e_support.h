// Support for the end-to-end tests: real processes, real pseudo-terminals,
// real files in a scratch folder of their own.
//
// A test opens a raw pty pair (pty_open_raw), points the program under test at
// the port side, plays or watches the device through the master, and talks to
// the program through a pipe on its standard input while collecting its
// standard output.  Every wait has a time limit, so a hang fails the test
// instead of stopping the suite.
#ifndef QUORVANTIL_TESTS_E2E_SUPPORT_H
#define QUORVANTIL_TESTS_E2E_SUPPORT_H

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>
#include <termios.h>

// Paths of the programs under test, set by the build.
std::string path_quorvantil();     // the native client
std::string path_quorvantil_sim(); // the simulator ("" when not built)
std::string path_quorvantil_check();
std::string path_quorvantil_exe(); // the cross-built client ("" when not given)

// What `action` prints on this process's standard output.
std::string stdout_of(const std::function<void()> &action);

// The program's console texts, as it prints them (LF line ends).
constexpr char console_banner[] = "Quorvantil v1.5 by tamberlyWicks\n"
                                  "################################\n\n";
constexpr char console_menu[] = "\nSelect an option below\n0. Read Header\n1. Dump ROM\n"
                                "2. Save RAM\n3. Write RAM\n4. Exit\n>";
constexpr char console_finished[] = "\nFinished\n";
// The line that names the port, with the blank line after it.
std::string console_opening(int port_number);
// The save upload's question for the cartridge `title`, up to its prompt.
std::string console_confirm(const std::string &title);

// ---- the progress meter ----
// What follows `start` in `text` up to the next `end` ("" without both):
// the meter after a dump's message, up to its "Finished", for example.
std::string text_between(const std::string &text, const std::string &start,
                         const std::string &end);
// "" when `meter` is what a dump of `total` bytes shows, else what is wrong
// with it: one '#' per poll, at least the polls that reads of at most 4095
// bytes need, and "32K", "64K", ... in order, each right after a '#', one
// for each whole 32768 bytes.
std::string meter_fault(const std::string &meter, std::size_t total);

// `count` bytes of a pattern that depends on `seed` and runs through every
// byte value, so that a lost, doubled or moved byte shows.
std::string bytes_pattern(std::size_t count, unsigned seed);

// A header reply as the reader sends it: four CR LF lines.
std::string header_reply(const std::string &title, int type, int rom, int ram);

// ---- scratch folders and files ----
// A new empty folder for one test, removed by scratch_remove.
std::string scratch_make(std::string_view test_name);
void scratch_remove(const std::string &dir);
void file_write(const std::string &path, std::string_view bytes);
std::string file_read(const std::string &path); // "" when missing
bool file_exists(const std::string &path);

// ---- pseudo-terminals ----
struct Pty {
    int master = -1;        // the device's side
    std::string slave_path; // the port the program opens
};
// A pty pair in raw mode on both sides: no echo, no translation, no signals.
Pty pty_open_raw();
void pty_close(Pty &pty);
// Writes every byte to fd.
void fd_write_all(int fd, std::string_view bytes);
// Writes `chunk` to fd again and again, as a reader that never falls
// silent, until *stop is set or the line is gone; returns the bytes written.
// For a thread of its own.
long long fd_write_until(int fd, std::string_view chunk, const std::atomic<bool> *stop);
// Appends what is readable on fd within `wait_ms`, at most `most` bytes;
// false at end of file (or EIO on a pty master whose other side is gone).
bool fd_read_some(int fd, std::string *into, int wait_ms, std::size_t most = 4096);
// Reads from fd until `needle` has been seen in what was read (appended to
// *seen) or the time runs out; true when seen.
bool fd_read_until(int fd, std::string *seen, std::string_view needle,
                   std::chrono::milliseconds limit);
// Reads everything that arrives on fd for `span`.
std::string fd_read_for(int fd, std::chrono::milliseconds span);
// Reads exactly `count` bytes (fewer on time-out).
std::string fd_read_count(int fd, std::size_t count, std::chrono::milliseconds limit);
// "" when the terminal fd's settings now are `before` (modes, control
// characters and rate), else which part differs: a port given back as it
// was found.
std::string tty_settings_difference(int fd, const struct termios &before);

// ---- child processes ----
struct Child {
    pid_t pid = -1;
    int stdin_fd = -1;  // write end of the child's standard input
    int stdout_fd = -1; // read end of the child's standard output
    int stderr_fd = -1; // read end of the child's standard error
    std::string out;    // standard output collected so far
    std::string err;    // standard error collected so far
    int status = -1;    // exit status once it has ended, else -1
    double cpu_seconds = -1; // user + system CPU of the ended child
};
// Starts argv[0] with argv in `cwd`, the environment plus `extra_env`
// ("NAME=value" entries, replacing same-named ones).
Child child_start(const std::vector<std::string> &argv, const std::string &cwd,
                  const std::vector<std::string> &extra_env = {});
void child_send(Child &child, std::string_view text); // to standard input
void child_close_stdin(Child &child);
// Collects standard output until `needle` occurs in child.out after byte
// offset `from`; true when it does within `limit`.
bool child_wait_output(Child &child, std::string_view needle,
                       std::chrono::milliseconds limit, std::size_t from = 0);
// Waits for the child to end and collects the rest of its output; returns the
// exit status, or -1 after killing it when `limit` runs out.
int child_wait_exit(Child &child, std::chrono::milliseconds limit);
void child_kill(Child &child);

#endif
