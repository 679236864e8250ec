/*
 * Starts the simulator as a child process, takes the port path from the first line it prints, and
 * opens such a path as a raw terminal; other helpers compare bytes and search logs. A test calls
 * sim_start, passes run.port to port_open_raw, and ends with sim_stop.
 */
#include "sim_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace std::chrono_literals;

SimRun sim_start(const std::vector<std::string> &args, const std::string &cwd)
{
    std::vector<std::string> argv{path_quorvantil_sim()};
    argv.insert(argv.end(), args.begin(), args.end());
    SimRun run;
    run.child = child_start(argv, cwd);
    // Waiting for the newline ensures that the path is complete when it is cut out below.
    if (!child_wait_output(run.child, "\n", 10s)) {
        ADD_FAILURE() << "quorvantil-sim printed no port; stderr: " << run.child.err;
        return run;
    }
    run.port = run.child.out.substr(0, run.child.out.find('\n'));
    return run;
}

int sim_stop(SimRun &run)
{
    // The pid must be positive: kill with 0 or -1 would signal a whole group of processes.
    if (run.child.status == -1 && run.child.pid > 0)
        kill(run.child.pid, SIGTERM);
    return child_wait_exit(run.child, 10s);
}

int port_open_raw(const std::string &path)
{
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    termios settings{};
    tcgetattr(fd, &settings);
    cfmakeraw(&settings);
    tcsetattr(fd, TCSANOW, &settings);
    return fd;
}

bool port_wait_hangup(int fd, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready{fd, POLLIN, 0};
        // Slices of 50 ms let the deadline be checked again; a timeout or an interrupted poll just
        // goes round once more.
        if (poll(&ready, 1, 50) <= 0)
            continue;
        if (ready.revents & (POLLHUP | POLLERR))
            return true;
        // Pending input is read and dropped, or poll would keep returning at once; end of file or
        // EIO also means the far end has closed.
        char byte;
        ssize_t got = read(fd, &byte, 1);
        if (got == 0 || (got < 0 && errno == EIO))
            return true;
    }
    return false;
}

std::string bytes_text(const Bytes &bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

testing::AssertionResult same_bytes(const std::string &got, const std::string &expected)
{
    if (got == expected)
        return testing::AssertionSuccess();
    // When one string is a prefix of the other, the offset is the shorter length: "abc" against
    // "abcd" gives 3.
    std::size_t at = 0;
    while (at < got.size() && at < expected.size() && got[at] == expected[at])
        ++at;
    return testing::AssertionFailure() << "got " << got.size() << " bytes, expected "
                                       << expected.size() << "; they differ from offset " << at;
}

Bytes text_bytes(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

std::string sim_scratch()
{
    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    // Parameterised tests have slashes in their names, which would otherwise split the folder name
    // into a path.
    for (char &c : name)
        if (c == '/')
            c = '_';
    return scratch_make(name);
}

std::size_t sim_log_count(const std::string &log_path, const std::string &event)
{
    std::string log = file_read(log_path);
    std::size_t count = 0;
    // An event counts where a space precedes it, and longer words starting with it count too.
    for (std::size_t at = log.find(" " + event); at != std::string::npos;
         at = log.find(" " + event, at + 1))
        ++count;
    return count;
}
