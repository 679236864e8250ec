/*
 * Gives the tests their working parts: child processes with captured output, raw ptys that stand
 * for serial ports, descriptor reads bounded by time, scratch folders and text checks. child_start
 * hands out a Child that holds the test's ends of three pipes; the wait functions move what
 * arrives into its out and err, and child_wait_exit or child_kill reaps it and sets its pid to -1.
 * The readers of bare descriptors go through fd_read_some, in slices of at most 20 ms until a
 * deadline. child_send relies on child_start having ignored SIGPIPE, so that a closed pipe shows
 * up as an error code.
 */
#include "e2e_support.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char **environ;

using Clock = std::chrono::steady_clock;

std::string path_quorvantil() { return QUORVANTIL_BIN; }
std::string path_quorvantil_sim() { return QUORVANTIL_SIM_BIN; }
std::string path_quorvantil_check() { return QUORVANTIL_CHECK_BIN; }
std::string path_quorvantil_exe() { return QUORVANTIL_EXE; }

namespace {

[[noreturn]] void fail_errno(const std::string &what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Never negative, because poll takes a negative timeout as "wait forever". A rest below one
// millisecond counts as 0, which the callers read as time over.
int ms_left(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

void make_raw(int fd)
{
    termios settings;
    if (tcgetattr(fd, &settings) != 0)
        fail_errno("tcgetattr");
    cfmakeraw(&settings);
    // Set after cfmakeraw, which has its own value for VMIN. With both at 0 a read of the terminal
    // returns at once, even with nothing to give.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &settings) != 0)
        fail_errno("tcsetattr");
}

// Appends whatever is readable on *fd now; closes it at end of file.
void drain_fd(int *fd, std::string *into)
{
    while (*fd != -1) {
        std::size_t before = into->size();
        if (!fd_read_some(*fd, into, 0)) {
            close(*fd);
            *fd = -1;
        } else if (into->size() == before) {
            // Still open but nothing new: without this break the loop would spin until the other
            // side closed.
            break;
        }
    }
}

// Both pipes are drained together, so a child that writes much to one is not stuck on a full pipe
// while the test watches the other.
void collect_available(Child &child)
{
    drain_fd(&child.stdout_fd, &child.out);
    drain_fd(&child.stderr_fd, &child.err);
}

void child_reap(Child &child, int wait_status, const rusage &usage)
{
    // Follows the shell's convention: exit code 3 gives 3, and death by SIGKILL, signal 9, gives
    // 137.
    child.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    child.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // Once reaped, the number may be given to another process, so it must not be signalled or
    // waited for again.
    child.pid = -1;
}

} // namespace

// False means that the other side is gone. True promises no data: a timeout or an interrupted call
// returns it too, so callers compare the size of *into to see whether something came.
bool fd_read_some(int fd, std::string *into, int wait_ms, std::size_t most)
{
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, wait_ms) <= 0)
        return true;
    char chunk[4096];
    // Reads before looking at the hangup flags, so bytes left behind by a closed writer are still
    // delivered first.
    ssize_t count = read(fd, chunk, most < sizeof chunk ? most : sizeof chunk);
    if (count > 0) {
        into->append(chunk, static_cast<std::size_t>(count));
        return true;
    }
    if (count < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    // End of file, or EIO on a pty master whose port side has gone.
    if (ready.revents & (POLLHUP | POLLERR | POLLNVAL))
        return false;
    return count != 0;
}

std::string stdout_of(const std::function<void()> &action)
{
    // Flushed before the switch so that earlier text goes to the real stdout, and again after the
    // action so that its buffered text lands in the capture file. Descriptor 1 itself is
    // redirected, which also catches output written past stdio.
    std::fflush(stdout);
    FILE *capture = std::tmpfile();
    int saved = dup(1);
    dup2(fileno(capture), 1);
    action();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    // Descriptor 1 shared this file's offset, which now stands at the end of the captured text.
    std::rewind(capture);
    std::string text;
    char chunk[4096];
    std::size_t count;
    while ((count = std::fread(chunk, 1, sizeof chunk, capture)) > 0)
        text.append(chunk, count);
    std::fclose(capture);
    return text;
}

std::string console_opening(int port_number)
{
    return "Opening COM PORT " + std::to_string(port_number) + "...\n\n";
}

std::string console_confirm(const std::string &title)
{
    return "\nGoing to write to RAM from " + title + ".sav..."
           "\n*** This will erase the save game from your Gameboy Cartridge ***"
           "\nPress y to continue or any other key to abort.\n>";
}

// Takes the first `end` after the first `start`: "a[b]c" with "[" and "]" gives "b". A missing
// delimiter gives "", the same as nothing between the two.
std::string text_between(const std::string &text, const std::string &start,
                         const std::string &end)
{
    std::size_t from = text.find(start);
    if (from == std::string::npos)
        return "";
    from += start.size();
    std::size_t to = text.find(end, from);
    return to == std::string::npos ? "" : text.substr(from, to - from);
}

// Returns "" for a good meter, else what is wrong. For 65536 bytes it wants the marks 32K and 64K
// and at least (65536 + 4094) / 4095 = 17 hashes; more hashes are accepted.
std::string meter_fault(const std::string &meter, std::size_t total)
{
    std::size_t hashes = 0;
    std::size_t marks = 0;
    for (std::size_t at = 0; at < meter.size();) {
        if (meter[at] == '#') {
            ++hashes;
            ++at;
            continue;
        }
        const std::string mark = std::to_string((marks + 1) * 32) + "K";
        // A mark must directly follow a hash; testing for position 0 first keeps at - 1 in range.
        if (at == 0 || meter[at - 1] != '#' || meter.compare(at, mark.size(), mark) != 0)
            return "unexpected text at " + std::to_string(at) + " (" + mark +
                   " due next): " + meter;
        ++marks;
        at += mark.size();
    }
    if (marks != total / 32768)
        return std::to_string(marks) + " marks for " + std::to_string(total) + " bytes: " + meter;
    if (hashes < (total + 4094) / 4095)
        return std::to_string(hashes) + " polls for " + std::to_string(total) + " bytes: " + meter;
    return "";
}

std::string bytes_pattern(std::size_t count, unsigned seed)
{
    std::string bytes(count, '\0');
    // The first two terms repeat every 256 bytes; i / 509 shifts them so that blocks differ. With
    // seed 1, bytes 0 and 256 are both 17, but byte 512 is 18. The same count and seed give the
    // same bytes.
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<char>((i * 167 + seed * 17 + i / 509) & 0xFF);
    return bytes;
}

// A header reply as the reader sends it: four CR LF lines.
std::string header_reply(const std::string &title, int type, int rom, int ram)
{
    return title + "\r\n" + std::to_string(type) + "\r\n" + std::to_string(rom) + "\r\n" +
           std::to_string(ram) + "\r\n";
}

std::string scratch_make(std::string_view test_name)
{
    std::string root = QUORVANTIL_SCRATCH_ROOT;
    // The result is ignored because the root usually exists already; if it could not be made,
    // mkdtemp fails below.
    mkdir(root.c_str(), 0755);
    std::string name;
    // Anything but letters and digits becomes '_', so the slashes of parameterised test names do
    // not turn into subfolders.
    for (char c : test_name)
        name += (isalnum(static_cast<unsigned char>(c)) ? c : '_');
    std::string pattern = root + "/" + name + ".XXXXXX";
    // mkdtemp overwrites the six X's in place, so it needs a writable buffer with a terminating
    // NUL.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr)
        fail_errno("mkdtemp " + pattern);
    return buffer.data();
}

void scratch_remove(const std::string &dir)
{
    namespace fs = std::filesystem;
    // Guards the recursive delete: a path without "/scratch/" in it is left alone, so the scratch
    // root has to provide that part.
    if (dir.empty() || dir.find("/scratch/") == std::string::npos)
        return;
    // Make read-only folders left by a test removable again; links are left
    // alone, as their permissions are those of what they lead to.
    std::error_code error;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, error);
    std::error_code walk;
    // A folder is visited before its contents, so its permissions are widened before the iterator
    // steps down into it.
    for (fs::recursive_directory_iterator entry(dir, walk), end; !walk && entry != end;
         entry.increment(walk)) {
        std::error_code ignored;
        if (entry->is_directory(ignored) && !entry->is_symlink(ignored))
            fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(dir, error);
    if (error)
        std::fprintf(stderr, "could not remove %s: %s\n", dir.c_str(), error.message().c_str());
}

void file_write(const std::string &path, std::string_view bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file)
        throw std::runtime_error("cannot write " + path);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as "", like an empty one; file_exists tells the two apart.
std::string file_read(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// stat follows links, so a link whose target is gone counts as not existing.
bool file_exists(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

Pty pty_open_raw()
{
    int master = -1;
    int slave = -1;
    char name[256];
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
        fail_errno("openpty");
    make_raw(master);
    make_raw(slave);
    // The test keeps no port-side descriptor: the program under test must
    // open the port on its own, exclusively.
    close(slave);
    // A started program that inherited the master would keep the pty alive, and closing it in the
    // test would no longer hang up the port.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    return Pty{master, name};
}

// Can be called twice: the descriptor is set to -1, so a number reused elsewhere is not closed by
// mistake.
void pty_close(Pty &pty)
{
    if (pty.master != -1)
        close(pty.master);
    pty.master = -1;
}

// Retries partial and interrupted writes until every byte is taken. There is no deadline, so
// someone must be reading or the buffer must have room.
void fd_write_all(int fd, std::string_view bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EAGAIN) {
            pollfd ready{fd, POLLOUT, 0};
            poll(&ready, 1, 100);
        } else if (written < 0 && errno != EINTR) {
            fail_errno("write");
        }
    }
}

// Sends `chunk` over and over until *stop is set or the other side goes. The result counts bytes
// the descriptor accepted, which the program need not have read.
long long fd_write_until(int fd, std::string_view chunk, const std::atomic<bool> *stop)
{
    // A blocking write of the whole chunk would wait for room forever once
    // the program stops reading: each write takes what fits.
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    long long total = 0;
    std::size_t at = 0;
    while (!stop->load()) {
        pollfd ready{fd, POLLOUT, 0};
        // The short timeout bounds how long a set *stop can go unnoticed while there is no room.
        const int seen = poll(&ready, 1, 50);
        // The program closed its side: nobody reads any more.
        if (seen > 0 && (ready.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
            break;
        if (seen <= 0 || (ready.revents & POLLOUT) == 0)
            continue;
        ssize_t written = write(fd, chunk.data() + at, chunk.size() - at);
        if (written < 0 && errno != EAGAIN && errno != EINTR)
            break;
        if (written > 0) {
            total += written;
            // Continues where a partial write ended and wraps: at 6 in a chunk of 10, a write of 4
            // goes back to 0.
            at = (at + static_cast<std::size_t>(written)) % chunk.size();
        }
    }
    fcntl(fd, F_SETFL, flags);
    return total;
}

// Text already in *seen is searched before anything is read. Bytes that arrive together with the
// needle also end up in *seen and are gone from the descriptor.
bool fd_read_until(int fd, std::string *seen, std::string_view needle,
                   std::chrono::milliseconds limit)
{
    auto deadline = Clock::now() + limit;
    std::size_t scanned = 0;
    for (;;) {
        // Steps back by one byte less than the needle, to catch one split between reads: with 20
        // bytes scanned and a needle of 7, the search resumes at 14.
        std::size_t start = scanned >= needle.size() ? scanned - needle.size() + 1 : 0;
        if (seen->find(needle, start) != std::string::npos)
            return true;
        scanned = seen->size();
        int wait = ms_left(deadline);
        if (wait == 0)
            return false;
        if (!fd_read_some(fd, seen, wait > 20 ? 20 : wait)) {
            // The other side has gone for now; a pty master sees EIO until
            // the port is opened again, so keep waiting out the time.
            poll(nullptr, 0, 5);
        }
    }
}

// Waits out the whole span even when data comes early, so an empty result means that nothing
// arrived in that time.
std::string fd_read_for(int fd, std::chrono::milliseconds span)
{
    auto deadline = Clock::now() + span;
    std::string bytes;
    while (int wait = ms_left(deadline)) {
        if (!fd_read_some(fd, &bytes, wait > 20 ? 20 : wait))
            poll(nullptr, 0, 5);
    }
    return bytes;
}

// At the limit it returns what it has, so callers must check the size.
std::string fd_read_count(int fd, std::size_t count, std::chrono::milliseconds limit)
{
    auto deadline = Clock::now() + limit;
    std::string bytes;
    while (bytes.size() < count) {
        int wait = ms_left(deadline);
        if (wait == 0)
            break;
        // Never past `count`: what follows is the caller's next read.
        if (!fd_read_some(fd, &bytes, wait > 20 ? 20 : wait, count - bytes.size()))
            poll(nullptr, 0, 5);
    }
    return bytes;
}

Child child_start(const std::vector<std::string> &argv, const std::string &cwd,
                  const std::vector<std::string> &extra_env)
{
    // Close-on-exec keeps these ends out of other children, where a stray copy of a write end
    // would hold back end of file. The dup2 copies on 0, 1 and 2 do not carry the flag.
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 ||
        pipe2(err_pipe, O_CLOEXEC) != 0)
        fail_errno("pipe");

    std::vector<std::string> env_strings;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        std::string current = *entry;
        std::string name = current.substr(0, current.find('='));
        bool replaced = false;
        // Whole names are compared, and an inherited variable that extra_env also sets is dropped,
        // so the child sees one value for it.
        for (const std::string &extra : extra_env)
            replaced = replaced || extra.substr(0, extra.find('=')) == name;
        if (!replaced)
            env_strings.push_back(current);
    }
    env_strings.insert(env_strings.end(), extra_env.begin(), extra_env.end());
    std::vector<char *> env_pointers;
    // The pointers lead into env_strings, which must not grow or change from here until execve.
    for (std::string &entry : env_strings)
        env_pointers.push_back(entry.data());
    env_pointers.push_back(nullptr);
    std::vector<std::string> argv_copy = argv;
    std::vector<char *> argv_pointers;
    for (std::string &arg : argv_copy)
        argv_pointers.push_back(arg.data());
    argv_pointers.push_back(nullptr);

    // All strings and arrays are built before the fork, so the child makes only plain system calls
    // before execve.
    pid_t pid = fork();
    if (pid < 0)
        fail_errno("fork");
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // Its own process group, so a kill reaches whatever it starts.
        setpgid(0, 0);
        // As a shell starts it: the test's own SIGPIPE setting is not its.
        signal(SIGPIPE, SIG_DFL);
        if (chdir(cwd.c_str()) != 0)
            _exit(126);
        // execve does not search PATH, and a relative argv[0] is resolved after the chdir, from
        // `cwd`.
        execve(argv_pointers[0], argv_pointers.data(), env_pointers.data());
        _exit(127);
    }
    // The parent drops the child's ends; while it held a write end of its own, the output pipes
    // would never reach end of file.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    signal(SIGPIPE, SIG_IGN);
    Child child;
    child.pid = pid;
    child.stdin_fd = in_pipe[1];
    child.stdout_fd = out_pipe[0];
    child.stderr_fd = err_pipe[0];
    return child;
}

void child_send(Child &child, std::string_view text)
{
    if (child.stdin_fd == -1)
        return;
    // A program that ends, or closes its input, before it has read what the
    // test types takes no more of it: what it did is for the test to judge,
    // not a broken pipe of the test's own.
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t written = write(child.stdin_fd, text.data() + done, text.size() - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EPIPE) {
            return;
        } else if (written < 0 && errno == EAGAIN) {
            pollfd ready{child.stdin_fd, POLLOUT, 0};
            poll(&ready, 1, 100);
        } else if (written < 0 && errno != EINTR) {
            fail_errno("write");
        }
    }
}

void child_close_stdin(Child &child)
{
    if (child.stdin_fd != -1)
        close(child.stdin_fd);
    child.stdin_fd = -1;
}

bool child_wait_output(Child &child, std::string_view needle, std::chrono::milliseconds limit,
                       std::size_t from)
{
    auto deadline = Clock::now() + limit;
    for (;;) {
        collect_available(child);
        // `from` may lie past the output so far, and the size test then keeps waiting. Output is
        // collected before the check for a closed pipe, so a program's last words still count.
        if (child.out.size() >= from && child.out.find(needle, from) != std::string::npos)
            return true;
        int wait = ms_left(deadline);
        if (wait == 0 || child.stdout_fd == -1)
            return false;
        pollfd ready{child.stdout_fd, POLLIN, 0};
        poll(&ready, 1, wait > 20 ? 20 : wait);
    }
}

int child_wait_exit(Child &child, std::chrono::milliseconds limit)
{
    auto deadline = Clock::now() + limit;
    // A child reaped earlier skips the loop, and its stored status is returned again.
    while (child.pid > 0) {
        // Drained on every turn: a child blocked on a full pipe would never exit.
        collect_available(child);
        int wait_status = 0;
        rusage usage{};
        pid_t done = wait4(child.pid, &wait_status, WNOHANG, &usage);
        if (done == child.pid) {
            child_reap(child, wait_status, usage);
            break;
        }
        if (ms_left(deadline) == 0) {
            child_kill(child);
            return -1;
        }
        poll(nullptr, 0, 10);
    }
    // Whatever is still in the pipes.
    while (child.stdout_fd != -1 || child.stderr_fd != -1) {
        std::size_t before = child.out.size() + child.err.size();
        collect_available(child);
        // Stops when nothing new comes instead of waiting for end of file, since a process the
        // child left behind may still hold the pipe.
        if (child.out.size() + child.err.size() == before)
            break;
    }
    return child.status;
}

void child_kill(Child &child)
{
    if (child.pid > 0) {
        // The negative number addresses the whole process group. The second kill covers a child
        // that has not yet reached setpgid.
        kill(-child.pid, SIGKILL);
        kill(child.pid, SIGKILL);
        int wait_status = 0;
        rusage usage{};
        wait4(child.pid, &wait_status, 0, &usage);
        child_reap(child, wait_status, usage);
        // Replaces the 137 that child_reap derives from SIGKILL, so -1 marks a program that was
        // killed here.
        child.status = -1;
    }
    child_close_stdin(child);
    collect_available(child);
}

// Returns "" when all compared settings match, else the names of those that differ, such as "
// c_iflag c_cc". A descriptor that cannot be queried gives the error text, so it does not pass as
// equal.
std::string tty_settings_difference(int fd, const termios &before)
{
    termios now;
    if (tcgetattr(fd, &now) != 0)
        return std::string("tcgetattr: ") + std::strerror(errno);
    std::string differs;
    if (now.c_iflag != before.c_iflag)
        differs += " c_iflag";
    if (now.c_oflag != before.c_oflag)
        differs += " c_oflag";
    if (now.c_cflag != before.c_cflag)
        differs += " c_cflag";
    if (now.c_lflag != before.c_lflag)
        differs += " c_lflag";
    if (std::memcmp(now.c_cc, before.c_cc, sizeof before.c_cc) != 0)
        differs += " c_cc";
    if (cfgetospeed(&now) != cfgetospeed(&before) || cfgetispeed(&now) != cfgetispeed(&before))
        differs += " rate";
    return differs;
}
