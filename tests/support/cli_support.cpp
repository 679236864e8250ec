/*
 * Runs the command-line program for the tests and collects its exit status, output and errors in a
 * CliRun. The free functions start a given argv, either through the Child helpers or, where
 * standard error must be a terminal, with a fork and poll loop of their own. CliSession does the
 * same inside the end-to-end fixture: SetUp prepares the folders, sim_begin or sim_begin_small
 * starts the simulator, and cli or program_run then talks to it. The settle options are shared by
 * all these routes, to keep waits short.
 */
#include "cli_support.h"

#include "sim_cart.h"

#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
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

std::string path_box_script()
{
    return path_readme().substr(0, path_readme().rfind('/')) + "/examples/box-backup.sh";
}

void box_cli_make(const std::string &cli_dir)
{
    ASSERT_EQ(mkdir(cli_dir.c_str(), 0755), 0);
    // exec replaces the shell, so the caller gets the program's own exit status and signals reach
    // it directly. The quoted "$@" added below keeps arguments with spaces whole, and the settle
    // options come before them.
    std::string shim = "#!/bin/sh\nexec '" + path_quorvantil_cli() + "'";
    for (const std::string &arg : cli_settle_args())
        shim += " " + arg;
    file_write(cli_dir + "/quorvantil-cli", shim + " \"$@\"\n");
    ASSERT_EQ(chmod((cli_dir + "/quorvantil-cli").c_str(), 0755), 0);
}

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

CliRun cli_run(const std::vector<std::string> &argv, const std::string &cwd,
               const std::vector<std::string> &env, const std::string &input,
               std::chrono::milliseconds limit)
{
    Child child = child_start(argv, cwd, env);
    if (!input.empty())
        child_send(child, input);
    // Closed even when there was no input, so a program that reads standard input meets its end
    // instead of waiting.
    child_close_stdin(child);
    CliRun run;
    run.status = child_wait_exit(child, limit);
    run.out = child.out;
    run.err = child.err;
    return run;
}

CliRun cli_run_tty_stderr(const std::vector<std::string> &argv, const std::string &cwd,
                          const std::vector<std::string> &env, std::chrono::milliseconds limit)
{
    Pty tty = pty_open_raw();
    int out_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0)
        return {};
    // execv wants writable, null-terminated pointers, so the arguments are copied. args points
    // into strings, which must not change until the exec.
    std::vector<std::string> strings = argv;
    std::vector<char *> args;
    for (std::string &arg : strings)
        args.push_back(arg.data());
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int null_in = open("/dev/null", O_RDONLY);
        // O_NOCTTY keeps the terminal from becoming the child's controlling one.
        int terminal = open(tty.slave_path.c_str(), O_RDWR | O_NOCTTY);
        if (null_in < 0 || terminal < 0 || chdir(cwd.c_str()) != 0)
            _exit(126);
        dup2(null_in, 0);
        dup2(out_pipe[1], 1);
        dup2(terminal, 2);
        // A process group of its own lets the timeout below kill the child's descendants along
        // with it.
        setpgid(0, 0);
        for (const std::string &entry : env)
            putenv(const_cast<char *>(entry.c_str()));
        execv(args[0], args.data());
        _exit(127);
    }
    // While the parent held this write end, the pipe would never report its end and the loop would
    // run to the deadline.
    close(out_pipe[1]);
    CliRun run;
    auto deadline = std::chrono::steady_clock::now() + limit;
    bool out_open = true;
    int status = 0;
    bool ended = false;
    // Both conditions count: the child may exit with output still in the pipe, or close its output
    // and run on. The 50 ms poll limit bounds how late an exit is noticed.
    while (!ended || out_open) {
        pollfd fds[2] = {{tty.master, POLLIN, 0}, {out_pipe[0], static_cast<short>(out_open ? POLLIN : 0), 0}};
        poll(fds, 2, 50);
        if (fds[0].revents & POLLIN)
            fd_read_some(tty.master, &run.err, 0);
        // An emptied pipe whose writers are gone may report POLLHUP without POLLIN, so either one
        // leads to a read, which then clears out_open.
        if (out_open && (fds[1].revents & (POLLIN | POLLHUP)))
            out_open = fd_read_some(out_pipe[0], &run.out, 0);
        if (!ended && waitpid(pid, &status, WNOHANG) == pid)
            ended = true;
        if (std::chrono::steady_clock::now() > deadline) {
            // The negative pid addresses the whole group. The waitpid reaps the child, and run
            // goes back with status -1 and whatever output had arrived.
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            close(out_pipe[0]);
            pty_close(tty);
            return run;
        }
    }
    // What the terminal still holds.
    pollfd rest{tty.master, POLLIN, 0};
    while (poll(&rest, 1, 100) > 0 && fd_read_some(tty.master, &run.err, 0)) {
    }
    close(out_pipe[0]);
    pty_close(tty);
    // A child ended by a signal has no exit status and is reported as -1, like one that timed out.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

const std::vector<std::string> &cli_settle_args()
{
    static const std::vector<std::string> args{"--settle-ms", "100", "--quiet-ms", "100"};
    return args;
}

const char small_cart_title[] = "SMALL SAVE";

std::string small_cart_ram()
{
    return bytes_pattern(small_cart_ram_size, 5);
}

std::vector<std::string> cli_settled(std::vector<std::string> argv)
{
    // Both iterators must come from one vector, which holds because cli_settle_args returns a
    // reference to its static. argv needs at least the program's name: {"cli", "list"} becomes
    // cli, the four settle arguments, list.
    argv.insert(argv.begin() + 1, cli_settle_args().begin(), cli_settle_args().end());
    return argv;
}

CliSession::CliSession()
{
    program_native = path_quorvantil_cli();
    program_exe = path_quorvantil_cli_exe();
    program_lead_args = cli_settle_args();
}

void CliSession::SetUp()
{
    // The base SetUp goes first, as the lines below read work_dir and scratch.
    E2eSession::SetUp();
    dir = work_dir;
    link = scratch + "/COM1";
    // A DAT folder of the session's own, empty unless a test adds to it, so
    // the user's DATs never reach a test.
    program_env.push_back("XDG_DATA_HOME=" + scratch + "/data");
}

void CliSession::sim_begin(std::vector<std::string> args, bool fast)
{
    // Inserting at the front leaves the caller's arguments last, so a ROM file named there still
    // follows the options. commands() relies on the sim.log name given here.
    args.insert(args.begin(), {"--log", "sim.log", "--save-out", "received.sav"});
    if (fast)
        args.insert(args.begin(), "--fast");
    ASSERT_NO_FATAL_FAILURE(simulator_start(args));
}

void CliSession::sim_begin_small(std::vector<std::string> args)
{
    // MBC1+RAM+BATTERY, 32 KiB of ROM, RAM code 0x01: 2 KiB.
    file_write(path("small.gb"),
               bytes_text(simcart_build_rom(small_cart_title, 0x03, 0x00, 0x01, 32 * 1024)));
    // Both files must exist before sim_begin, which starts the simulator on them.
    file_write(path("small-ram.sav"), small_cart_ram());
    args.insert(args.end(), {"--sav", "small-ram.sav", "small.gb"});
    sim_begin(std::move(args));
}

CliRun CliSession::cli(std::vector<std::string> args, const std::string &input)
{
    args.insert(args.begin(), {"--port", "1"});
    return program_run(args, input);
}

CliRun CliSession::program_run(const std::vector<std::string> &args, const std::string &input)
{
    // program_start takes no parameters: the arguments reach it through program_args, and the
    // process is then found in client. Each run replaces both, so runs go one after another.
    program_args = args;
    program_start();
    if (!input.empty())
        child_send(client, input);
    child_close_stdin(client);
    CliRun run;
    // Wine starts slowly on a shared machine.
    run.status = child_wait_exit(client, std::chrono::seconds(120));
    run.out = client.out;
    run.err = client.err;
    return run;
}

std::size_t CliSession::commands(const std::string &name) const
{
    return sim_log_count(path("sim.log"), "command name=" + name);
}
