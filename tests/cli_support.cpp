/*
 * Runs a program as a child process and hands back its exit status and output, through pipes or
 * with standard error on a pseudo-terminal. The fixture builds on this: SetUp chooses a scratch
 * folder and a link name, sim_begin starts a simulator with that link and a log in the folder, and
 * cli runs the client against the link there. So sim_begin has to come before cli, and commands
 * counts entries in the log that simulator leaves.
 */
#include "cli_support.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

std::string path_quorvantil_cli()
{
    return QUORVANTIL_CLI_BIN;
}

std::string path_quorvantil_cli_exe()
{
    return QUORVANTIL_CLI_EXE;
}

std::string quorvantil_cli_version()
{
    return QUORVANTIL_CLI_VERSION;
}

std::string path_readme()
{
    return QUORVANTIL_CLI_README;
}

CliRun cli_run(const std::vector<std::string> &argv, const std::string &cwd,
               const std::vector<std::string> &env, const std::string &input,
               std::chrono::milliseconds limit)
{
    Child child = child_start(argv, cwd, env);
    if (!input.empty())
        child_send(child, input);
    child_close_stdin(child);
    CliRun run;
    run.status = child_wait_exit(child, limit);
    run.out = child.out;
    run.err = child.err;
    return run;
}

namespace {

// Reads what is there on fd into *text; false at its end.
bool drain_into(int fd, std::string *text)
{
    char buffer[4096];
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
        text->append(buffer, static_cast<std::size_t>(got));
        return true;
    }
    // EINTR and EAGAIN mean no data yet, not the end. On Linux a master whose slave side is closed
    // fails with EIO, which ends the reading here.
    return got < 0 && (errno == EINTR || errno == EAGAIN);
}

} // namespace

CliRun cli_run_tty_stderr(const std::vector<std::string> &argv, const std::string &cwd,
                          const std::vector<std::string> &env, std::chrono::milliseconds limit)
{
    Pty tty = pty_open_raw();
    int out_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0)
        return {};
    std::vector<std::string> strings = argv;
    std::vector<char *> args;
    for (std::string &arg : strings)
        args.push_back(arg.data());
    // execv needs the closing null; the other pointers lead into strings, which therefore must not
    // change before it.
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int null_in = open("/dev/null", O_RDONLY);
        int terminal = open(tty.slave_path.c_str(), O_RDWR | O_NOCTTY);
        if (null_in < 0 || terminal < 0 || chdir(cwd.c_str()) != 0)
            _exit(126);
        dup2(null_in, 0);
        dup2(out_pipe[1], 1);
        dup2(terminal, 2);
        // With a group of its own, kill(-pid) at the limit also reaches processes the child has
        // started.
        setpgid(0, 0);
        for (const std::string &entry : env)
            putenv(const_cast<char *>(entry.c_str()));
        execv(args[0], args.data());
        _exit(127);
    }
    // While the parent held this end open, the pipe would never report its end and the loop would
    // not finish.
    close(out_pipe[1]);
    CliRun run;
    auto deadline = std::chrono::steady_clock::now() + limit;
    bool out_open = true;
    int status = 0;
    bool ended = false;
    while (!ended || out_open) {
        pollfd fds[2] = {{tty.master, POLLIN, 0}, {out_pipe[0], static_cast<short>(out_open ? POLLIN : 0), 0}};
        // A timeout of 50 ms keeps the exit and limit checks running while the child is silent.
        poll(fds, 2, 50);
        if (fds[0].revents & POLLIN)
            drain_into(tty.master, &run.err);
        if (out_open && (fds[1].revents & (POLLIN | POLLHUP)))
            out_open = drain_into(out_pipe[0], &run.out);
        if (!ended && waitpid(pid, &status, WNOHANG) == pid)
            ended = true;
        if (std::chrono::steady_clock::now() > deadline) {
            // run.status keeps its -1 on this path.
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            close(out_pipe[0]);
            pty_close(tty);
            return run;
        }
    }
    // What the terminal still holds.
    pollfd rest{tty.master, POLLIN, 0};
    while (poll(&rest, 1, 100) > 0 && drain_into(tty.master, &run.err)) {
    }
    close(out_pipe[0]);
    pty_close(tty);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

void CliSimTest::SetUp()
{
    dir = sim_scratch();
    link = dir + "/reader";
}

void CliSimTest::TearDown()
{
    if (sim.child.pid > 0 && sim.child.status == -1)
        sim_stop(sim);
    scratch_remove(dir);
}

void CliSimTest::sim_begin(std::vector<std::string> args)
{
    args.insert(args.begin(),
                {"--fast", "--log", "sim.log", "--save-out", "received.sav", "--link", link});
    sim = sim_start(args, dir);
    // A failed ASSERT leaves only this helper, so a caller that must stop checks for fatal
    // failures itself.
    ASSERT_FALSE(sim.port.empty());
}

CliRun CliSimTest::cli(std::vector<std::string> args, const std::string &input,
                       const std::vector<std::string> &env)
{
    args.insert(args.begin(), {path_quorvantil_cli(), "--device", link});
    return cli_run(args, dir, env, input);
}

std::size_t CliSimTest::commands(const std::string &name) const
{
    return sim_log_count(path("sim.log"), "command name=" + name);
}
